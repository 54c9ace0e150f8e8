// The game screen's scene objects: the screen-layer canvas with the controller, its HUD and the
// popup manager with the nine templates; the loading overlay, the start cover and the frame-time
// overlay; the sound manager with its two sources; the analytics logger; the ad manager and the
// social manager stand-ins. Also the "ui" section of the state dump.
#include "content/screen.h"

#include "content/art.h"
#include "content/content.h"
#include "content/popup_ads.h"
#include "content/popup_kit.h"
#include "content/sounds.h"
#include "engine/app/app.h"
#include "engine/audio/audio.h"
#include "engine/gui/gui.h"
#include "engine/time/time.h"
#include "sdk/analytics.h"
#include "services/FirebaseEventManager.h"
#include "social/FacebookAndPlayFabManager.h"
#include "social/FacebookManager.h"
#include "ui/LoadingPanelDelay.h"
#include "ui/ManagerUI.h"
#include "ui/PopupLose.h"
#include "ui/PopupManager.h"
#include "ui/ShowFPS.h"
#include "ui/SoundManager.h"
#include "ui/StartFadeScreen.h"

namespace content {
using namespace kit;

namespace {

// Turns the loading ring while the overlay is up (real time, so it turns under any time scale).
class LoadingSpinner : public eng::Component {
 public:
  void Update() override {
    angle_ -= eng::GameClock().unscaledDeltaTime * 360.0f;
    transform().SetLocalEulerAngles({0.0f, 0.0f, angle_});
  }

 private:
  float angle_ = 0.0f;
};

void FillDump(eng::json::Json& out) {
  using eng::json::Json;
  ManagerUI* ui = ManagerUI::instance;
  out["isStarted"] = ui ? ui->isStarted : false;
  out["isPopupShowed"] = ui ? ui->isPopupShowed : false;
  out["timeScale"] = eng::json::FromFloat(eng::time::Scale());
  Json open = Json::array();
  Json created = Json::array();
  Json loseSeconds = nullptr;
  if (ui && ui->popupManager) {
    for (int i = int(ScreenType::setting); i <= int(ScreenType::leaderboard); ++i) {
      auto type = ScreenType(i);
      eng::GameObject* obj = ui->popupManager->CachedObj(type);
      if (!obj) continue;
      created.push_back(ScreenTypeName(type));
      if (obj->activeInHierarchy()) open.push_back(ScreenTypeName(type));
      if (type == ScreenType::lose)
        if (auto* lose = obj->GetComponent<PopupLose>()) loseSeconds = lose->currentSecond;
    }
  }
  out["openPopups"] = std::move(open);
  out["createdPopups"] = std::move(created);
  out["loseSeconds"] = std::move(loseSeconds);
  if (ui) {
    out["score"] = ui->txtScore ? ui->txtScore->text : "";
    out["bomb"] = ui->txtBomb ? ui->txtBomb->text : "";
    out["heart"] = ui->txtHeart ? ui->txtHeart->text : "";
    out["loadingPanel"] = ui->objLoadingPanel && ui->objLoadingPanel->activeInHierarchy();
  }
  Json events = Json::array();
  for (const auto& e : sdk::analytics::SentEvents()) {
    Json ej = Json::object();
    ej["name"] = e.name;
    Json params = Json::object();
    for (const auto& p : e.params) {
      if (p.isText()) params[p.name] = std::get<std::string>(p.value);
      else params[p.name] = std::get<int64_t>(p.value);
    }
    ej["params"] = std::move(params);
    events.push_back(std::move(ej));
  }
  out["analytics"] = std::move(events);
}

}  // namespace

ScreenRefs BuildScreen(eng::Scene& scene) {
  ScreenRefs refs;

  // Services first: the analytics logger and the two stand-ins the flows call.
  scene.CreateObject("FirebaseEventManager")->AddComponent<FirebaseEventManager>();
  BuildAdsManager(scene);
  scene.CreateObject("FacebookManager")->AddComponent<FacebookManager>();
  scene.CreateObject("FacebookAndPlayFabManager")->AddComponent<FacebookAndPlayFabManager>();

  // Sound: music on a looping source, effects as one-shots on the other.
  const SoundBank& bank = Sounds();
  eng::GameObject* soundObj = scene.CreateObject("SoundManager");
  auto* sound = soundObj->AddComponent<SoundManager>();
  auto* music = scene.CreateObject("MusicSource", soundObj)->AddComponent<eng::AudioSource>();
  music->clip = bank.music;
  music->loop = true;
  music->volume = 0.55f;
  auto* effects = scene.CreateObject("SoundSource", soundObj)->AddComponent<eng::AudioSource>();
  sound->musicSource = music;
  sound->soundSource = effects;
  sound->audioClips = {bank.click, bank.merge, bank.launch};
  sound->comboSounds = bank.combo;

  // The screen layer.
  eng::GameObject* canvasObj = scene.CreateObject("Canvas");
  canvasObj->AddComponent<eng::Canvas>();
  refs.canvas = canvasObj;

  eng::GameObject* uiObj = Stretch(scene, "ManagerUI", canvasObj);
  auto* ui = uiObj->AddComponent<ManagerUI>();
  refs.managerUI = ui;
  refs.comboParent = BuildHud(scene, uiObj, ui);

  eng::GameObject* popupsObj = Stretch(scene, "PopupManager", canvasObj);
  auto* popups = popupsObj->AddComponent<PopupManager>();
  MakePopupTemplates(*popups);
  ui->popupManager = popups;
  BuildVideoLoadingPopup(scene, canvasObj);

  // Loading overlay: above the popups, off until a service wait switches it on.
  eng::GameObject* loading = Stretch(scene, "objLoadingPanel", canvasObj);
  AddImage(loading, {0.0f, 0.0f, 0.0f, 0.6f});
  // A card of its own under the ring and the word, so they never sit on a popup's text.
  eng::GameObject* card = Rect(scene, "Card", loading, {0.0f, 10.0f}, {520.0f, 440.0f});
  AddImage(card, {0.153f, 0.188f, 0.353f, 0.96f}, nullptr, 60.0f)->raycastTarget = false;
  eng::GameObject* ring = Rect(scene, "Ring", loading, {0.0f, 60.0f}, {200.0f, 200.0f});
  AddImage(ring, kWhite, GetArt(Art::LoadingRing))->raycastTarget = false;
  ring->AddComponent<LoadingSpinner>();
  eng::GameObject* loadingText = Rect(scene, "Text", loading, {0.0f, -110.0f}, {600.0f, 80.0f});
  AddText(loadingText, "Loading...", 54, kWhite, true);
  loading->AddComponent<LoadingPanelDelay>();
  loading->SetActive(false);
  ui->objLoadingPanel = loading;

  // The start cover fades away over the first 2 s. It does not take presses.
  eng::GameObject* cover = Stretch(scene, "StartCover", canvasObj);
  AddImage(cover, kStartCoverColor)->raycastTarget = false;
  cover->AddComponent<StartFadeScreen>();

  if (eng::App* app = eng::App::Current(); app && app->settings.showFps) {
    eng::GameObject* fps = Rect(scene, "ShowFPS", canvasObj, {20.0f, -20.0f}, {520.0f, 60.0f}, {0.0f, 1.0f});
    fps->GetComponent<eng::RectTransform>()->pivot = {0.0f, 1.0f};
    Outline(AddText(fps, "", 36, kWhite, false, eng::Text::Align::UpperLeft), kInk, 3.0f);
    fps->AddComponent<ShowFPS>();
  }

  AddDumpSection("ui", FillDump);
  return refs;
}

}  // namespace content
