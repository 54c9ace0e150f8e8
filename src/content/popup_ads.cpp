// The ad manager's scene object and the video loading popup's layout, in the look of the game's
// popups: the neutral dim over the screen and a white card with a medallion, the title the
// popup switches between "Loading..." and "Reward is not ready / Try again", and a caption.
// While it waits a ring turns around a play sign; once the title says the reward is not ready
// the ring stops and the medallion turns orange with an exclamation mark. The overlay takes
// presses, so nothing below it reacts while it waits. Its looks follow the popup's title and
// never touch the popup's timing.
#include "content/popup_ads.h"

#include <algorithm>
#include <cmath>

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

// A play sign (a triangle pointing right, edges smoothed by supersampling), white, to be tinted.
eng::SpritePtr PlaySign() {
  static const eng::SpritePtr sprite = [] {
    constexpr int kSize = 128, kSub = 4;
    auto sp = std::make_shared<eng::Sprite>();
    sp->name = "play_sign";
    sp->width = sp->height = kSize;
    sp->rgba.assign(size_t(kSize) * kSize * 4, 0);
    // The triangle's corners (pixels, y down), its centroid on the picture's middle so that it
    // looks centred in a disc.
    const glm::vec2 a{37.0f, 16.0f}, b{37.0f, 112.0f}, c{118.0f, 64.0f};
    auto inside = [&](glm::vec2 p) {
      auto side = [](glm::vec2 u, glm::vec2 v, glm::vec2 q) {
        return (v.x - u.x) * (q.y - u.y) - (v.y - u.y) * (q.x - u.x);
      };
      const float d1 = side(a, b, p), d2 = side(b, c, p), d3 = side(c, a, p);
      return (d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0);
    };
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        int hits = 0;
        for (int sy = 0; sy < kSub; ++sy)
          for (int sx = 0; sx < kSub; ++sx)
            hits += inside({x + (sx + 0.5f) / kSub, y + (sy + 0.5f) / kSub}) ? 1 : 0;
        uint8_t* px = &sp->rgba[(size_t(y) * kSize + x) * 4];
        px[0] = px[1] = px[2] = 255;
        px[3] = uint8_t(255 * hits / (kSub * kSub));
      }
    return sp;
  }();
  return sprite;
}

// The overlay's looks: a short pop of the card when it opens, and the not-ready state of the
// medallion once the popup's title says so.
class LoadingLook : public eng::Component {
 public:
  eng::Ref<VideoLoadingPopup> popup;
  eng::ObjRef card, medallion, ring, play, bang;
  eng::Ref<eng::Image> disc;
  eng::Ref<eng::Text> title;

  void OnEnable() override {
    age_ = 0.0f;
    changedAt_ = -1.0f;
    notReady_ = -1;
    Update();
  }
  void Update() override {
    age_ += eng::GameClock().unscaledDeltaTime;
    const bool notReady = popup && popup->txtTitle && popup->txtTitle->text == popup->notReadyText;
    if (int(notReady) != notReady_) {
      // The state changed while open (not the title being set as it opens): the medallion pops.
      if (notReady_ >= 0 && age_ > 0.05f) changedAt_ = age_;
      notReady_ = int(notReady);
      if (auto* o = ring.Get()) o->SetActive(!notReady);
      if (auto* o = play.Get()) o->SetActive(!notReady);
      if (auto* o = bang.Get()) o->SetActive(notReady);
      if (disc) disc->color = notReady ? kOrange : kBlue;
      if (title) title->color = notReady ? Darker(kOrange, 0.62f) : kInk;
    }
    if (auto* o = card.Get()) o->transform.SetLocalScale(glm::vec3(Pop(age_, 0.86f), Pop(age_, 0.86f), 1.0f));
    if (auto* o = medallion.Get()) {
      const float k = changedAt_ >= 0.0f ? Pop(age_ - changedAt_, 0.7f) : 1.0f;
      o->transform.SetLocalScale(glm::vec3(k, k, 1.0f));
    }
  }

 private:
  // From `from` to 1 over 0.22 s with a small overshoot (out-back).
  static float Pop(float t, float from) {
    const float u = std::clamp(t / 0.22f, 0.0f, 1.0f) - 1.0f;
    const float s = 1.70158f;
    const float e = 1.0f + (s + 1.0f) * u * u * u + s * u * u;
    return from + (1.0f - from) * e;
  }
  float age_ = 0.0f;
  float changedAt_ = -1.0f;
  int notReady_ = -1;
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
  const glm::vec2 size{820.0f, 660.0f};
  eng::GameObject* panel = Rect(s, "Panel", panelRoot, {0.0f, 0.0f}, size);
  // The popups' panel look: a soft shadow, then the rounded face.
  eng::GameObject* shadow = Rect(s, "Shadow", panel, {0.0f, -14.0f}, size);
  AddImage(shadow, {0.0f, 0.0f, 0.0f, 0.28f}, nullptr, 64.0f)->raycastTarget = false;
  AddImage(Stretch(s, "Face", panel), kPanel, nullptr, 64.0f);

  // The medallion: a coloured disc with a light well around it, the turning ring on the well.
  eng::GameObject* medallion = Rect(s, "Medallion", panel, {0.0f, 150.0f}, {260.0f, 260.0f});
  AddImage(Rect(s, "Well", medallion, {0.0f, 0.0f}, {260.0f, 260.0f}), kPanelTint, GetArt(Art::Circle))
      ->raycastTarget = false;
  eng::GameObject* ring = Rect(s, "Ring", medallion, {0.0f, 0.0f}, {262.0f, 262.0f});
  AddImage(ring, kBlue, GetArt(Art::LoadingRing))->raycastTarget = false;
  ring->AddComponent<Spinner>();
  eng::GameObject* discObj = Rect(s, "Disc", medallion, {0.0f, 0.0f}, {140.0f, 140.0f});
  eng::Image* disc = AddImage(discObj, kBlue, GetArt(Art::Circle));
  disc->raycastTarget = false;
  eng::GameObject* play = Rect(s, "Play", medallion, {0.0f, 0.0f}, {68.0f, 68.0f});
  AddImage(play, kWhite, PlaySign())->raycastTarget = false;
  eng::GameObject* bang = Rect(s, "Bang", medallion, {0.0f, 2.0f}, {140.0f, 140.0f});
  AddText(bang, "!", 100, kWhite, true);
  bang->SetActive(false);

  eng::GameObject* title = Rect(s, "txtTitle", panel, {0.0f, -80.0f}, {740.0f, 190.0f});
  popup->txtTitle = AddText(title, popup->loadingText, 64, kInk, true);
  popup->txtTitle->lineSpacing = 1.1f;
  popup->txtTitle->bestFit = true;
  eng::GameObject* chip = Rect(s, "CaptionChip", panel, {0.0f, -240.0f}, {380.0f, 76.0f});
  AddImage(chip, kPanelTint, nullptr, 38.0f)->raycastTarget = false;
  eng::GameObject* caption = Rect(s, "Caption", panel, {0.0f, -240.0f}, {360.0f, 60.0f});
  AddText(caption, "Rewarded video", 38, kInkSoft, true);

  auto* look = panelRoot->AddComponent<LoadingLook>();
  look->popup = popup;
  look->card = panel->ref();
  look->medallion = medallion->ref();
  look->ring = ring->ref();
  look->play = play->ref();
  look->bang = bang->ref();
  look->disc = disc;
  look->title = popup->txtTitle;
  panelRoot->SetActive(false);
}

}  // namespace content
