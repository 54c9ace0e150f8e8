// Account pictures drawn with cairo.
#include "backend/picture.h"

#include <cairo.h>

#include <algorithm>
#include <vector>

namespace sdk::backend {
namespace {
// The bytes of the first UTF-8 character of `s` from `i`.
std::string CharAt(const std::string& s, size_t i) {
  unsigned char c = s[i];
  size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
  return s.substr(i, std::min(n, s.size() - i));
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
      if (ch.size() == 1) ch[0] = char(std::toupper(static_cast<unsigned char>(ch[0])));
      out += ch;
      ++count;
    }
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
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, std::min(width, height) * 0.42);
  cairo_text_extents_t ext;
  cairo_text_extents(cr, text.c_str(), &ext);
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
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  cairo_surface_destroy(surface);
  return png;
}

}  // namespace sdk::backend
