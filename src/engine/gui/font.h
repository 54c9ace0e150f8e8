#pragma once
// Text with the game's TrueType font (Comfortaa from fonts-comfortaa, Bold when asked; a text
// with a glyph Comfortaa lacks is set in DejaVu Sans from fonts-dejavu-core, Chinese, Japanese
// and Korean in Noto Sans CJK, emoji in colour from Noto Color Emoji):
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

// Full control over a rasterized text: colours baked in (an outlined text bakes its fill colour
// so the outline is not tinted with it), alignment of lines within the picture, line spacing.
struct TextStyle {
  float pixelSize = 32.0f;
  bool bold = false;
  glm::vec4 fill{1.0f};               // glyph colour
  glm::vec4 outlineColor{0.0f};
  int outlinePx = 0;                  // 0: no outline
  int lineAlign = 0;                  // -1 left, 0 centre, 1 right
  float lineSpacing = 1.0f;           // multiplies the font's line advance
};
// Size of the picture Render(text, style) makes (the outline included on every side).
glm::vec2 Measure(const std::string& text, const TextStyle& style);
SpritePtr Render(const std::string& text, const TextStyle& style);
// Rasterized texts in the cache (bounded; least recently used ones are dropped first).
size_t CachedCount();
// Faces open now, one per pixel size, outline and family in use: the dozen used last stay open
// (a face closed is opened again by the next text that needs it).
size_t OpenFaceCount();
void ClearCache();

// The font file in use (empty when none was found: texts then measure as 0 and draw nothing,
// with one error line).
const std::string& FontPath(bool bold);
// The face for texts the display face cannot set (empty when not found).
const std::string& FallbackFontPath(bool bold);

// Emoji in colour (Noto Color Emoji, fonts-noto-color-emoji). A text holding them is drawn
// with the emoji in their own colours (only the fill's alpha fades them), so a widget that tints
// white glyphs when drawn must bake its colour into such a text instead: HasColourGlyphs tells
// (from the code points alone; it opens nothing). The colour face is opened the first time a
// text needs it; ColourEmojiLoaded tells whether it has been. SetColourEmoji(false) draws emoji
// in one colour from a symbol face as when the colour face is missing (closing the colour face
// and emptying the cache).
bool HasColourGlyphs(const std::string& text);
bool ColourEmojiLoaded();
void SetColourEmoji(bool on);
const std::string& ColourEmojiPath();  // empty when not installed

}  // namespace eng::font
