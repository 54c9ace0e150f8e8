#pragma once
// Screen widgets. A Canvas is the root of a tree of screen objects laid out in reference units
// (1080 x 1920 design size, scaled to the window): its transform carries the scale factor, so
// the world position of a screen object is its position in window pixels (origin bottom-left,
// y up, like pointer positions). Widgets are drawn in tree order (a later sibling covers an
// earlier one), so popups created later cover earlier ones.
//
// RectTransform follows the usual anchor model: the element's rectangle is placed relative to
// its parent's rectangle by anchorMin/anchorMax (fractions of the parent), a pivot (fraction of
// its own rectangle) and sizeDelta; anchoredPosition is the pivot's offset from the anchor
// reference point. The object's Transform localPosition is the one stored value; anchored
// position is a view of it, kept when the parent is resized.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/gui/sprite.h"
#include "engine/scene/scene.h"
#include "engine/tween/tween.h"

namespace eng {

class Canvas : public Component {
 public:
  glm::vec2 referenceResolution{1080.0f, 1920.0f};
  int sortOrder = 0;  // canvases are drawn in increasing order
  // Pixels per reference unit for the current screen: min(w / 1080, h / 1920), so the whole
  // reference layout fits and stretched anchors absorb the rest.
  float scaleFactor() const;
  glm::vec2 size() const;  // the canvas rectangle in reference units (screen / scaleFactor)
  glm::vec2 ScreenToCanvas(glm::vec2 screenPixels) const;  // local canvas units
  void Awake() override;
  void Update() override;   // follows the screen size
  // Every canvas of the current scene (active or not), in drawing order (by sortOrder, then
  // creation order).
  static std::vector<Canvas*> All();

  // Lays a root canvas over the whole screen: scale factor on its transform, its RectTransform
  // (added when missing) spanning the screen. Idempotent; the layout pass calls it every frame,
  // CreateUIObject before building under it. A canvas with a parent is laid out as an ordinary
  // screen object of its parent's tree and is not drawn on its own.
  void Apply();
  bool isRoot() const;
  // GameScreen().safeArea in this canvas's units (x, y, w, h from the bottom-left corner).
  glm::vec4 SafeArea() const;

  Canvas();
  ~Canvas() override;
};

class RectTransform : public Component {
 public:
  glm::vec2 anchorMin{0.5f, 0.5f};
  glm::vec2 anchorMax{0.5f, 0.5f};
  glm::vec2 pivot{0.5f, 0.5f};
  glm::vec2 sizeDelta{100.0f, 100.0f};

  glm::vec2 anchoredPosition() const;
  void SetAnchoredPosition(glm::vec2 p);
  // The rectangle in local units relative to the pivot: (x, y, width, height).
  glm::vec4 rect() const;
  glm::vec2 size() const { return {rect().z, rect().w}; }
  // Screen-space corners (pixels): bottom-left, top-left, top-right, bottom-right.
  void GetWorldCorners(glm::vec2 out[4]) const;
  bool ContainsScreenPoint(glm::vec2 screen) const;
  // Convenience for layout code: anchors and pivot in one go.
  void Set(glm::vec2 aMin, glm::vec2 aMax, glm::vec2 piv, glm::vec2 anchoredPos, glm::vec2 sizeD);

  // --- internals used by the layout pass ---
  glm::vec2 AnchorReference() const;  // in the parent's local units
  void Relayout();                    // keeps anchoredPosition when the parent's rect changed
  void RelayoutIn(const glm::vec4& parentRect);  // Relayout with the parent's rect known
  glm::vec2 lastAnchorRef_{0.0f};
  bool hasAnchorRef_ = false;
  const Transform* lastParent_ = nullptr;  // a new parent starts a new reference, no shift
};

// The parent's rectangle (x, y, w, h) in the parent's local units, as the layout sees it: the
// screen for a root canvas, the parent's rect() for a screen object, empty otherwise.
glm::vec4 ParentRectOf(const GameObject& obj);

// Base of drawable widgets.
class Graphic : public Component {
 public:
  glm::vec4 color{1.0f};
  bool raycastTarget = true;  // takes presses (blocks the board under it)
  void SetAlpha(float a) { color.a = a; }
  float alpha() const { return color.a; }
  // Multiplies the drawn colour (not `color`): a pressed button darkens its target graphic
  // without fighting colour or alpha tweens.
  float drawTint_ = 1.0f;
  // Draws the graphic at this share of its alpha, for one whose alpha a fade owns (a popup's
  // dimmed background that should let the board show through).
  float drawAlpha = 1.0f;
};

class Image : public Graphic {
 public:
  SpritePtr sprite;  // nullptr draws a plain rectangle of `color`
  enum class Type { Simple, Filled };
  enum class FillMethod { Horizontal, Vertical, Radial360 };
  Type type = Type::Simple;
  FillMethod fillMethod = FillMethod::Horizontal;
  int fillOrigin = 0;          // horizontal: 0 left, 1 right; radial: 0 bottom, 1 right, 2 top, 3 left
  bool fillClockwise = true;
  float fillAmount = 1.0f;     // 0..1
  bool preserveAspect = false;
  float cornerRadius = 0.0f;   // rounded rectangle for sprite-less images, reference units
  bool circle = false;         // drawn as the circle inscribed in its rect (a picture cropped
                               // round, with a soft one-pixel edge)
};

class Text : public Graphic {
 public:
  enum class Align { UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight,
                     LowerLeft, LowerCenter, LowerRight };
  std::string text;
  int fontSize = 48;            // reference units
  Align alignment = Align::MiddleCenter;
  bool bold = false;
  glm::vec4 outlineColor{0.0f, 0.0f, 0.0f, 0.0f};  // alpha 0: no outline
  float outlineWidth = 0.0f;    // reference units
  float lineSpacing = 1.0f;
  bool bestFit = false;         // a text wider than its rectangle is drawn smaller to fit
  Text() { raycastTarget = false; }
  glm::vec2 NaturalSize() const;  // width and height of `text` at fontSize, reference units
  void ResizeToNatural();         // sizeDelta = NaturalSize()

  bool outlined() const { return outlineColor.a > 0.0f && outlineWidth > 0.0f; }
  // The picture drawn for the current settings when a reference unit is `scale` pixels. Only a
  // change of text, size, style or (for outlined texts) colour rasterizes again.
  SpritePtr RenderedSprite(float scale);
  struct RenderCache {
    std::string text;
    int px = -1, outlinePx = 0, lineAlign = 0;
    bool bold = false;
    glm::vec4 fill{1.0f}, outline{0.0f};
    float lineSpacing = 1.0f;
  bool bestFit = false;         // a text wider than its rectangle is drawn smaller to fit
    SpritePtr sprite;
  } cache_;
};

// A pressable widget. A press that starts on it selects it (the event system's current
// selection); releasing over it runs every click handler in the order they were added.
class Button : public Component {
 public:
  bool interactable = true;
  Graphic* targetGraphic = nullptr;  // tinted while pressed (the Image on the same object by default)
  void AddListener(std::function<void()> fn) { onClick.push_back(std::move(fn)); }
  void Click();  // runs the handlers (used by the event system and by scripts)
  std::vector<std::function<void()>> onClick;
  bool pressed = false;
  void Awake() override;
  void Update() override;  // press feedback (scale pulse)
  void OnDisable() override;
  // Press feedback, driven by the event system: scales the object to 0.95 and darkens the
  // target graphic while held; release restores the scale unless a tween took it over.
  void SetPressed(bool on);
  glm::vec3 restScale_{1.0f};
  glm::vec3 pressedScale_{1.0f};
  bool scaledDown_ = false;
  Ref<Graphic> tinted_;
};

// Routes the pointer to widgets. Runs right after input sampling, before updates.
class EventSystem {
 public:
  static EventSystem& current();
  void Process();  // uses GameInput(); selects, presses and clicks buttons
  GameObject* currentSelectedGameObject() const { return selected_.Get(); }
  void SetSelectedGameObject(GameObject* obj) { selected_ = obj ? obj->ref() : ObjRef{}; }
  // The top-most raycast-target widget under a screen point, or nullptr.
  GameObject* Raycast(glm::vec2 screen) const;
  bool IsPointerOverUI(glm::vec2 screen) const { return Raycast(screen) != nullptr; }
  // Finds an active button by its object name (scripts: "btnSetting"); nullptr when none.
  Button* FindButton(const std::string& name) const;
  // The button held down right now (nullptr when none).
  Button* pressedButton() const;
  void Reset();

 private:
  ObjRef selected_;
  ObjRef pressed_;
};

// Creates a screen object with a RectTransform under `parent` (a canvas or another screen
// object). Returns the object; its RectTransform is GetComponent<RectTransform>().
GameObject* CreateUIObject(Scene& scene, const std::string& name, GameObject* parent);

// Lays out every canvas (once per frame, and before hit tests and drawing).
void LayoutAll();

class App;
// Plugs the screen layer into the app's frame loop: after input sampling, lay out every canvas
// and let the event system route the pointer. Headless runs and tests use it too.
void InstallScreenLayer(App& app);

// Tweens of widgets; the key is the widget, so tween::Kill(&image) stops them.
namespace tween {
Tween& Alpha(Graphic& g, float to, float duration);
Tween& Fill(Image& img, float to, float duration);
}  // namespace tween

}  // namespace eng
