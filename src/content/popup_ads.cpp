// The ad manager's scene object and the video loading popup's layout: a dimmed screen with a
// small panel, a turning ring and the title the popup switches between "Loading..." and
// "Reward is not ready / Try again". The overlay takes presses, so nothing below it reacts
// while it waits.
#include "content/popup_ads.h"

#include "ads/AdsManager.h"
#include "ads/VideoLoadingPopup.h"
#include "content/art.h"
#include "content/gameplay_content.h"
#include "content/popup_kit.h"
#include "engine/base/log.h"
#include "engine/time/time.h"

namespace content {
using namespace kit;

namespace {

// Turns the ring in real time, so it turns under any time scale.
class Spinner : public eng::Component {
 public:
  void Update() override {
    angle_ -= eng::GameClock().unscaledDeltaTime * 300.0f;
    transform().SetLocalEulerAngles({0.0f, 0.0f, angle_});
  }

 private:
  float angle_ = 0.0f;
};

IDAds LoadIds(const char* asset) {
  const std::string text = ReadAsset(asset);
  if (text.empty()) {
    eng::log::Warn("assets/", asset, " not found; the slot has no ad unit ids");
    return {};
  }
  return IDAds::FromJson(text, std::string("assets/") + asset).value_or(IDAds{});
}

}  // namespace

void BuildAdsManager(eng::Scene& s) {
  auto* ads = s.CreateObject("AdsManager")->AddComponent<AdsManager>();
  // Scene builders run Awake after the tree is built, so the ids are in place for InitAds.
  ads->_idAdmob = LoadIds("ads_id_admob1.json");
  ads->_idAdmob2 = LoadIds("ads_id_admob2.json");
}

void BuildVideoLoadingPopup(eng::Scene& s, eng::GameObject* canvas) {
  eng::GameObject* root = Stretch(s, "VideoLoadingPopup", canvas);
  auto* popup = root->AddComponent<VideoLoadingPopup>();

  eng::GameObject* panelRoot = Stretch(s, "LoadingPanel", root);  // the first child: shown and hidden
  AddImage(panelRoot, kDim);  // dims and blocks the screen below
  const glm::vec2 size{820.0f, 600.0f};
  eng::GameObject* panel = Rect(s, "Panel", panelRoot, {0.0f, 0.0f}, size);
  // The popups' panel look: a soft shadow, then the rounded face.
  eng::GameObject* shadow = Rect(s, "Shadow", panel, {0.0f, -14.0f}, size);
  AddImage(shadow, {0.0f, 0.0f, 0.0f, 0.28f}, nullptr, 64.0f)->raycastTarget = false;
  AddImage(Stretch(s, "Face", panel), kPanel, nullptr, 64.0f);
  eng::GameObject* ring = Rect(s, "Ring", panel, {0.0f, 110.0f}, {170.0f, 170.0f});
  AddImage(ring, kBlue, GetArt(Art::LoadingRing))->raycastTarget = false;
  ring->AddComponent<Spinner>();
  eng::GameObject* title = Rect(s, "txtTitle", panel, {0.0f, -110.0f}, {740.0f, 220.0f});
  popup->txtTitle = AddText(title, popup->loadingText, 64, kInk, true);
  popup->txtTitle->lineSpacing = 1.1f;
  eng::GameObject* caption = Rect(s, "Caption", panel, {0.0f, -250.0f}, {740.0f, 60.0f});
  AddText(caption, "Rewarded video", 40, kInkSoft, false);
  panelRoot->SetActive(false);
}

}  // namespace content
