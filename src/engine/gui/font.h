#pragma once
// Text with the game's TrueType font (DejaVu Sans from fonts-dejavu-core, Bold when asked):
// measuring and rasterizing into sprites. Works without a display. Rasterized texts are cached
// by their arguments, so a cube label or a score is rendered once per value.
#include <string>

#include <glm/glm.hpp>

#include "engine/gui/sprite.h"

namespace eng::font {

// Width and height in pixels of `text` set at `pixelSize` (one line per '\n').
glm::vec2 Measure(const std::string& text, float pixelSize, bool bold);

// White glyphs on transparent (tinted by the vertex colour when drawn), with an optional
// outline of `outlinePx` pixels in `outlineColor`. Multi-line texts are centred per line.
SpritePtr Render(const std::string& text, int pixelSize, bool bold,
                 glm::vec4 outlineColor = glm::vec4(0.0f), int outlinePx = 0);

// The font file in use (empty when none was found: texts then measure as 0 and draw nothing,
// with one error line).
const std::string& FontPath(bool bold);

}  // namespace eng::font
