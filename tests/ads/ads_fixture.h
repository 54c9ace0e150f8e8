#pragma once
// Fixture of the advertising tests: the scene "main" headless, with the ad network on the test
// driver's manual clock (nothing loads or plays unless the test says so), the debug log and the
// analytics events of the test captured.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ads/AdsManager.h"
#include "ads/VideoLoadingPopup.h"
#include "content/content.h"
#include "core/GameData.h"
#include "engine/base/log.h"
#include "engine/base/main_queue.h"
#include "engine/gui/gui.h"
#include "engine/time/time.h"
#include "harness/harness.h"
#include "sdk/admob/admob.h"
#include "sdk/admob/test_driver.h"
#include "sdk/analytics.h"
#include "services/MyFireBaseRemoteConfig.h"
#include "ui/ManagerUI.h"
#include "ui/PopupManager.h"

namespace adstest {

using sdk::admob::AdKind;

inline void EnsureScenes() {
  static bool done = false;
  if (!done) content::RegisterScenes();
  done = true;
}

class AdsTest : public ::testing::Test {
 protected:
  void SetUp() override { Boot({}); }
  void TearDown() override {
    eng::log::SetSink(nullptr);
    h_.reset();
    ads_.reset();
  }

  // A fresh app on `dataDir` (empty: a new temporary folder).
  void Boot(const std::string& dataDir, float frameTime = 1.0f / 60.0f) {
    h_.reset();
    ads_.reset();
    ads_ = std::make_unique<sdk::admob::TestDriver>();
    EnsureScenes();
    harness::Harness::Options o;
    o.dataDir = dataDir;
    o.keepData = !dataDir.empty();
    o.frameTime = frameTime;
    h_ = std::make_unique<harness::Harness>(o);
    eng::InstallScreenLayer(h_->app());
    sdk::analytics::ClearSentEvents();
    log_.clear();
    eng::log::SetSink([this](eng::log::Level, std::string_view m) {
      std::lock_guard<std::mutex> lock(logMutex_);
      log_.emplace_back(m);
    });
    h_->LoadScene("main");
    h_->Frames(2);
    // Remote configuration applies its pacing values shortly after start; let it, so that the
    // values a test sets afterwards are the ones the ad manager keeps.
    for (int i = 0; i < 600; ++i) {
      auto* rc = h_->FindComponent<MyFireBaseRemoteConfig>(true);
      if (!rc || rc->state() == "applied" || rc->state().rfind("unavailable", 0) == 0) break;
      h_->Frame();
    }
  }

  harness::Harness& h() { return *h_; }
  sdk::admob::TestDriver& ads() { return *ads_; }
  AdsManager* manager() { return AdsManager::instance(); }
  VideoLoadingPopup* loading() { return VideoLoadingPopup::instance(); }
  ManagerUI* ui() { return ManagerUI::instance; }
  PopupManager* pm() { return ManagerUI::instance->popupManager; }
  bool shown(ScreenType t) { return pm()->IsShown(t); }
  eng::GameObject* popup(ScreenType t) { return pm()->CachedObj(t); }
  std::string OnScreen() { return sdk::admob::FullScreenOnScreen(); }

  // Runs the library's due steps, then the main-thread queue (as the next frame does).
  void Deliver() {
    ads().Advance(0.0f);
    h().Frame();
  }
  // Answers the pending loads of the manager's first requests.
  void LoadEverything() {
    ads().CompleteAllLoads();
    h().Frame();
  }
  // Game time on to `t` seconds (no-op when already past).
  void ClockTo(float t) {
    if (eng::time::Now() < t) h().Seconds(t - eng::time::Now());
  }
  // The rewarded video on screen played to its end (reward heard), then closed.
  void WatchVideo() {
    ASSERT_EQ(OnScreen(), "rewarded");
    Deliver();  // the opening
    ASSERT_TRUE(ads().EarnReward());
    h().Frame();
    ASSERT_TRUE(ads().Close());
    h().Frame();
  }

  void Click(const std::string& name) {
    h().Frame();  // lay out what just opened
    eng::Button* b = eng::EventSystem::current().FindButton(name);
    ASSERT_NE(b, nullptr) << "no active button " << name;
    b->Click();
  }

  int CountEvent(const std::string& name) {
    int n = 0;
    for (auto& e : sdk::analytics::SentEvents()) n += e.name == name;
    return n;
  }
  std::vector<std::string> EventsStartingWith(const std::string& prefix) {
    std::vector<std::string> out;
    for (auto& e : sdk::analytics::SentEvents())
      if (e.name.rfind(prefix, 0) == 0) out.push_back(e.name);
    return out;
  }
  std::string LastParam(const std::string& event) {
    std::string v;
    for (auto& e : sdk::analytics::SentEvents())
      if (e.name == event && !e.params.empty() && e.params[0].isText()) v = std::get<std::string>(e.params[0].value);
    return v;
  }
  void ClearLog() {
    std::lock_guard<std::mutex> lock(logMutex_);
    log_.clear();
  }
  int Logged(const std::string& line) {
    std::lock_guard<std::mutex> lock(logMutex_);
    return int(std::count(log_.begin(), log_.end(), line));
  }

 private:
  std::mutex logMutex_;
  std::vector<std::string> log_;
  std::unique_ptr<sdk::admob::TestDriver> ads_;
  std::unique_ptr<harness::Harness> h_;
};

}  // namespace adstest
