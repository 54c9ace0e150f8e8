#pragma once
// The building blocks every screen built in code uses: a screen object placed under its parent,
// one covering its parent, an image and a text with their look. The game's screens, the ad
// network's views and the social network's dialogs are all built from these.
#include <string>

#include <glm/glm.hpp>

#include "engine/gui/gui.h"

namespace eng::ui {

// A screen object under `parent`, anchored at the point `anchor` of the parent's rectangle (both
// anchors there), with its `pivot` at `pos` from that point and the given size.
GameObject* Box(Scene& s, const std::string& name, GameObject* parent, glm::vec2 anchor, glm::vec2 pos,
                glm::vec2 size, glm::vec2 pivot = {0.5f, 0.5f});
// A screen object covering its parent.
GameObject* Stretch(Scene& s, const std::string& name, GameObject* parent);

// An image of `color` (a rounded rectangle of `cornerRadius` without a sprite) that takes
// presses when `takesPresses` (then nothing under it gets them).
Image* AddImage(GameObject* o, glm::vec4 color, float cornerRadius = 0.0f, bool takesPresses = true,
                SpritePtr sprite = nullptr);
// A text; `bestFit` draws one wider than its rectangle smaller to fit. Texts take no presses.
Text* AddText(GameObject* o, const std::string& text, int fontSize, glm::vec4 color, bool bold = false,
              Text::Align align = Text::Align::MiddleCenter, bool bestFit = false);
// An outline around a text's letters (baked into its picture).
void Outline(Text* t, glm::vec4 color, float width);

}  // namespace eng::ui
