// Building blocks of screens built in code.
#include "engine/gui/widgets.h"

namespace eng::ui {

// Builders for screen objects: Box and Stretch create an object and place its RectTransform, then
// AddImage or AddText puts a graphic on it, and Outline restyles a text already added.
GameObject* Box(Scene& s, const std::string& name, GameObject* parent, glm::vec2 anchor, glm::vec2 pos,
                glm::vec2 size, glm::vec2 pivot) {
  GameObject* o = CreateUIObject(s, name, parent);
  // With both anchors at one point they span none of the parent, so `size` is the full size
  // whatever the parent's.
  o->GetComponent<RectTransform>()->Set(anchor, anchor, pivot, pos, size);
  return o;
}

GameObject* Stretch(Scene& s, const std::string& name, GameObject* parent) {
  GameObject* o = CreateUIObject(s, name, parent);
  // Zero sizeDelta adds nothing to the anchors' span: under a 1080 x 1920 parent the rectangle is
  // 1080 x 1920.
  o->GetComponent<RectTransform>()->Set({0.0f, 0.0f}, {1.0f, 1.0f}, {0.5f, 0.5f}, {0.0f, 0.0f}, {0.0f, 0.0f});
  return o;
}

Image* AddImage(GameObject* o, glm::vec4 color, float cornerRadius, bool takesPresses, SpritePtr sprite) {
  auto* img = o->AddComponent<Image>();
  img->color = color;
  img->sprite = std::move(sprite);
  img->cornerRadius = cornerRadius;
  img->raycastTarget = takesPresses;
  return img;
}

Text* AddText(GameObject* o, const std::string& text, int fontSize, glm::vec4 color, bool bold, Text::Align align,
              bool bestFit) {
  auto* t = o->AddComponent<Text>();
  t->text = text;
  t->fontSize = fontSize;
  t->color = color;
  t->bold = bold;
  t->alignment = align;
  t->bestFit = bestFit;
  // Lets a press on a label reach the graphic under it.
  t->raycastTarget = false;
  return t;
}

void Outline(Text* t, glm::vec4 color, float width) {
  // Takes effect only when both alpha and width are above 0; see outlined().
  t->outlineColor = color;
  t->outlineWidth = width;
}

}  // namespace eng::ui
