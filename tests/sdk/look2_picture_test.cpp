// Account pictures: initials in Chinese, Japanese, Korean and emoji draw their own glyphs, not
// the missing-glyph box every unknown character shares.
#include <dlfcn.h>

#include <string>
#include <utility>

#include <cairo/cairo.h>
#include <gtest/gtest.h>

#include "backend/picture.h"

namespace {

// White pixels (the initials) in the picture's PNG.
int WhitePixels(const std::string& png) {
  std::pair<const std::string*, size_t> src{&png, 0};
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* data, unsigned int length) {
        auto* p = static_cast<std::pair<const std::string*, size_t>*>(closure);
        if (p->second + length > p->first->size()) return CAIRO_STATUS_READ_ERROR;
        p->first->copy(reinterpret_cast<char*>(data), length, p->second);
        p->second += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &src);
  int n = 0;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* d = cairo_image_surface_get_data(s);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const unsigned char* px = d + y * stride + x * 4;
        n += px[0] > 200 && px[1] > 200 && px[2] > 200;
      }
  }
  cairo_surface_destroy(s);
  return n;
}

TEST(AccountPicture, InitialsInEveryScriptDrawTheirOwnGlyphs) {
  const uint32_t blue = 0x3060C0;
  const std::string box = sdk::backend::MakeAccountPicture("\U000F0001", blue, 128, 128);  // in no face
  for (const auto& [a, b] : {std::pair<const char*, const char*>{"\u738B\u5C0F\u660E", "\u56FD\u5B50"},  // Chinese
                             std::pair<const char*, const char*>{"\u3042\u304A\u3044", "\u30AB\u30A4"},  // Japanese
                             std::pair<const char*, const char*>{"\uD55C\uAE00", "\uAE40\uBBFC"},        // Korean
                             std::pair<const char*, const char*>{"\U0001F600 Ann", "\U0001F389 Ann"}}) {  // emoji
    const std::string pa = sdk::backend::MakeAccountPicture(a, blue, 128, 128);
    const std::string pb = sdk::backend::MakeAccountPicture(b, blue, 128, 128);
    EXPECT_GT(WhitePixels(pa), 60) << a;
    EXPECT_NE(pa, pb) << a << " and " << b << " drew the same initials";
    EXPECT_NE(pa, box) << a << " drew the missing-glyph box";
  }
  // cairo's font caches and fontconfig's configuration, so the leak checker sees them freed
  // (fontconfig comes with cairo; its FcFini is looked up rather than linked).
  cairo_debug_reset_static_data();
  if (auto* fini = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "FcFini"))) fini();
}

}  // namespace
