// Layout building blocks of the game screen.
#include "content/popup_kit.h"

#include "content/art.h"
#include "engine/gui/widgets.h"
#include "ui/AnimationFade.h"
#include "ui/AnimationScale.h"
#include "ui/PopupController.h"

namespace content::kit {

// Scales red, green and blue and leaves alpha alone, so a translucent colour keeps its opacity.
// Nothing is clamped: a factor above 1 brightens and can push a channel past 1.
glm::vec4 Darker(glm::vec4 c, float f) { return {c.r * f, c.g * f, c.b * f, c.a}; }

// The engine's building blocks; the game's texts are bold unless asked and never shrink to fit.
eng::GameObject* Rect(eng::Scene& s, const std::string& name, eng::GameObject* parent, glm::vec2 pos,
                      glm::vec2 size, glm::vec2 anchor) {
  // Box takes the anchor before the position and size. All three are glm::vec2, so a swapped order
  // would still compile.
  return eng::ui::Box(s, name, parent, anchor, pos, size);
}

eng::GameObject* Stretch(eng::Scene& s, const std::string& name, eng::GameObject* parent) {
  return eng::ui::Stretch(s, name, parent);
}

eng::Image* AddImage(eng::GameObject* obj, glm::vec4 color, eng::SpritePtr sprite, float cornerRadius) {
  // Every image made here starts out taking presses; callers clear raycastTarget on decoration
  // such as icons and shadows.
  return eng::ui::AddImage(obj, color, cornerRadius, /*takesPresses=*/true, std::move(sprite));
}

eng::Text* AddText(eng::GameObject* obj, const std::string& text, int fontSize, glm::vec4 color, bool bold,
                   eng::Text::Align align) {
  return eng::ui::AddText(obj, text, fontSize, color, bold, align);
}

void Outline(eng::Text* t, glm::vec4 color, float width) { eng::ui::Outline(t, color, width); }

ButtonParts TextButton(eng::Scene& s, const std::string& name, eng::GameObject* parent, glm::vec2 pos,
                       glm::vec2 size, glm::vec4 color, const std::string& label, eng::SpritePtr icon) {
  ButtonParts b;
  b.obj = Rect(s, name, parent, pos, size);
  b.image = AddImage(b.obj, color, GetArt(Art::Button));
  b.button = b.obj->AddComponent<eng::Button>();
  b.button->targetGraphic = b.image;
  // The art's darker lip takes the bottom twelfth; the label sits on the face above it.
  const float lip = size.y / 12.0f;
  float textX = 0.0f;
  if (icon) {
    const float iconSize = size.y * 0.62f;
    // Puts the icon's left edge 36 units inside the button's: at 500 x 120 the icon is 74.4 wide
    // and centred at x = -176.8, so it starts at -214 against the button's -250.
    eng::GameObject* io = Rect(s, "Icon", b.obj, {-size.x * 0.5f + iconSize * 0.5f + 36.0f, lip * 0.5f},
                               {iconSize, iconSize});
    b.icon = AddImage(io, kWhite, std::move(icon));
    b.icon->raycastTarget = false;
    b.icon->preserveAspect = true;
    textX = iconSize * 0.4f;
  }
  // Raising the centre by half the lip while cutting the height by a whole lip keeps the label off
  // the lip: for a height of 120 the lip is 10, the label 110 high and 5 up.
  eng::GameObject* lo = Rect(s, "Label", b.obj, {textX, lip * 0.5f}, {size.x - 40.0f, size.y - lip});
  b.label = AddText(lo, label, int(size.y * 0.38f), kWhite, true);
  Outline(b.label, Darker(color, 0.55f), 4.0f);
  return b;
}

ButtonParts VideoButton(eng::Scene& s, const std::string& name, eng::GameObject* parent, glm::vec2 pos,
                        glm::vec2 size, glm::vec4 color, const std::string& label) {
  return TextButton(s, name, parent, pos, size, color, label, GetArt(Art::Video));
}

ButtonParts SecondaryButton(eng::Scene& s, const std::string& name, eng::GameObject* parent, glm::vec2 pos,
                            glm::vec2 size, const std::string& label) {
  // The caller passes the full offer size and the shrinking happens here: 500 x 120 becomes 400 x
  // 88.8, and the font follows the reduced height (33 instead of 45).
  ButtonParts b = TextButton(s, name, parent, pos, {size.x * 0.8f, size.y * 0.74f}, kPanelTint, label);
  b.label->color = kInkSoft;
  // TextButton has already outlined the label in a darkened button colour, so both the outline's
  // colour and width are cleared.
  b.label->outlineColor = glm::vec4(0.0f);
  b.label->outlineWidth = 0.0f;
  return b;
}

ButtonParts RoundButton(eng::Scene& s, const std::string& name, eng::GameObject* parent, glm::vec2 pos,
                        float diameter, glm::vec4 color, eng::SpritePtr icon, float iconScale, glm::vec2 anchor) {
  ButtonParts b;
  b.obj = Rect(s, name, parent, pos, {diameter, diameter}, anchor);
  b.image = AddImage(b.obj, color, GetArt(Art::Circle));
  b.button = b.obj->AddComponent<eng::Button>();
  b.button->targetGraphic = b.image;
  // The anchor applies to the button's body only; the icon stays at the default centre of that
  // body.
  eng::GameObject* io = Rect(s, "Icon", b.obj, {0.0f, 0.0f}, glm::vec2(diameter * iconScale));
  b.icon = AddImage(io, kWhite, std::move(icon));
  b.icon->raycastTarget = false;
  b.icon->preserveAspect = true;
  return b;
}

PopupFrame MakePopupFrame(eng::Scene& s, const std::string& name, glm::vec2 panelSize, const std::string& title,
                          bool withBackgroundFade) {
  PopupFrame f;
  f.root = eng::ui::Stretch(s, name, nullptr);
  f.controller = f.root->AddComponent<PopupController>();
  if (withBackgroundFade) {
    // The dimmed background takes every press that misses the panel.
    AddImage(f.root, kDim);
    // Without the fade the root gets neither the dim image nor this animation, and bgAnimation is
    // left as the controller initialised it.
    f.controller->bgAnimation = f.root->AddComponent<AnimationFade>();
  }
  f.panel = Rect(s, "Panel", f.root, {0.0f, 0.0f}, panelSize);
  // A soft shadow under the panel, then the panel itself.
  eng::GameObject* shadow = Rect(s, "Shadow", f.panel, {0.0f, -14.0f}, panelSize);
  AddImage(shadow, {0.0f, 0.0f, 0.0f, 0.28f}, nullptr, 64.0f)->raycastTarget = false;
  eng::GameObject* face = Stretch(s, "Face", f.panel);
  AddImage(face, kPanel, nullptr, 64.0f);
  // The animation sits on the panel, so shadow, face, title and whatever callers add under it
  // scale together while the dim keeps its size.
  f.controller->contentAnimation = f.panel->AddComponent<AnimationScale>();
  // An empty title creates no object and leaves f.title null, so callers must not use it then.
  if (!title.empty()) {
    eng::GameObject* to = Rect(s, "Title", f.panel, {0.0f, panelSize.y * 0.5f - 110.0f}, {panelSize.x - 80.0f, 120.0f});
    f.title = AddText(to, title, 76, kInk, true);
  }
  f.root->SetActive(false);
  return f;
}

}  // namespace content::kit
