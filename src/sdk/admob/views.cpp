// The ad network stand-in's views: the test banner and the full-screen test ads, drawn with the
// engine's screen widgets in a canvas of their own above everything else. The canvas survives
// scene loads (the views belong to the library, not to the game's scene). Main thread only.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include "engine/app/app.h"
#include "engine/base/log.h"
#include "engine/gui/gui.h"
#include "sdk/admob/admob_internal.h"

namespace sdk::admob::detail::views {
namespace {

// Palette of the test ads: neutral greys with the "Test Ad" badge in amber, so they never pass
// for the game's own screens.
constexpr glm::vec4 kBackdrop{0.055f, 0.059f, 0.075f, 0.97f};
constexpr glm::vec4 kCard{0.98f, 0.98f, 0.98f, 1.0f};
constexpr glm::vec4 kInk{0.13f, 0.13f, 0.15f, 1.0f};
constexpr glm::vec4 kInkSoft{0.40f, 0.41f, 0.45f, 1.0f};
constexpr glm::vec4 kBadge{1.0f, 0.76f, 0.03f, 1.0f};
constexpr glm::vec4 kAccent{0.10f, 0.45f, 0.91f, 1.0f};
constexpr glm::vec4 kVideo{0.09f, 0.16f, 0.29f, 1.0f};
constexpr glm::vec4 kWhite{1.0f, 1.0f, 1.0f, 1.0f};
constexpr glm::vec4 kGreen{0.20f, 0.66f, 0.33f, 1.0f};

// A phone's banner of 320 x 50 density-independent pixels, on the screen layer's reference
// width of 1080 (a 360-dp wide phone at 3 pixels per dp).
constexpr float kDp = 3.0f;

std::atomic<uint64_t> g_generation{1};

struct Views {
  eng::ObjRef root;
  // Banner
  // The ad objects on screen are held here: a view lives until the ad is destroyed, also when
  // the game dropped its object without destroying it.
  eng::ObjRef bannerView;
  std::shared_ptr<AdObject> banner;
  // Full screen
  eng::ObjRef fullView;
  std::shared_ptr<AdObject> full;
  eng::Ref<eng::Text> countdown;   // interstitial: seconds to the close button; rewarded: to the reward
  eng::Ref<eng::Image> countdownRing;
  eng::Ref<eng::Image> progress;   // rewarded: the video's progress bar
  eng::Ref<eng::Text> status;      // rewarded: "Reward in 3 s" / "Reward earned"
  eng::ObjRef closeButton;
  eng::ObjRef skipButton;
};

Views& V() {
  static Views v;
  return v;
}

eng::GameObject* Box(eng::Scene& s, const std::string& name, eng::GameObject* parent, glm::vec2 anchor,
                     glm::vec2 pos, glm::vec2 size, glm::vec2 pivot = {0.5f, 0.5f}) {
  eng::GameObject* o = eng::CreateUIObject(s, name, parent);
  o->GetComponent<eng::RectTransform>()->Set(anchor, anchor, pivot, pos, size);
  return o;
}

eng::GameObject* Fill(eng::Scene& s, const std::string& name, eng::GameObject* parent) {
  eng::GameObject* o = eng::CreateUIObject(s, name, parent);
  o->GetComponent<eng::RectTransform>()->Set({0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
  return o;
}

eng::Image* Paint(eng::GameObject* o, glm::vec4 color, float radius = 0.0f, bool takesPresses = false) {
  auto* img = o->AddComponent<eng::Image>();
  img->color = color;
  img->cornerRadius = radius;
  img->raycastTarget = takesPresses;
  return img;
}

eng::Text* Write(eng::GameObject* o, const std::string& text, int size, glm::vec4 color, bool bold = false,
                 eng::Text::Align align = eng::Text::Align::MiddleCenter) {
  auto* t = o->AddComponent<eng::Text>();
  t->text = text;
  t->fontSize = size;
  t->color = color;
  t->bold = bold;
  t->alignment = align;
  t->bestFit = true;
  return t;
}

// The amber "Test Ad" badge every test ad carries.
void Badge(eng::Scene& s, eng::GameObject* parent, glm::vec2 anchor, glm::vec2 pos, float height) {
  eng::GameObject* b = Box(s, "TestAdBadge", parent, anchor, pos, {height * 3.0f, height});
  Paint(b, kBadge, height * 0.22f);
  Write(Fill(s, "Label", b), "Test Ad", int(height * 0.55f), kInk, true);
}

eng::Button* MakeButton(eng::GameObject* o, eng::Image* target, std::function<void()> onClick) {
  auto* btn = o->AddComponent<eng::Button>();
  btn->targetGraphic = target;
  btn->AddListener(std::move(onClick));
  return btn;
}

eng::GameObject* RoundClose(eng::Scene& s, eng::GameObject* parent, const std::shared_ptr<AdObject>& obj) {
  eng::GameObject* c = Box(s, "btnAdClose", parent, {1, 1}, {-90.0f, -110.0f}, {120.0f, 120.0f});
  auto* img = Paint(c, {0.0f, 0.0f, 0.0f, 0.55f}, 60.0f, true);
  std::weak_ptr<AdObject> weak = obj;
  MakeButton(c, img, [weak] {
    if (auto o = weak.lock()) Network::Get().Close(o);
  });
  eng::GameObject* ring = Box(s, "Ring", c, {0.5f, 0.5f}, {0, 0}, {112.0f, 112.0f});
  Paint(ring, {1, 1, 1, 0.0f}, 56.0f);
  Write(Fill(s, "X", c), "\xC3\x97", 84, kWhite, true);  // the multiplication sign
  return c;
}

class OverlayRoot;

eng::Scene* SceneOfRoot() {
  eng::GameObject* r = V().root.Get();
  return r ? &r->scene() : nullptr;
}

void BuildBanner(const std::shared_ptr<AdObject>& obj) {
  eng::Scene* s = SceneOfRoot();
  if (!s) return;
  eng::GameObject* root = V().root.Get();
  const glm::vec2 size{320.0f * kDp, 50.0f * kDp};
  eng::GameObject* bar = Box(*s, "AdBanner", root, {0.5f, 0.0f}, {0.0f, 0.0f}, size, {0.5f, 0.0f});
  auto* bg = Paint(bar, kCard, 0.0f, true);
  std::weak_ptr<AdObject> weak = obj;
  MakeButton(bar, bg, [weak] {
    if (auto o = weak.lock()) Network::Get().BannerTapped(o);
  });
  eng::GameObject* edge = Box(*s, "Edge", bar, {0.5f, 1.0f}, {0.0f, 0.0f}, {size.x, 4.0f}, {0.5f, 1.0f});
  Paint(edge, {0.80f, 0.81f, 0.84f, 1.0f});
  Badge(*s, bar, {0.0f, 0.5f}, {100.0f, 0.0f}, 64.0f);
  eng::GameObject* line1 = Box(*s, "Title", bar, {0.0f, 0.5f}, {216.0f, 22.0f}, {560.0f, 64.0f}, {0.0f, 0.5f});
  Write(line1, "Nice work! This is a test banner.", 38, kInk, true, eng::Text::Align::MiddleLeft);
  eng::GameObject* line2 = Box(*s, "Size", bar, {0.0f, 0.5f}, {216.0f, -32.0f}, {560.0f, 48.0f}, {0.0f, 0.5f});
  Write(line2, "320 x 50", 32, kInkSoft, false, eng::Text::Align::MiddleLeft);
  eng::GameObject* go = Box(*s, "Open", bar, {1.0f, 0.5f}, {-84.0f, 0.0f}, {120.0f, 96.0f});
  Paint(go, kAccent, 48.0f);
  Write(Fill(*s, "Label", go), "Open", 34, kWhite, true);
  V().bannerView = bar->ref();
  V().banner = obj;
}

void BuildFullScreen(const std::shared_ptr<AdObject>& obj) {
  eng::Scene* s = SceneOfRoot();
  if (!s) return;
  Views& v = V();
  eng::GameObject* root = v.root.Get();
  const bool rewarded = obj->kind == AdKind::Rewarded;
  eng::GameObject* full = Fill(*s, rewarded ? "AdRewarded" : "AdInterstitial", root);
  Paint(full, kBackdrop, 0.0f, true);  // takes every press: nothing below is reachable
  v.fullView = full->ref();
  v.full = obj;

  Badge(*s, full, {0.0f, 1.0f}, {170.0f, -110.0f}, 80.0f);
  std::weak_ptr<AdObject> weak = obj;

  if (!rewarded) {
    // A test card with a picture, a headline, a line of text and a call to action.
    eng::GameObject* card = Box(*s, "Card", full, {0.5f, 0.5f}, {0.0f, -20.0f}, {900.0f, 1280.0f});
    Paint(card, kCard, 48.0f);
    eng::GameObject* pic = Box(*s, "Picture", card, {0.5f, 1.0f}, {0.0f, -300.0f}, {820.0f, 520.0f});
    Paint(pic, kAccent, 32.0f);
    Write(Box(*s, "Big", pic, {0.5f, 0.5f}, {0.0f, 40.0f}, {760.0f, 200.0f}), "TEST AD", 150, kWhite, true);
    Write(Box(*s, "Small", pic, {0.5f, 0.5f}, {0.0f, -110.0f}, {760.0f, 80.0f}), "Interstitial", 56,
          {1, 1, 1, 0.85f});
    Write(Box(*s, "Headline", card, {0.5f, 0.5f}, {0.0f, -30.0f}, {800.0f, 110.0f}), "Nice job!", 84, kInk, true);
    Write(Box(*s, "Body", card, {0.5f, 0.5f}, {0.0f, -160.0f}, {800.0f, 150.0f}),
          "You're displaying a test ad.\nNo real ad is shown and nothing is paid.", 44, kInkSoft);
    eng::GameObject* cta = Box(*s, "btnAdLearnMore", card, {0.5f, 0.0f}, {0.0f, 150.0f}, {600.0f, 140.0f});
    auto* ctaImg = Paint(cta, kGreen, 70.0f, true);
    MakeButton(cta, ctaImg, [weak] {
      auto o = weak.lock();
      if (!o) return;
      AdEvents ev;
      {
        std::lock_guard<std::mutex> lock(o->mutex);
        ev = o->events;
      }
      Network::Get().thread().Schedule(0.0f, [ev] {
        if (ev.onAdLeavingApplication) ev.onAdLeavingApplication();
      });
    });
    Write(Fill(*s, "Label", cta), "Learn more", 56, kWhite, true);
  } else {
    // The video: a 16:9 picture with a moving bar, a countdown and, at its end, the reward.
    Write(Box(*s, "Title", full, {0.5f, 0.5f}, {0.0f, 520.0f}, {960.0f, 110.0f}), "Rewarded test video", 76, kWhite,
          true);
    eng::GameObject* video = Box(*s, "Video", full, {0.5f, 0.5f}, {0.0f, 80.0f}, {1080.0f, 608.0f});
    Paint(video, kVideo);
    Write(Box(*s, "Big", video, {0.5f, 0.5f}, {0.0f, 60.0f}, {900.0f, 200.0f}), "TEST AD", 150, kWhite, true);
    Write(Box(*s, "Small", video, {0.5f, 0.5f}, {0.0f, -90.0f}, {900.0f, 80.0f}), "This video is a test ad", 50,
          {1, 1, 1, 0.75f});
    eng::GameObject* track = Box(*s, "Track", video, {0.5f, 0.0f}, {0.0f, 0.0f}, {1080.0f, 14.0f}, {0.5f, 0.0f});
    Paint(track, {1, 1, 1, 0.25f});
    eng::GameObject* bar = Box(*s, "Progress", video, {0.5f, 0.0f}, {0.0f, 0.0f}, {1080.0f, 14.0f}, {0.5f, 0.0f});
    auto* barImg = Paint(bar, kBadge);
    barImg->type = eng::Image::Type::Filled;
    barImg->fillMethod = eng::Image::FillMethod::Horizontal;
    barImg->fillAmount = 0.0f;
    v.progress = barImg;
    eng::GameObject* st = Box(*s, "Status", full, {0.5f, 0.5f}, {0.0f, -330.0f}, {960.0f, 100.0f});
    v.status = Write(st, "", 60, kWhite, true);
    eng::GameObject* skip = Box(*s, "btnAdSkip", full, {0.5f, 0.0f}, {0.0f, 200.0f}, {420.0f, 110.0f});
    auto* skipImg = Paint(skip, {1, 1, 1, 0.12f}, 55.0f, true);
    MakeButton(skip, skipImg, [weak] {
      if (auto o = weak.lock()) Network::Get().Close(o);
    });
    Write(Fill(*s, "Label", skip), "Skip (no reward)", 40, {1, 1, 1, 0.8f}, false);
    v.skipButton = skip->ref();
  }

  // The countdown ring in the corner, where the close button will be.
  eng::GameObject* ring = Box(*s, "Countdown", full, {1, 1}, {-90.0f, -110.0f}, {120.0f, 120.0f});
  v.countdownRing = Paint(ring, {0.0f, 0.0f, 0.0f, 0.55f}, 60.0f);
  v.countdown = Write(Fill(*s, "Seconds", ring), "", 56, kWhite, true);
  eng::GameObject* close = RoundClose(*s, full, obj);
  close->SetActive(false);
  v.closeButton = close->ref();
}

void DestroyObj(eng::ObjRef& r) {
  if (eng::GameObject* o = r.Get()) {
    o->SetActive(false);
    o->scene().Destroy(o);
  }
  r = {};
}

// Keeps the full-screen ad's countdown, progress and close button in step with its clock.
class OverlayRoot : public eng::Component {
 public:
  ~OverlayRoot() override {
    // The views go with their app: every handle is dropped and late posts are ignored.
    if (owner_ == V().root) {
      ++g_generation;
      V() = Views{};
    }
  }
  void Awake() override { owner_ = gameObject()->ref(); }
  void Update() override {
    Views& v = V();
    auto obj = v.full;
    if (!obj || !v.fullView.Get()) return;
    const NetworkSettings st = Network::Get().settings();
    double shownAt;
    bool rewarded;
    AdState state;
    {
      std::lock_guard<std::mutex> lock(obj->mutex);
      shownAt = obj->shownAt;
      rewarded = obj->rewarded;
      state = obj->state;
    }
    if (state != AdState::Showing) return;
    const float elapsed = float(Network::Get().thread().Now() - shownAt);
    bool canClose;
    float left;
    if (obj->kind == AdKind::Rewarded) {
      left = std::max(0.0f, st.videoLength - elapsed);
      canClose = rewarded;
      if (v.progress) v.progress->fillAmount = st.videoLength > 0 ? std::clamp(elapsed / st.videoLength, 0.0f, 1.0f) : 1.0f;
      if (v.status) {
        v.status->text = rewarded ? "Reward earned" : "Reward in " + std::to_string(int(std::ceil(left))) + " s";
        v.status->color = rewarded ? kBadge : kWhite;
      }
      if (eng::GameObject* skip = v.skipButton.Get()) skip->SetActive(!rewarded);
    } else {
      left = std::max(0.0f, st.interCloseDelay - elapsed);
      canClose = left <= 0.0f;
    }
    if (eng::GameObject* c = v.closeButton.Get()) c->SetActive(canClose);
    if (v.countdownRing) v.countdownRing->gameObject()->SetActive(!canClose);
    if (v.countdown) v.countdown->text = std::to_string(int(std::ceil(left)));
  }

 private:
  eng::ObjRef owner_;
};

}  // namespace

uint64_t generation() { return g_generation.load(); }

void EnsureRoot() {
  if (V().root.Get()) return;
  eng::App* app = eng::App::Current();
  if (!app) return;
  eng::Scene& s = app->scene;
  eng::GameObject* root = s.CreateObject("AdNetworkCanvas");
  root->dontDestroyOnLoad = true;
  auto* canvas = root->AddComponent<eng::Canvas>();
  canvas->sortOrder = 1000;  // above the game's screens
  V().root = root->ref();
  root->AddComponent<OverlayRoot>();
}

void Refresh() {
  EnsureRoot();
  Views& v = V();
  // The banner to draw: the newest one that is loaded and not hidden.
  std::shared_ptr<AdObject> want;
  for (auto& o : Network::Get().Live()) {
    if (o->kind != AdKind::Banner) continue;
    std::lock_guard<std::mutex> lock(o->mutex);
    if (o->state == AdState::Loaded && !o->hidden) want = o;
  }
  auto have = v.banner;
  if (want == have && (v.bannerView.Get() || !want)) return;
  DestroyObj(v.bannerView);
  v.banner.reset();
  if (want) BuildBanner(want);
}

void OpenFullScreen(const std::shared_ptr<AdObject>& obj) {
  EnsureRoot();
  Views& v = V();
  DestroyObj(v.fullView);
  BuildFullScreen(obj);
  // Nothing under the ad keeps a press that started before it.
  eng::EventSystem::current().Reset();
}

void CloseFullScreen(const std::shared_ptr<AdObject>& obj) {
  Views& v = V();
  if (v.full != obj) return;
  DestroyObj(v.fullView);
  v.full.reset();
  v.closeButton = {};
  v.skipButton = {};
  v.countdown = nullptr;
  v.countdownRing = nullptr;
  v.progress = nullptr;
  v.status = nullptr;
}

std::shared_ptr<AdObject> FullScreen() {
  Views& v = V();
  if (!v.fullView.Get()) return nullptr;
  return v.full;
}

std::shared_ptr<AdObject> Banner() {
  Views& v = V();
  if (!v.bannerView.Get()) return nullptr;
  return v.banner;
}

}  // namespace sdk::admob::detail::views

namespace sdk::admob {

float BannerHeightPixels() {
  auto b = detail::views::Banner();
  if (!b) return 0.0f;
  eng::GameObject* root = detail::views::V().root.Get();
  auto* canvas = root ? root->GetComponent<eng::Canvas>() : nullptr;
  return canvas ? 50.0f * detail::views::kDp * canvas->scaleFactor() : 0.0f;
}

}  // namespace sdk::admob
