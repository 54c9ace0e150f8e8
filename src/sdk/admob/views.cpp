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
#include "engine/gui/widgets.h"
#include "sdk/admob/admob_internal.h"

namespace sdk::admob::detail::views {
namespace {

// Palette of the test ads. The surface is a neutral charcoal with white cards, the game's navy
// ink and its blue and green for what can be pressed, and the "Test Ad" badge in amber, so a
// test ad sits well beside the game's screens but never passes for one of them.
constexpr glm::vec4 kBackdrop{0.063f, 0.067f, 0.082f, 1.0f};  // opaque: the ad covers the game
constexpr glm::vec4 kCard{1.0f, 1.0f, 1.0f, 1.0f};
constexpr glm::vec4 kInk{0.153f, 0.188f, 0.353f, 1.0f};      // navy, the game's ink
constexpr glm::vec4 kInkSoft{0.384f, 0.427f, 0.557f, 1.0f};
constexpr glm::vec4 kBadge{1.0f, 0.757f, 0.027f, 1.0f};      // amber: this is a test ad
constexpr glm::vec4 kBadgeInk{0.231f, 0.165f, 0.0f, 1.0f};
constexpr glm::vec4 kAccent{0.227f, 0.525f, 1.0f, 1.0f};      // blue
constexpr glm::vec4 kVideo{0.106f, 0.149f, 0.306f, 1.0f};
constexpr glm::vec4 kWhite{1.0f, 1.0f, 1.0f, 1.0f};
constexpr glm::vec4 kGreen{0.298f, 0.780f, 0.392f, 1.0f};
constexpr glm::vec4 kShadow{0.0f, 0.0f, 0.0f, 0.35f};

glm::vec4 Darker(glm::vec4 c, float f) { return {c.r * f, c.g * f, c.b * f, c.a}; }
glm::vec4 Faded(glm::vec4 c, float a) { return {c.r, c.g, c.b, a}; }

// A phone's banner of 320 x 50 density-independent pixels, on the screen layer's reference
// width of 1080 (a 360-dp wide phone at 3 pixels per dp).
constexpr float kDp = 3.0f;

// The engine's building blocks; the ads' images take no presses unless asked, their texts fit.
using eng::ui::Box;

eng::GameObject* Fill(eng::Scene& s, const std::string& name, eng::GameObject* parent) {
  return eng::ui::Stretch(s, name, parent);
}

eng::Image* Paint(eng::GameObject* o, glm::vec4 color, float radius = 0.0f, bool takesPresses = false) {
  return eng::ui::AddImage(o, color, radius, takesPresses);
}

// A disc inscribed in the object's rectangle, with a smooth rim.
eng::Image* PaintDisc(eng::GameObject* o, glm::vec4 color, bool takesPresses = false) {
  eng::Image* img = Paint(o, color, 0.0f, takesPresses);
  img->circle = true;
  return img;
}

eng::Text* Write(eng::GameObject* o, const std::string& text, int size, glm::vec4 color, bool bold = false,
                 eng::Text::Align align = eng::Text::Align::MiddleCenter) {
  return eng::ui::AddText(o, text, size, color, bold, align, /*bestFit=*/true);
}

// White lettering on colour, outlined in a darker shade of that colour (the outline is baked
// into the text's picture, so it costs no extra draw).
eng::Text* WriteOn(eng::GameObject* o, const std::string& text, int size, glm::vec4 on, float outline) {
  eng::Text* t = Write(o, text, size, kWhite, true);
  eng::ui::Outline(t, Darker(on, 0.55f), outline);
  return t;
}

// The amber "Test Ad" badge every test ad carries: a pill with a darker lip and dark lettering.
void Badge(eng::Scene& s, eng::GameObject* parent, glm::vec2 anchor, glm::vec2 pos, float height,
           glm::vec2 pivot = {0.5f, 0.5f}) {
  const glm::vec2 size{height * 2.7f, height};
  eng::GameObject* b = Box(s, "TestAdBadge", parent, anchor, pos, size, pivot);
  Paint(b, Darker(kBadge, 0.78f), height * 0.5f);
  eng::GameObject* face = Box(s, "Face", b, {0.5f, 1.0f}, {0.0f, 0.0f}, {size.x, size.y - height * 0.08f},
                              {0.5f, 1.0f});
  Paint(face, kBadge, height * 0.5f);
  Write(Box(s, "Label", b, {0.5f, 0.5f}, {0.0f, height * 0.04f}, {size.x - height * 0.5f, height}), "Test Ad",
        int(height * 0.52f), kBadgeInk, true);
}

eng::Button* MakeButton(eng::GameObject* o, eng::Graphic* target, std::function<void()> onClick) {
  auto* btn = o->AddComponent<eng::Button>();
  btn->targetGraphic = target;
  btn->AddListener(std::move(onClick));
  return btn;
}

// A raised pill that reads as pressable: the object takes the presses and draws the darker lip,
// its "Face" child sits on the lip and darkens while pressed. Returns the face.
eng::Image* RaisedPill(eng::Scene& s, eng::GameObject* o, glm::vec4 color, std::function<void()> onClick) {
  const glm::vec2 size = o->GetComponent<eng::RectTransform>()->sizeDelta;
  const float lip = std::max(6.0f, size.y * 0.09f);
  Paint(o, Darker(color, 0.72f), size.y * 0.5f, true);
  eng::GameObject* face = Box(s, "Face", o, {0.5f, 1.0f}, {0.0f, 0.0f}, {size.x, size.y - lip}, {0.5f, 1.0f});
  eng::Image* img = Paint(face, color, size.y * 0.5f);
  MakeButton(o, img, std::move(onClick));
  return img;
}

// The label of a raised pill, centred on its face.
eng::Text* PillLabel(eng::Scene& s, eng::GameObject* pill, const std::string& text, int size, glm::vec4 on) {
  const glm::vec2 box = pill->GetComponent<eng::RectTransform>()->sizeDelta;
  const float lip = std::max(6.0f, box.y * 0.09f);
  eng::GameObject* l = Box(s, "Label", pill, {0.5f, 0.5f}, {0.0f, lip * 0.5f}, {box.x - box.y * 0.6f, box.y - lip});
  return WriteOn(l, text, size, on, std::max(3.0f, float(size) * 0.08f));
}

// Soft round shapes behind the picture of a test ad: a picture without a picture file. They
// stay inside the picture's rounded rectangle (nothing clips them).
void Bokeh(eng::Scene& s, eng::GameObject* parent, glm::vec2 size, float corner) {
  struct Spot { glm::vec2 at; float d; float a; };
  const Spot spots[] = {{{0.16f, 0.74f}, 0.40f, 0.14f}, {{0.88f, 0.26f}, 0.44f, 0.08f},
                        {{0.78f, 0.86f}, 0.16f, 0.18f}, {{0.26f, 0.16f}, 0.20f, 0.10f}};
  const float unit = std::min(size.x, size.y);
  for (const Spot& p : spots) {
    const float r = 0.5f * unit * p.d;
    const float m = r + corner * 0.3f;  // keeps the disc clear of the rounded corners
    const glm::vec2 c{std::clamp(p.at.x * size.x, m, size.x - m), std::clamp(p.at.y * size.y, m, size.y - m)};
    PaintDisc(Box(s, "Spot", parent, {0.0f, 0.0f}, c, glm::vec2(2.0f * r)), Faded(kWhite, p.a));
  }
}

// A round button or dial in the top-right corner: a dark halo, then the disc.
constexpr glm::vec2 kCornerPos{-96.0f, -116.0f};
constexpr float kCornerSize = 124.0f;

// The network the ad object belongs to, to hand a press on its view to.
std::shared_ptr<Network> NetOf(const std::weak_ptr<AdObject>& weak) {
  auto o = weak.lock();
  return o ? o->net.lock() : nullptr;
}

eng::GameObject* RoundClose(eng::Scene& s, eng::GameObject* parent, const std::shared_ptr<AdObject>& obj) {
  eng::GameObject* c = Box(s, "btnAdClose", parent, {1, 1}, kCornerPos, glm::vec2(kCornerSize));
  PaintDisc(c, {0.0f, 0.0f, 0.0f, 0.45f}, true);
  eng::GameObject* ring = Box(s, "Ring", c, {0.5f, 0.5f}, {0, 0}, glm::vec2(kCornerSize - 16.0f));
  eng::Image* disc = PaintDisc(ring, kCard);
  std::weak_ptr<AdObject> weak = obj;
  MakeButton(c, disc, [weak] {
    if (auto n = NetOf(weak)) n->Close(weak.lock());
  });
  Write(Box(s, "X", c, {0.5f, 0.5f}, {0.0f, 4.0f}, glm::vec2(kCornerSize)), "\xC3\x97", 84, kInk,
        true);  // the multiplication sign
  return c;
}

class OverlayRoot;

eng::Scene* SceneOfRoot(Network& n) {
  eng::GameObject* r = n.views.root.Get();
  return r ? &r->scene() : nullptr;
}

// The banner is on screen during play, so it is built to draw cheaply: its plain shapes come
// first in the tree, so they go out as one batch, then one batch per text.
void BuildBanner(Network& n, const std::shared_ptr<AdObject>& obj) {
  eng::Scene* s = SceneOfRoot(n);
  if (!s) return;
  eng::GameObject* root = n.views.root.Get();
  const glm::vec2 size{320.0f * kDp, 50.0f * kDp};
  eng::GameObject* bar = Box(*s, "AdBanner", root, {0.5f, 0.0f}, {0.0f, 0.0f}, size, {0.5f, 0.0f});
  auto* bg = Paint(bar, kCard, 0.0f, true);
  std::weak_ptr<AdObject> weak = obj;
  MakeButton(bar, bg, [weak] {
    if (auto n = NetOf(weak)) n->BannerTapped(weak.lock());
  });
  // A hairline along the top, in the badge's amber: the bar belongs to the ad, not the game.
  eng::GameObject* edge = Box(*s, "Edge", bar, {0.5f, 1.0f}, {0.0f, 0.0f}, {size.x, 5.0f}, {0.5f, 1.0f});
  Paint(edge, kBadge);
  // The advertiser's icon: a tile of four small cubes.
  const float tile = 112.0f;
  eng::GameObject* icon = Box(*s, "Icon", bar, {0.0f, 0.5f}, {22.0f, -2.0f}, {tile, tile}, {0.0f, 0.5f});
  Paint(icon, kVideo, 28.0f);
  const glm::vec4 cubes[4] = {{1.0f, 0.624f, 0.110f, 1.0f}, kGreen, kAccent, {0.941f, 0.263f, 0.247f, 1.0f}};
  for (int i = 0; i < 4; ++i) {
    const glm::vec2 at{i % 2 == 0 ? -22.0f : 22.0f, i < 2 ? 22.0f : -22.0f};
    Paint(Box(*s, "Cube", icon, {0.5f, 0.5f}, at, {38.0f, 38.0f}), cubes[i], 9.0f);
  }
  eng::GameObject* go = Box(*s, "Open", bar, {1.0f, 0.5f}, {-98.0f, 0.0f}, {164.0f, 92.0f});
  Paint(go, Darker(kAccent, 0.72f), 46.0f);
  eng::GameObject* face = Box(*s, "Face", go, {0.5f, 1.0f}, {0.0f, 0.0f}, {164.0f, 84.0f}, {0.5f, 1.0f});
  Paint(face, kAccent, 42.0f);
  eng::GameObject* openLabel = Box(*s, "Label", go, {0.5f, 0.5f}, {0.0f, 4.0f}, {140.0f, 84.0f});
  WriteOn(openLabel, "Open", 36, kAccent, 3.0f);
  const float textX = 22.0f + tile + 26.0f;
  const float textW = size.x - textX - 196.0f;
  Badge(*s, bar, {0.0f, 0.5f}, {textX, -30.0f}, 46.0f, {0.0f, 0.5f});
  eng::GameObject* line1 = Box(*s, "Title", bar, {0.0f, 0.5f}, {textX, 28.0f}, {textW, 60.0f}, {0.0f, 0.5f});
  Write(line1, "Nice work! This is a test banner.", 36, kInk, true, eng::Text::Align::MiddleLeft);
  const float sizeX = textX + 46.0f * 2.7f + 16.0f;
  eng::GameObject* line2 = Box(*s, "Size", bar, {0.0f, 0.5f}, {sizeX, -30.0f}, {textX + textW - sizeX, 48.0f},
                               {0.0f, 0.5f});
  Write(line2, "320 x 50", 32, kInkSoft, false, eng::Text::Align::MiddleLeft);
  n.views.bannerView = bar->ref();
  n.views.banner = obj;
}

void BuildFullScreen(Network& n, const std::shared_ptr<AdObject>& obj) {
  eng::Scene* s = SceneOfRoot(n);
  if (!s) return;
  Views& v = n.views;
  eng::GameObject* root = v.root.Get();
  const bool rewarded = obj->kind == AdKind::Rewarded;
  eng::GameObject* full = Fill(*s, rewarded ? "AdRewarded" : "AdInterstitial", root);
  Paint(full, kBackdrop, 0.0f, true);  // takes every press: nothing below is reachable
  v.fullView = full->ref();
  v.full = obj;

  Badge(*s, full, {0.0f, 1.0f}, {56.0f, -116.0f}, 84.0f, {0.0f, 0.5f});
  std::weak_ptr<AdObject> weak = obj;

  if (!rewarded) {
    // A test card with a picture, a headline, a line of text and a call to action.
    const glm::vec2 cardSize{900.0f, 1180.0f};
    Paint(Box(*s, "CardShadow", full, {0.5f, 0.5f}, {0.0f, -38.0f}, cardSize), kShadow, 56.0f);
    eng::GameObject* card = Box(*s, "Card", full, {0.5f, 0.5f}, {0.0f, -20.0f}, cardSize);
    Paint(card, kCard, 56.0f);
    const glm::vec2 picSize{820.0f, 560.0f};
    eng::GameObject* pic = Box(*s, "Picture", card, {0.5f, 1.0f}, {0.0f, -320.0f}, picSize);
    Paint(pic, kAccent, 40.0f);
    Bokeh(*s, pic, picSize, 40.0f);
    eng::GameObject* big = Box(*s, "Big", pic, {0.5f, 0.5f}, {0.0f, 40.0f}, {760.0f, 200.0f});
    WriteOn(big, "TEST AD", 150, kAccent, 9.0f);
    Write(Box(*s, "Small", pic, {0.5f, 0.5f}, {0.0f, -110.0f}, {760.0f, 80.0f}), "Interstitial", 56,
          Faded(kWhite, 0.9f), true);
    Write(Box(*s, "Headline", card, {0.5f, 0.5f}, {0.0f, -110.0f}, {800.0f, 110.0f}), "Nice job!", 88, kInk, true);
    Write(Box(*s, "Body", card, {0.5f, 0.5f}, {0.0f, -245.0f}, {800.0f, 150.0f}),
          "You're displaying a test ad.\nNo real ad is shown and nothing is paid.", 42, kInkSoft);
    eng::GameObject* cta = Box(*s, "btnAdLearnMore", card, {0.5f, 0.0f}, {0.0f, 130.0f}, {640.0f, 150.0f});
    RaisedPill(*s, cta, kGreen, [weak] {
      auto o = weak.lock();
      if (!o) return;
      AdEvents ev;
      {
        std::lock_guard<std::mutex> lock(o->mutex);
        ev = o->events;
      }
      auto n = o->net.lock();
      if (!n) return;
      n->thread().Schedule(0.0f, [ev] {
        if (ev.onAdLeavingApplication) ev.onAdLeavingApplication();
      });
    });
    PillLabel(*s, cta, "Learn more", 60, kGreen);
  } else {
    // The video: a 16:9 picture with a moving bar, a countdown and, at its end, the reward.
    Write(Box(*s, "Title", full, {0.5f, 0.5f}, {0.0f, 480.0f}, {960.0f, 110.0f}), "Rewarded test video", 72, kWhite,
          true);
    const glm::vec2 videoSize{1000.0f, 563.0f};
    Paint(Box(*s, "VideoShadow", full, {0.5f, 0.5f}, {0.0f, 62.0f}, videoSize), kShadow, 44.0f);
    eng::GameObject* video = Box(*s, "Video", full, {0.5f, 0.5f}, {0.0f, 80.0f}, videoSize);
    Paint(video, kVideo, 44.0f);
    Bokeh(*s, video, videoSize, 44.0f);
    eng::GameObject* big = Box(*s, "Big", video, {0.5f, 0.5f}, {0.0f, 70.0f}, {900.0f, 200.0f});
    WriteOn(big, "TEST AD", 150, kVideo, 8.0f);
    Write(Box(*s, "Small", video, {0.5f, 0.5f}, {0.0f, -80.0f}, {900.0f, 80.0f}), "This video is a test ad", 48,
          Faded(kWhite, 0.8f));
    // The progress bar, inset from the picture's rounded corners.
    const glm::vec2 barSize{videoSize.x - 96.0f, 16.0f};
    eng::GameObject* track = Box(*s, "Track", video, {0.5f, 0.0f}, {0.0f, 44.0f}, barSize, {0.5f, 0.0f});
    Paint(track, Faded(kWhite, 0.22f), 8.0f);
    eng::GameObject* bar = Box(*s, "Progress", video, {0.5f, 0.0f}, {0.0f, 44.0f}, barSize, {0.5f, 0.0f});
    auto* barImg = Paint(bar, kBadge);
    barImg->type = eng::Image::Type::Filled;
    barImg->fillMethod = eng::Image::FillMethod::Horizontal;
    barImg->fillAmount = 0.0f;
    v.progress = barImg;
    eng::GameObject* chip = Box(*s, "StatusChip", full, {0.5f, 0.5f}, {0.0f, -330.0f}, {600.0f, 116.0f});
    v.statusChip = Paint(chip, Faded(kWhite, 0.10f), 58.0f);
    eng::GameObject* st = Box(*s, "Status", full, {0.5f, 0.5f}, {0.0f, -330.0f}, {560.0f, 100.0f});
    v.status = Write(st, "", 56, kWhite, true);
    eng::GameObject* skip = Box(*s, "btnAdSkip", full, {0.5f, 0.0f}, {0.0f, 220.0f}, {460.0f, 112.0f});
    auto* skipImg = Paint(skip, Faded(kWhite, 0.30f), 56.0f, true);
    Paint(Box(*s, "Inside", skip, {0.5f, 0.5f}, {0.0f, 0.0f}, {454.0f, 106.0f}), {0.10f, 0.105f, 0.125f, 1.0f},
          53.0f);
    MakeButton(skip, skipImg, [weak] {
      if (auto n = NetOf(weak)) n->Close(weak.lock());
    });
    Write(Box(*s, "Label", skip, {0.5f, 0.5f}, {0.0f, 0.0f}, {400.0f, 100.0f}), "Skip (no reward)", 40,
          Faded(kWhite, 0.85f), true);
    v.skipButton = skip->ref();
  }

  // The countdown dial in the corner, where the close button will be.
  eng::GameObject* ring = Box(*s, "Countdown", full, {1, 1}, kCornerPos, glm::vec2(kCornerSize));
  v.countdownRing = PaintDisc(ring, Faded(kWhite, 0.55f));
  PaintDisc(Box(*s, "Disc", ring, {0.5f, 0.5f}, {0, 0}, glm::vec2(kCornerSize - 12.0f)), {0.10f, 0.105f, 0.125f, 1.0f});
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
  std::weak_ptr<Network> net;
  ~OverlayRoot() override {
    // The views go with their app: every handle is dropped and late posts are ignored.
    auto n = net.lock();
    if (n && owner_ == n->views.root) {
      ++n->viewsGeneration;
      n->views = Views{};
    }
  }
  void Awake() override { owner_ = gameObject()->ref(); }
  void Update() override {
    auto n = net.lock();
    if (!n) return;
    Views& v = n->views;
    auto obj = v.full;
    if (!obj || !v.fullView.Get()) return;
    const NetworkSettings st = n->settings();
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
    const float elapsed = float(n->thread().Now() - shownAt);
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
      if (v.statusChip) v.statusChip->color = rewarded ? Faded(kBadge, 0.16f) : Faded(kWhite, 0.10f);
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

void EnsureRoot(Network& n) {
  if (n.views.root.Get()) return;
  eng::App* app = eng::App::Current();
  if (!app) return;
  eng::Scene& s = app->scene;
  eng::GameObject* root = s.CreateObject("AdNetworkCanvas");
  root->dontDestroyOnLoad = true;
  auto* canvas = root->AddComponent<eng::Canvas>();
  canvas->sortOrder = 1000;  // above the game's screens
  n.views.root = root->ref();
  root->AddComponent<OverlayRoot>()->net = n.weak_from_this();
}

void Refresh(Network& n) {
  EnsureRoot(n);
  Views& v = n.views;
  // The banner to draw: the newest one that is loaded and not hidden.
  std::shared_ptr<AdObject> want;
  for (auto& o : n.Live()) {
    if (o->kind != AdKind::Banner) continue;
    std::lock_guard<std::mutex> lock(o->mutex);
    if (o->state == AdState::Loaded && !o->hidden) want = o;
  }
  auto have = v.banner;
  if (want == have && (v.bannerView.Get() || !want)) return;
  DestroyObj(v.bannerView);
  v.banner.reset();
  if (want) BuildBanner(n, want);
}

void OpenFullScreen(Network& n, const std::shared_ptr<AdObject>& obj) {
  EnsureRoot(n);
  DestroyObj(n.views.fullView);
  BuildFullScreen(n, obj);
  // Nothing under the ad keeps a press that started before it.
  eng::EventSystem::current().Reset();
}

void CloseFullScreen(Network& n, const std::shared_ptr<AdObject>& obj) {
  Views& v = n.views;
  if (v.full != obj) return;
  DestroyObj(v.fullView);
  v.full.reset();
  v.closeButton = {};
  v.skipButton = {};
  v.countdown = nullptr;
  v.countdownRing = nullptr;
  v.progress = nullptr;
  v.status = nullptr;
  v.statusChip = nullptr;
}

std::shared_ptr<AdObject> FullScreen(Network& n) {
  if (!n.views.fullView.Get()) return nullptr;
  return n.views.full;
}

std::shared_ptr<AdObject> Banner(Network& n) {
  if (!n.views.bannerView.Get()) return nullptr;
  return n.views.banner;
}

}  // namespace sdk::admob::detail::views

namespace sdk::admob {

float BannerHeightPixels() {
  auto n = detail::Network::Current();
  if (!n || !detail::views::Banner(*n)) return 0.0f;
  eng::GameObject* root = n->views.root.Get();
  auto* canvas = root ? root->GetComponent<eng::Canvas>() : nullptr;
  return canvas ? 50.0f * detail::views::kDp * canvas->scaleFactor() : 0.0f;
}

}  // namespace sdk::admob
