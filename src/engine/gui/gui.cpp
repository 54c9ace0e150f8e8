// Screen widgets: canvases over the screen, the anchor layout of RectTransforms, texts, press
// feedback of buttons, the event system that routes the pointer to the top-most widget, and the
// widget tweens. Drawing lives in drawlist.cpp.
#include "engine/gui/gui.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "engine/app/app.h"
#include "engine/base/log.h"
#include "engine/gui/font.h"
#include "engine/gui/gui_internal.h"
#include "engine/input/input.h"

namespace eng {

namespace {

constexpr int kUILayer = 5;
constexpr float kPressedScale = 0.95f;
constexpr float kPressedTint = 0.88f;

// Every Canvas component alive, in creation order. Canvases register themselves on
// construction and leave on destruction, so a torn-down scene never leaves one behind.
std::vector<Canvas*>& Registry() {
  static std::vector<Canvas*> r;
  return r;
}

bool InCurrentScene(const GameObject* o) { return o && o->ref().Get() == o; }

// Insertion sort by sortOrder: stable, allocation-free, and there are only a few canvases.
void SortByOrder(std::vector<Canvas*>& v) {
  for (size_t i = 1; i < v.size(); ++i) {
    Canvas* c = v[i];
    size_t j = i;
    while (j > 0 && v[j - 1]->sortOrder > c->sortOrder) {
      v[j] = v[j - 1];
      --j;
    }
    v[j] = c;
  }
}

bool IsSelfOrDescendant(const GameObject* obj, const GameObject* ancestor) {
  for (const Transform* t = obj ? &obj->transform : nullptr; t; t = t->parent())
    if (t->gameObject() == ancestor) return true;
  return false;
}

// The button that takes a press on `hit`: the nearest enabled button on it or its ancestors;
// none when that one is not interactable (a disabled button still swallows the press).
Button* ButtonTaking(GameObject* hit) {
  for (Transform* t = hit ? &hit->transform : nullptr; t; t = t->parent()) {
    for (auto& c : t->gameObject()->components()) {
      auto* b = dynamic_cast<Button*>(c.get());
      if (b && b->enabled()) return b->interactable ? b : nullptr;
    }
  }
  return nullptr;
}

}  // namespace

namespace gui_detail {

void ActiveCanvases(std::vector<Canvas*>& out) {
  out.clear();
  for (Canvas* c : Registry()) {
    GameObject* o = c->gameObject();
    if (!InCurrentScene(o) || !c->isRoot() || !c->isActiveAndEnabled()) continue;
    out.push_back(c);
  }
  SortByOrder(out);
}

glm::vec4 RectIn(const RectTransform& rt, const glm::vec4& pr) {
  glm::vec2 size = rt.sizeDelta + (rt.anchorMax - rt.anchorMin) * glm::vec2(pr.z, pr.w);
  return {-rt.pivot.x * size.x, -rt.pivot.y * size.y, size.x, size.y};
}

glm::vec2 AnchorRefIn(const RectTransform& rt, const glm::vec4& pr) {
  glm::vec2 a = rt.anchorMin + (rt.anchorMax - rt.anchorMin) * rt.pivot;
  return glm::vec2(pr.x, pr.y) + a * glm::vec2(pr.z, pr.w);
}

}  // namespace gui_detail

using namespace gui_detail;

// ---------------- Canvas ----------------

Canvas::Canvas() { Registry().push_back(this); }

Canvas::~Canvas() {
  auto& r = Registry();
  r.erase(std::remove(r.begin(), r.end(), this), r.end());
}

float Canvas::scaleFactor() const {
  const Screen& s = GameScreen();
  float sx = referenceResolution.x > 0.0f ? float(s.width) / referenceResolution.x : 1.0f;
  float sy = referenceResolution.y > 0.0f ? float(s.height) / referenceResolution.y : 1.0f;
  return std::max(std::min(sx, sy), 1e-4f);
}

glm::vec2 Canvas::size() const {
  const Screen& s = GameScreen();
  return glm::vec2(float(s.width), float(s.height)) / scaleFactor();
}

glm::vec2 Canvas::ScreenToCanvas(glm::vec2 screenPixels) const {
  if (!gameObject() || isRoot()) return screenPixels / scaleFactor();
  glm::vec3 p = transform().InverseTransformPoint(glm::vec3(screenPixels, 0.0f));
  return {p.x, p.y};
}

glm::vec4 Canvas::SafeArea() const { return GameScreen().safeArea / scaleFactor(); }

bool Canvas::isRoot() const { return gameObject() && !transform().parent(); }

void Canvas::Apply() {
  GameObject* o = gameObject();
  if (!o) return;
  auto* rt = o->GetComponent<RectTransform>();
  if (!rt) rt = o->AddComponent<RectTransform>();
  if (!isRoot()) return;  // laid out by its parent's tree like any screen object
  rt->anchorMin = rt->anchorMax = rt->pivot = glm::vec2(0.0f);
  rt->sizeDelta = size();
  rt->lastAnchorRef_ = glm::vec2(0.0f);
  rt->hasAnchorRef_ = true;
  rt->lastParent_ = nullptr;
  Transform& t = transform();
  float s = scaleFactor();
  // Only touch the transform when something changed, so its pose version stays put.
  if (t.localPosition() != glm::vec3(0.0f)) t.SetLocalPosition(glm::vec3(0.0f));
  if (t.localRotation() != glm::quat(1.0f, 0.0f, 0.0f, 0.0f))
    t.SetLocalRotation(glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
  if (t.localScale() != glm::vec3(s, s, 1.0f)) t.SetLocalScale(glm::vec3(s, s, 1.0f));
}

void Canvas::Awake() {
  gameObject()->layer = kUILayer;
  Apply();
}

void Canvas::Update() { Apply(); }

std::vector<Canvas*> Canvas::All() {
  std::vector<Canvas*> out;
  for (Canvas* c : Registry())
    if (InCurrentScene(c->gameObject())) out.push_back(c);
  SortByOrder(out);
  return out;
}

// ---------------- RectTransform ----------------

glm::vec4 ParentRectOf(const GameObject& obj) {
  Transform* p = obj.transform.parent();
  if (!p) return glm::vec4(0.0f);
  GameObject* po = p->gameObject();
  if (auto* c = po->GetComponent<Canvas>(); c && c->isRoot()) {
    glm::vec2 s = c->size();
    return {0.0f, 0.0f, s.x, s.y};
  }
  if (auto* prt = po->GetComponent<RectTransform>()) return prt->rect();
  return glm::vec4(0.0f);
}

glm::vec4 RectTransform::rect() const {
  if (auto* c = gameObject()->GetComponent<Canvas>(); c && c->isRoot()) {
    glm::vec2 s = c->size();
    return {0.0f, 0.0f, s.x, s.y};
  }
  return RectIn(*this, ParentRectOf(*gameObject()));
}

glm::vec2 RectTransform::AnchorReference() const {
  return AnchorRefIn(*this, ParentRectOf(*gameObject()));
}

glm::vec2 RectTransform::anchoredPosition() const {
  // Until the layout pass has followed a change of the parent's rect or of the anchors, the
  // position is still the one relative to the previous reference point.
  glm::vec2 ref = hasAnchorRef_ && lastParent_ == transform().parent() ? lastAnchorRef_
                                                                        : AnchorReference();
  return glm::vec2(transform().localPosition()) - ref;
}

void RectTransform::SetAnchoredPosition(glm::vec2 p) {
  glm::vec2 ref = AnchorReference();
  glm::vec3 lp = transform().localPosition();
  transform().SetLocalPosition(glm::vec3(ref + p, lp.z));
  lastAnchorRef_ = ref;
  hasAnchorRef_ = true;
  lastParent_ = transform().parent();
}

void RectTransform::Set(glm::vec2 aMin, glm::vec2 aMax, glm::vec2 piv, glm::vec2 anchoredPos,
                        glm::vec2 sizeD) {
  anchorMin = aMin;
  anchorMax = aMax;
  pivot = piv;
  sizeDelta = sizeD;
  SetAnchoredPosition(anchoredPos);
}

void RectTransform::Relayout() { RelayoutIn(ParentRectOf(*gameObject())); }

void RectTransform::RelayoutIn(const glm::vec4& parentRect) {
  glm::vec2 ref = AnchorRefIn(*this, parentRect);
  const Transform* parent = transform().parent();
  if (hasAnchorRef_ && lastParent_ == parent && ref != lastAnchorRef_) {
    glm::vec3 lp = transform().localPosition();
    transform().SetLocalPosition(glm::vec3(glm::vec2(lp) + (ref - lastAnchorRef_), lp.z));
  }
  lastAnchorRef_ = ref;
  hasAnchorRef_ = true;
  lastParent_ = parent;
}

void RectTransform::GetWorldCorners(glm::vec2 out[4]) const {
  glm::vec4 r = rect();
  Affine2D m(transform().localToWorld());
  out[0] = m({r.x, r.y});
  out[1] = m({r.x, r.y + r.w});
  out[2] = m({r.x + r.z, r.y + r.w});
  out[3] = m({r.x + r.z, r.y});
}

bool RectTransform::ContainsScreenPoint(glm::vec2 screen) const {
  glm::vec4 r = rect();
  glm::vec2 local;
  if (!Affine2D(transform().localToWorld()).Inverse(screen, local)) return false;
  return local.x >= r.x && local.x <= r.x + r.z && local.y >= r.y && local.y <= r.y + r.w;
}

// ---------------- Text ----------------

namespace {
int LineAlignOf(Text::Align a) {
  switch (a) {
    case Text::Align::UpperLeft:
    case Text::Align::MiddleLeft:
    case Text::Align::LowerLeft: return -1;
    case Text::Align::UpperRight:
    case Text::Align::MiddleRight:
    case Text::Align::LowerRight: return 1;
    default: return 0;
  }
}
}  // namespace

glm::vec2 Text::NaturalSize() const {
  font::TextStyle st;
  st.pixelSize = float(fontSize);
  st.bold = bold;
  st.lineSpacing = lineSpacing;
  if (outlined()) {
    st.outlineColor = outlineColor;
    st.outlinePx = int(std::ceil(std::min(outlineWidth, 512.0f)));
  }
  return font::Measure(text, st);
}

void Text::ResizeToNatural() {
  if (auto* rt = gameObject() ? gameObject()->GetComponent<RectTransform>() : nullptr)
    rt->sizeDelta = NaturalSize();
}

SpritePtr Text::RenderedSprite(float scale) {
  if (text.empty() || fontSize <= 0) return nullptr;
  int px = std::max(1, int(std::lround(float(fontSize) * scale)));
  bool out = outlined();
  int outlinePx = out ? std::max(1, int(std::lround(std::min(outlineWidth * scale, 512.0f)))) : 0;
  // An outlined text bakes its fill colour (alpha stays in the vertex colour); a plain one is
  // white glyphs tinted when drawn, so recolouring it costs nothing. Colour emoji must not be
  // tinted: a text with them bakes its fill too.
  const bool baked = out || font::HasColourGlyphs(text);
  glm::vec4 fill = baked ? glm::vec4(glm::vec3(color), 1.0f) : glm::vec4(1.0f);
  glm::vec4 outline = out ? outlineColor : glm::vec4(0.0f);
  int lineAlign = LineAlignOf(alignment);
  RenderCache& c = cache_;
  if (c.px == px && c.outlinePx == outlinePx && c.lineAlign == lineAlign && c.bold == bold &&
      c.fill == fill && c.outline == outline && c.lineSpacing == lineSpacing && c.text == text)
    return c.sprite;
  font::TextStyle st;
  st.pixelSize = float(px);
  st.bold = bold;
  st.fill = fill;
  st.outlineColor = outline;
  st.outlinePx = outlinePx;
  st.lineAlign = lineAlign;
  st.lineSpacing = lineSpacing;
  c.sprite = font::Render(text, st);
  c.text = text;
  c.px = px;
  c.outlinePx = outlinePx;
  c.lineAlign = lineAlign;
  c.bold = bold;
  c.fill = fill;
  c.outline = outline;
  c.lineSpacing = lineSpacing;
  return c.sprite;
}

// ---------------- Button ----------------

void Button::Click() {
  // A handler may add or remove handlers (or hide the popup the button is on): run the list
  // as it was when the click happened.
  std::vector<std::function<void()>> handlers = onClick;
  for (auto& fn : handlers)
    if (fn) fn();
}

void Button::Awake() {
  if (!targetGraphic) targetGraphic = gameObject()->GetComponent<Image>();
}

void Button::Update() {
  // A tween that started on the object while it was held owns the scale now: do not put the
  // old scale back on release.
  if (scaledDown_ && GameTweens().IsTweening(&transform())) scaledDown_ = false;
}

void Button::OnDisable() { SetPressed(false); }

void Button::SetPressed(bool on) {
  if (on == pressed) return;
  pressed = on;
  // The tint is taken back through a handle: the graphic may be gone by the release.
  if (Graphic* g = tinted_.get()) g->drawTint_ = 1.0f;
  tinted_ = nullptr;
  if (on && targetGraphic) {
    targetGraphic->drawTint_ = kPressedTint;
    tinted_ = targetGraphic;
  }
  Transform& t = transform();
  if (on) {
    if (GameTweens().IsTweening(&t)) return;  // never fight a running scale or move tween
    restScale_ = t.localScale();
    pressedScale_ = restScale_ * glm::vec3(kPressedScale, kPressedScale, 1.0f);
    t.SetLocalScale(pressedScale_);
    scaledDown_ = true;
  } else if (scaledDown_) {
    scaledDown_ = false;
    if (!GameTweens().IsTweening(&t) && t.localScale() == pressedScale_) t.SetLocalScale(restScale_);
  }
}

// ---------------- EventSystem ----------------

// EventSystem::current() is the running app's (engine/app/app_state.cpp).

void EventSystem::Reset() {
  if (Button* b = pressedButton()) b->SetPressed(false);
  selected_ = {};
  pressed_ = {};
}

Button* EventSystem::pressedButton() const {
  GameObject* o = pressed_.Get();
  return o ? o->GetComponent<Button>() : nullptr;
}

GameObject* EventSystem::Raycast(glm::vec2 screen) const {
  static std::vector<Canvas*> canvases;
  ActiveCanvases(canvases);
  GameObject* hit = nullptr;
  for (Canvas* c : canvases) {
    Walk(*c, true, [&](const Node& n) {
      if (!n.rt) return;
      for (auto& comp : n.obj->components()) {
        auto* g = dynamic_cast<Graphic*>(comp.get());
        if (!g || !g->enabled() || !g->raycastTarget) continue;
        glm::vec2 local;
        const glm::vec4& r = n.rect;
        if (Affine2D(n.world).Inverse(screen, local) && local.x >= r.x && local.x <= r.x + r.z &&
            local.y >= r.y && local.y <= r.y + r.w) {
          hit = n.obj;  // later in drawing order is on top
          break;
        }
      }
    });
  }
  return hit;
}

Button* EventSystem::FindButton(const std::string& name) const {
  static std::vector<Canvas*> canvases;
  ActiveCanvases(canvases);
  Button* found = nullptr;
  for (Canvas* c : canvases) {
    Walk(*c, false, [&](const Node& n) {
      if (n.obj->name != name) return;
      if (auto* b = n.obj->GetComponent<Button>(); b && b->enabled()) found = b;
    });
  }
  return found;
}

void EventSystem::Process() {
  Input& in = GameInput();
  glm::vec2 p = in.mousePosition();
  if (in.GetMouseButtonDown()) {
    if (Button* old = pressedButton()) old->SetPressed(false);
    Button* b = ButtonTaking(Raycast(p));
    selected_ = b ? b->gameObject()->ref() : ObjRef{};
    pressed_ = selected_;
    if (b) b->SetPressed(true);
  }
  if (in.GetMouseButtonUp()) {
    Button* b = pressedButton();
    pressed_ = {};
    if (b) {
      // A button that was hidden while held lost its press (OnDisable) and does not click.
      bool held = b->pressed;
      b->SetPressed(false);
      GameObject* hit = Raycast(p);
      if (held && b->interactable && b->isActiveAndEnabled() &&
          IsSelfOrDescendant(hit, b->gameObject()))
        b->Click();
    }
  }
}

// ---------------- building and the frame loop ----------------

GameObject* CreateUIObject(Scene& scene, const std::string& name, GameObject* parent) {
  if (parent)
    if (auto* c = parent->GetComponent<Canvas>()) c->Apply();
  GameObject* obj = scene.CreateObject(name, parent);
  obj->layer = kUILayer;
  auto* rt = obj->AddComponent<RectTransform>();
  rt->SetAnchoredPosition(glm::vec2(0.0f));
  return obj;
}

void LayoutAll() {
  static std::vector<Canvas*> canvases;
  ActiveCanvases(canvases);
  for (Canvas* c : canvases) Walk(*c, true, [](const Node&) {});
}

namespace {
// The screen layer's input hook; a named type so a second install can be recognised.
struct ScreenLayerHook {
  void operator()() const {
    LayoutAll();
    EventSystem::current().Process();
  }
};
}  // namespace

void InstallScreenLayer(App& app) {
  EventSystem::current().Reset();
  for (auto& h : app.inputHooks)
    if (h.target_type() == typeid(ScreenLayerHook)) return;  // installed already
  app.inputHooks.push_back(ScreenLayerHook{});
}

// ---------------- tweens ----------------

namespace tween {

Tween& Alpha(Graphic& g, float to, float duration) {
  auto from = std::make_shared<float>(g.color.a);
  Graphic* gp = &g;
  return GameTweens().Add(
      gp, gp->gameObject()->ref(), duration,
      [gp, from, to](float e) { gp->color.a = *from + (to - *from) * e; },
      [gp, from] { *from = gp->color.a; });
}

Tween& Fill(Image& img, float to, float duration) {
  auto from = std::make_shared<float>(img.fillAmount);
  Image* ip = &img;
  return GameTweens().Add(
      ip, ip->gameObject()->ref(), duration,
      [ip, from, to](float e) { ip->fillAmount = *from + (to - *from) * e; },
      [ip, from] { *from = ip->fillAmount; });
}

}  // namespace tween
}  // namespace eng
