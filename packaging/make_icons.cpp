// dorv-make-icons OUTDIR: writes the game's menu icon into OUTDIR/SIZExSIZE/apps/dorv-lane.png
// at the sizes desktops look for in the hicolor theme. The picture is the game's own logo, drawn
// by its procedural art: the whole logo on the start screen's colour from 48 pixels up, and only
// its three cubes below that, where the letters would be a blur.
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "content/art.h"
#include "content/screen.h"

namespace {

// A cairo surface of the sprite (straight alpha in, premultiplied ARGB out).
cairo_surface_t* SpriteSurface(const eng::Sprite& s) {
  cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, s.width, s.height);
  cairo_surface_flush(surf);
  unsigned char* data = cairo_image_surface_get_data(surf);
  const int stride = cairo_image_surface_get_stride(surf);
  for (int y = 0; y < s.height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
    for (int x = 0; x < s.width; ++x) {
      const uint8_t* p = &s.rgba[size_t(y * s.width + x) * 4];
      const unsigned a = p[3];
      const unsigned r = p[0] * a / 255, g = p[1] * a / 255, b = p[2] * a / 255;
      row[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(surf);
  return surf;
}

void RoundedSquare(cairo_t* cr, double size, double radius) {
  const double pi = 3.14159265358979;
  cairo_new_sub_path(cr);
  cairo_arc(cr, size - radius, radius, radius, -pi / 2, 0);
  cairo_arc(cr, size - radius, size - radius, radius, 0, pi / 2);
  cairo_arc(cr, radius, size - radius, radius, pi / 2, pi);
  cairo_arc(cr, radius, radius, radius, pi, 3 * pi / 2);
  cairo_close_path(cr);
}

bool WriteIcon(cairo_surface_t* logo, int size, const std::string& file) {
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(out);
  const bool small = size < 48;
  if (!small) {
    // The start screen's colour as a rounded tile behind the logo.
    const glm::vec4 c = content::kStartCoverColor;
    RoundedSquare(cr, size, size * 0.18);
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
    cairo_fill(cr);
  }
  // The part of the 512 x 512 logo to show: all of it, or the band of its three cubes above
  // the letters, centred.
  const double srcX = small ? 136 : 0, srcW = small ? 240 : 512, srcH = small ? 172 : 512;
  const double margin = small ? 0 : size * 0.06;
  const double scale = (size - 2 * margin) / srcW;
  cairo_translate(cr, margin, (size - srcH * scale) / 2);
  cairo_scale(cr, scale, scale);
  cairo_set_source_surface(cr, logo, -srcX, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
  cairo_rectangle(cr, 0, 0, srcW, srcH);
  cairo_fill(cr);
  cairo_destroy(cr);
  const cairo_status_t st = cairo_surface_write_to_png(out, file.c_str());
  cairo_surface_destroy(out);
  if (st != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "dorv-make-icons: cannot write %s: %s\n", file.c_str(), cairo_status_to_string(st));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: dorv-make-icons OUTDIR\n");
    return 2;
  }
  eng::SpritePtr logo = content::GetArt(content::Art::Logo);
  if (!logo || logo->width != 512 || logo->height != 512) {
    std::fprintf(stderr, "dorv-make-icons: the logo is not a 512 x 512 picture\n");
    return 1;
  }
  cairo_surface_t* surf = SpriteSurface(*logo);
  int rc = 0;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
    const std::string dir = std::string(argv[1]) + "/" + std::to_string(size) + "x" + std::to_string(size) + "/apps";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec || !WriteIcon(surf, size, dir + "/dorv-lane.png")) rc = 1;
  }
  cairo_surface_destroy(surf);
  return rc;
}
