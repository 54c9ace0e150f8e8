// The state dump's section registry: each game folder adds what it knows about. Also the
// dump's writer, and the sections of what a player sees and hears.
#include <filesystem>
#include <fstream>
#include <vector>

#include "ads/AdsDump.h"
#include "ads/VideoLoadingPopup.h"
#include "content/content.h"
#include "core/ComboUI.h"
#include "core/DorvCube.h"
#include "core/FlyScore.h"
#include "engine/audio/audio.h"
#include "engine/base/log.h"
#include "engine/gui/gui.h"
#include "engine/render/render.h"
#include "sdk/vibrator.h"
#include "ui/ManagerUI.h"
#include "ui/PopupCubeCreated.h"
#include "social/PopupLocalRank.h"
#include "ui/PopupLose.h"
#include "ui/PopupManager.h"
#include "social/SocialDump.h"
#include "services/MyFireBaseRemoteConfig.h"

namespace content {

namespace {
std::vector<std::pair<std::string, DumpSection>>& Sections() {
  static std::vector<std::pair<std::string, DumpSection>> s{{"ads", ads::FillDump}};
  return s;
}
}  // namespace

void AddDumpSection(const std::string& name, DumpSection fill) {
  for (auto& [n, f] : Sections()) {
    if (n == name) {
      f = std::move(fill);
      return;
    }
  }
  Sections().emplace_back(name, std::move(fill));
}

eng::json::Json DumpState() {
  eng::json::Json out = eng::json::Json::object();
  for (auto& [name, fill] : Sections()) {
    eng::json::Json section = eng::json::Json::object();
    fill(section);
    out[name] = std::move(section);
  }
  eng::json::Json social = eng::json::Json::object();
  social::FillSocialDump(social);
  out["social"] = std::move(social);
  out["remoteConfig"] = RemoteConfigDump();
  return out;
}

namespace {

using eng::json::Json;

std::string TextOf(const eng::Text* t) { return t ? t->text : std::string(); }

// Every text shown under `root`, in drawing order (inactive ones are not seen).
Json ShownTexts(eng::GameObject* root) {
  Json list = Json::array();
  for (eng::Text* t : root->GetComponentsInChildren<eng::Text>())
    if (!t->text.empty()) list.push_back(t->text);
  return list;
}

// What the player sees on the board and the screen, and what the game asked to hear and feel.
void AddPlayerViewSections() {
  AddDumpSection("view", [](Json& out) {
    ManagerUI* ui = ManagerUI::instance;
    eng::Scene* scene = ui ? &ui->gameObject()->scene() : nullptr;
    if (!scene) return;

    // The face label of every cube on the board and on the launcher ("16k").
    Json labels = Json::array();
    for (DorvCube* c : scene->FindObjectsOfType<DorvCube>()) {
      eng::GameObject* o = c->gameObject();
      if (o->tag != DorvCube::kTagDorv || o->isPendingDestroy()) continue;
      Json e = Json::object();
      e["value"] = c->currentValue;
      e["label"] = !c->listText.empty() && c->listText[0] ? c->listText[0]->text : std::string();
      e["onLauncher"] = o->transform.parent() != nullptr;
      labels.push_back(std::move(e));
    }
    out["cubeLabels"] = std::move(labels);

    // The combo display: the digits its images show, and whether it is on screen.
    Json combo = Json::object();
    if (ComboUI* cu = scene->FindObjectOfType<ComboUI>(true)) {
      std::string digits;
      for (eng::Image* img : cu->images) {
        if (!img || !img->gameObject()->activeInHierarchy()) continue;
        for (size_t d = 0; d < cu->numberImages.size(); ++d)
          if (img->sprite && img->sprite == cu->numberImages[d]) digits += char('0' + d);
      }
      combo["digits"] = digits;
      combo["shown"] = cu->holder && cu->holder->activeInHierarchy() && !digits.empty();
    }
    out["combo"] = std::move(combo);

    Json floating = Json::array();
    for (FlyScore* f : scene->FindObjectsOfType<FlyScore>())
      if (f->text && !f->gameObject()->isPendingDestroy()) floating.push_back(f->text->text);
    out["floatingTexts"] = std::move(floating);

    // Every open popup with the texts on it, and what each one is about.
    Json popups = Json::array();
    if (ui->popupManager) {
      for (int i = int(ScreenType::setting); i <= int(ScreenType::leaderboard); ++i) {
        eng::GameObject* obj = ui->popupManager->CachedObj(ScreenType(i));
        if (!obj || !obj->activeInHierarchy()) continue;
        Json p = Json::object();
        p["name"] = obj->name;
        p["texts"] = ShownTexts(obj);
        if (auto* cc = obj->GetComponent<PopupCubeCreated>()) {
          p["value"] = TextOf(cc->txtScore);
          const eng::SpritePtr shown = cc->imgReward ? cc->imgReward->sprite : nullptr;
          p["offeredItem"] = shown && shown == cc->imageHeart ? "heart" : shown && shown == cc->imageBomb ? "bomb" : "";
        }
        if (auto* lr = obj->GetComponent<PopupLocalRank>()) {
          p["rows"] = Json::array({TextOf(lr->txtScore1), TextOf(lr->txtScore2), TextOf(lr->txtScore3)});
          p["yourScore"] = TextOf(lr->txtYourScore);
        }
        if (auto* lose = obj->GetComponent<PopupLose>()) p["seconds"] = lose->currentSecond;
        popups.push_back(std::move(p));
      }
    }
    // The video-loading overlay is a popup to the player too (it takes every touch), above the rest.
    if (auto* vl = scene->FindObjectOfType<VideoLoadingPopup>(true); vl && vl->isShown()) {
      Json p = Json::object();
      p["name"] = "VideoLoadingPopup";
      p["texts"] = ShownTexts(vl->loadingPanel);
      popups.push_back(std::move(p));
    }
    out["popups"] = std::move(popups);

    Json haptics = Json::object();
    haptics["pulses"] = sdk::Vibrator::pulses();
    haptics["lastMs"] = sdk::Vibrator::lastMs();
    out["vibration"] = std::move(haptics);

    // Plays per audio source: starts of its clip and its one-shots by name.
    Json audio = Json::object();
    for (eng::AudioSource* src : scene->FindObjectsOfType<eng::AudioSource>(true)) {
      Json a = Json::object();
      a["clip"] = src->clip ? src->clip->name : std::string();
      a["playStarts"] = src->playStarts;
      a["playing"] = src->isPlaying();
      Json shots = Json::object();
      for (const std::string& n : src->oneShotsPlayed) shots[n] = shots.value(n, 0) + 1;
      a["oneShots"] = std::move(shots);
      audio[src->gameObject()->name] = std::move(a);
    }
    out["audio"] = std::move(audio);
  });
}

}  // namespace

void RegisterPlayerViewDump() { AddPlayerViewSections(); }

std::string DumpStateText() {
  return DumpState().dump(2, ' ', false, nlohmann::detail::error_handler_t::replace);
}

bool WriteStateDump(const std::string& path) {
  std::string text = DumpStateText() + "\n";
  std::error_code ec;
  if (auto dir = std::filesystem::path(path).parent_path(); !dir.empty()) std::filesystem::create_directories(dir, ec);
  std::ofstream f(path, std::ios::trunc | std::ios::binary);
  if (!f || !f.write(text.data(), std::streamsize(text.size())) || !f.flush()) {
    eng::log::Error("dump-state: cannot write ", path);
    return false;
  }
  eng::log::Info("state written: ", path);
  return true;
}

void InstallStateDump(eng::App& app, const std::string& path) {
  app.quitHooks.push_back([path] { WriteStateDump(path); });
  app.killHooks.push_back([path] { WriteStateDump(path); });
}

}  // namespace content
