// Account pictures drawn with cairo.
#include "backend/picture.h"

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace sdk::backend {
namespace {
// The bytes of the first UTF-8 character of `s` from `i`.
std::string CharAt(const std::string& s, size_t i) {
  unsigned char c = s[i];
  // The top bits of the first byte give the length: 0xC3 >> 5 is 6, so two bytes; 0xE4 >> 4 is 14,
  // so three.
  size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
  // A character cut off at the end of the text yields just the bytes left, at least one while `i`
  // is inside it, so the callers' loops always advance.
  return s.substr(i, std::min(n, s.size() - i));
}

uint32_t CodePoint(const std::string& ch) {
  const auto b = static_cast<unsigned char>(ch[0]);
  // Masks off the length bits, then takes six bits from each further byte: C3 A9 gives 3, then 3
  // << 6 | 0x29 = 0xE9. `ch` must not be empty.
  uint32_t cp = ch.size() == 1 ? b : ch.size() == 2 ? (b & 0x1F) : ch.size() == 3 ? (b & 0x0F) : (b & 0x07);
  for (size_t k = 1; k < ch.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(ch[k]) & 0x3F);
  return cp;
}

// The face the initials are drawn in (cairo's simple text draws every glyph from one face):
// Noto Sans CJK for Chinese, Japanese and Korean, Symbola for emoji and other symbols, DejaVu
// Sans for the rest; fontconfig finds each by its family name.
const char* FaceFor(const std::string& text) {
  bool symbol = false;
  for (size_t i = 0; i < text.size();) {
    std::string ch = CharAt(text, i);
    i += ch.size();
    const uint32_t cp = CodePoint(ch);
    if ((cp >= 0x1100 && cp <= 0x11FF) || (cp >= 0x2E80 && cp <= 0x9FFF) || (cp >= 0xAC00 && cp <= 0xD7FF) ||
        (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFF00 && cp <= 0xFFEF) || (cp >= 0x20000 && cp <= 0x3FFFF))
      return "Noto Sans CJK SC";
    // Remembered rather than returned, because a CJK character later in the text still decides the
    // face.
    if ((cp >= 0x2190 && cp <= 0x2BFF) || (cp >= 0x1F000 && cp <= 0x1FAFF)) symbol = true;
  }
  return symbol ? "Symbola" : "DejaVu Sans";
}
}  // namespace

std::string Initials(const std::string& name) {
  std::string out;
  bool atWordStart = true;
  int count = 0;
  for (size_t i = 0; i < name.size() && count < 2;) {
    std::string ch = CharAt(name, i);
    bool space = ch == " " || ch == "\t" || ch == "-" || ch == "_" || ch == ".";
    if (!space && atWordStart) {
      // Longer characters stay as they are: toupper works on one byte and could corrupt a
      // sequence.
      if (ch.size() == 1) ch[0] = char(std::toupper(static_cast<unsigned char>(ch[0])));
      out += ch;
      ++count;
    }
    // A run of separators starts just one word: "anna--maria lee" gives "AM".
    atWordStart = space;
    i += ch.size();
  }
  return out.empty() ? "?" : out;
}

std::string MakeAccountPicture(const std::string& name, uint32_t rgb, int width, int height) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return {};
  }
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, ((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0);
  cairo_paint(cr);
  std::string text = Initials(name);
  cairo_select_font_face(cr, FaceFor(text), CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, std::min(width, height) * 0.42);
  cairo_text_extents_t ext;
  cairo_text_extents(cr, text.c_str(), &ext);
  // Centres the inked box, not the pen origin, which the bearings offset from it: with width 100,
  // ext.width 40 and x_bearing 2 the pen starts at 28 and the ink spans 30 to 70.
  cairo_move_to(cr, width / 2.0 - (ext.width / 2.0 + ext.x_bearing),
                height / 2.0 - (ext.height / 2.0 + ext.y_bearing));
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_show_text(cr, text.c_str());
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  std::string png;
  cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char* data, unsigned int length) {
        // Cairo delivers the PNG in pieces, so each one is appended to `png`, passed in as the
        // closure.
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  cairo_surface_destroy(surface);
  return png;
}

}  // namespace sdk::backend
