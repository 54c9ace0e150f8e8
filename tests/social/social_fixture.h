#pragma once
// Fixture for the social tests: a headless game screen whose social and backend client
// libraries talk to the scripted transport, so each test answers every call itself, in the
// order it wants. Helpers walk a player through the login dialog and the answers of a login.
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "content/content.h"
#include "core/ScoreManager.h"
#include "engine/base/log.h"
#include "engine/gui/gui.h"
#include "engine/input/input.h"
#include "engine/render/png_io.h"
#include "engine/time/time.h"
#include "harness/harness.h"
#include "sdk/analytics.h"
#include "sdk/backend/client_transport.h"
#include "sdk/facebook/facebook.h"
#include "social/FacebookAndPlayFabManager.h"
#include "ui/ManagerUI.h"
#include "ui/PopupManager.h"

namespace socialtest {

using Json = nlohmann::json;
using sdk::backend::Response;

inline std::string Base64(const std::vector<uint8_t>& in) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Three bytes form one 24-bit number, cut into four 6-bit indexes: 77, 97, 110 gives 19, 22, 5,
  // 46, which is TWFu. The bound is written i + 2 < size because size - 2 would wrap around for an
  // empty or one-byte input.
  for (; i + 2 < in.size(); i += 3) {
    uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
    for (int s = 18; s >= 0; s -= 6) out.push_back(k[(v >> s) & 63]);
  }
  // One byte left fills two characters, the second completed with zero bits, and two '=' bring the
  // group to four: 77 gives TQ==. Two bytes left fill three characters and take one '='.
  if (i + 1 == in.size()) {
    uint32_t v = uint32_t(in[i]) << 16;
    out += {k[(v >> 18) & 63], k[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == in.size()) {
    uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8);
    out += {k[(v >> 18) & 63], k[(v >> 12) & 63], k[(v >> 6) & 63], '='};
  }
  return out;
}

// A 140 x 140 PNG of one colour, as the social service's picture answer.
inline Json PictureAnswer(uint8_t r = 200) {
  // Kept for the whole process, so the temporary file is written and encoded just once.
  static std::string cached;
  if (cached.empty()) {
    // Every byte starts at 255, so the loop only has to set the first byte of each four-byte pixel
    // and the rest stays at full value.
    std::vector<uint8_t> rgba(140 * 140 * 4, 255);
    for (size_t i = 0; i < rgba.size(); i += 4) rgba[i] = r;
    const std::string path = harness::MakeTempDir("png") + "/p.png";
    eng::png::Write(path, 140, 140, rgba);
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    cached = Base64(bytes);
  }
  return {{"ContentType", "image/png"}, {"DataBase64", cached}};
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline int FileMode(const std::string& path) {
  struct stat st{};
  // -1 can match no real mode, so a missing file fails a comparison with 0600. The mask drops the
  // file type bits and keeps the permissions.
  if (::stat(path.c_str(), &st) != 0) return -1;
  return int(st.st_mode & 0777);
}

inline void EnsureScenes() {
  // An inline function has a single static across all test sources, so the scenes are registered
  // once per process whichever fixture comes first.
  static bool done = false;
  if (!done) content::RegisterScenes();
  done = true;
}

class SocialTest : public ::testing::Test {
 protected:
  void SetUp() override { Boot(); }
  void TearDown() override { Shutdown(); }

  // `beforeFirstFrame` runs once the scene is loaded (every component awake) and before its
  // first frame: an answer given there is worked off ahead of every Start.
  void Boot(harness::Harness::Options o = {}, std::function<void()> beforeFirstFrame = nullptr) {
    EnsureScenes();
    transport_ = std::make_shared<sdk::backend::ScriptedTransport>();
    sdk::backend::SetTransport(transport_);
    h_ = std::make_unique<harness::Harness>(std::move(o));
    eng::InstallScreenLayer(h_->app());
    sdk::analytics::ClearSentEvents();
    eng::log::SetSink([this](eng::log::Level lv, std::string_view m) {
      log_.emplace_back(m);
      levels_.push_back(lv);
    });
    h_->LoadScene("main");
    if (beforeFirstFrame) beforeFirstFrame();
    h_->Frames(2);
  }
  void Shutdown() {
    eng::log::SetSink(nullptr);
    h_.reset();
    sdk::backend::SetTransport(nullptr);
    transport_.reset();
  }

  harness::Harness& h() { return *h_; }
  sdk::backend::ScriptedTransport& t() { return *transport_; }
  FacebookAndPlayFabManager* m() { return FacebookAndPlayFabManager::Instance(); }
  ManagerUI* ui() { return ManagerUI::instance; }
  PopupManager* pm() { return ManagerUI::instance->popupManager; }
  bool shown(ScreenType type) { return pm()->IsShown(type); }
  bool loading() { return ui()->objLoadingPanel->activeSelf(); }

  void Click(const std::string& name) {
    eng::Button* b = eng::EventSystem::current().FindButton(name);
    // ASSERT leaves this helper only, not the calling test, which runs on after the failure. The
    // same holds for the other helpers that assert.
    ASSERT_NE(b, nullptr) << "no active button " << name;
    b->Click();
  }
  bool ButtonActive(const std::string& name) { return eng::EventSystem::current().FindButton(name) != nullptr; }

  // Answers the oldest call of that name and runs one frame, so its handler has run.
  void Ok(const std::string& call, Json body) {
    ASSERT_TRUE(t().AnswerNext(call, Response{200, std::move(body)})) << "no pending " << call;
    h().Frame();
  }
  void Fail(const std::string& call, Response r) {
    // The whole response comes from the caller, so a test can also pass status 0 for a service
    // that cannot be reached.
    ASSERT_TRUE(t().AnswerNext(call, std::move(r))) << "no pending " << call;
    h().Frame();
  }
  // The oldest pending Graph call for `path`, answered.
  void OkGraph(const std::string& path, Json body) {
    // Graph calls all share the name SocialGraph, so the request path in the body tells /me from
    // the picture. The match is exact, query string included.
    for (const auto& p : t().pending()) {
      if (p.callName == "SocialGraph" && p.body.value("Path", "") == path) {
        ASSERT_TRUE(t().Answer(p.id, Response{200, std::move(body)}));
        h().Frame();
        return;
      }
    }
    FAIL() << "no pending Graph call for " << path;
  }
  bool GraphPending(const std::string& path) {
    for (const auto& p : t().pending())
      if (p.callName == "SocialGraph" && p.body.value("Path", "") == path) return true;
    return false;
  }

  static std::string MePicture() { return "/me/picture?type=square&height=140&width=140"; }
  static std::string PicturePath(const std::string& id) { return "/" + id + "/picture?type=square&height=140&width=140"; }

  // The dialog: type a name and create the account; the service answers with this account.
  void CreateInDialog(const std::string& name, const std::string& userId) {
    // The frame between typing and clicking lets the dialog take the text; with no name the create
    // button sends nothing.
    eng::GameInput().PostText(name);
    h().Frame();
    Click("btnSocialCreate");
    Ok("SocialCreateAccount", {{"UserId", userId}, {"Name", name}, {"DeviceSecret", "device-secret-" + userId}});
  }
  void AnswerSocialLogin(const std::string& userId) {
    Ok("SocialLogin", {{"UserId", userId}, {"AccessToken", Token(userId)}, {"ExpiresAt", 4102444800LL},
                       {"Permissions", {"gaming_user_picture", "gaming_profile"}}});
  }
  // Built from the user id, so a test can work out the expected token: u1 gives
  // EAAtoken0123456789abcdef-u1.
  static std::string Token(const std::string& userId) { return "EAAtoken0123456789abcdef-" + userId; }

  // A whole interactive login, answered in the usual order, ending Online with identity.
  void LogInAs(const std::string& name, const std::string& userId, const std::string& playFabId = "PF1") {
    // Needs a player with no login yet, since otherwise no dialog opens. The picture and display
    // name answers must follow the backend login, because those requests are sent only after it
    // succeeds.
    m()->LogOnFacebook(nullptr, nullptr);
    h().Frame();
    CreateInDialog(name, userId);
    AnswerSocialLogin(userId);
    OkGraph("/me", {{"id", userId}, {"name", name}});
    Ok("LoginWithFacebook", {{"PlayFabId", playFabId}, {"SessionTicket", "ticket-0123456789-" + userId}, {"NewlyCreated", true}});
    OkGraph(MePicture(), PictureAnswer());
    Ok("UpdateUserTitleDisplayName", {{"DisplayName", userId}});
  }

  bool Logged(const std::string& line) const {
    for (auto& l : log_)
      if (l == line) return true;
    return false;
  }
  // Gives the first match, or -1 if there is none; comparing two indexes proves which line came
  // first.
  int IndexOf(const std::string& line) const {
    for (size_t i = 0; i < log_.size(); ++i)
      if (log_[i] == line) return int(i);
    return -1;
  }
  bool LoggedContaining(const std::string& part) const {
    for (auto& l : log_)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

  std::vector<std::string> log_;
  std::vector<eng::log::Level> levels_;
  std::shared_ptr<sdk::backend::ScriptedTransport> transport_;

 private:
  std::unique_ptr<harness::Harness> h_;
};

}  // namespace socialtest
