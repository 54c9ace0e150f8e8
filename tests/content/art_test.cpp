// The procedural art: every picture exists with both opaque and clear pixels, colours come out
// in RGBA order with straight alpha, digits are distinct and share one size. With
// DORV_ART_DUMP=<folder> set, every picture is also written there as a PNG for a look.
#include <cairo/cairo.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "content/art.h"

namespace {

using content::Art;

struct Pixel {
  int r, g, b, a;
};
Pixel At(const eng::Sprite& s, int x, int y) {
  const uint8_t* p = &s.rgba[(size_t(y) * size_t(s.width) + size_t(x)) * 4];
  return Pixel{p[0], p[1], p[2], p[3]};
}

TEST(ArtTest, EveryPictureHasOpaqueAndClearPixels) {
  for (int i = 0; i < int(Art::Count); ++i) {
    const Art a = Art(i);
    SCOPED_TRACE(content::ArtName(a));
    eng::SpritePtr s = content::GetArt(a);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->name, content::ArtName(a));
    ASSERT_GE(s->width, 64);
    ASSERT_GE(s->height, 64);
    ASSERT_EQ(s->rgba.size(), size_t(s->width) * size_t(s->height) * 4);
    size_t opaque = 0, clear = 0;
    for (size_t p = 3; p < s->rgba.size(); p += 4) {
      opaque += s->rgba[p] == 255;
      clear += s->rgba[p] == 0;
    }
    const size_t total = size_t(s->width) * size_t(s->height);
    EXPECT_GT(opaque, total / 100);
    EXPECT_GT(clear, 0u);
    EXPECT_EQ(content::GetArt(a), s) << "drawn once and cached";
  }
}

TEST(ArtTest, CountIsNotAPicture) { EXPECT_EQ(content::GetArt(Art::Count), nullptr); }

// The white shapes are tinted by the screens: every visible pixel, anti-aliased edges included,
// must be pure white (premultiplied edges would come out grey).
TEST(ArtTest, WhiteShapesAreWhiteUpToTheirEdges) {
  for (Art a : {Art::Circle, Art::RoundedPanel, Art::LoadingRing}) {
    SCOPED_TRACE(content::ArtName(a));
    const eng::Sprite& s = *content::GetArt(a);
    int partial = 0;
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x) {
        const Pixel p = At(s, x, y);
        if (p.a == 0) continue;
        partial += p.a < 255;
        ASSERT_GE(std::min({p.r, p.g, p.b}), 254) << "at " << x << "," << y << " alpha " << p.a;
      }
    EXPECT_GT(partial, 0) << "edges should be anti-aliased";
  }
}

TEST(ArtTest, ColoursAreInRgbaOrder) {
  const eng::Sprite& heart = *content::GetArt(Art::Heart);
  const Pixel h = At(heart, heart.width / 2, heart.height / 2);
  EXPECT_EQ(h.a, 255);
  EXPECT_GT(h.r, 150);
  EXPECT_LT(h.g, 100);
  EXPECT_LT(h.b, 120);

  const eng::Sprite& avatar = *content::GetArt(Art::Avatar);
  const Pixel sky = At(avatar, avatar.width / 2, 20);  // background above the head
  EXPECT_GT(sky.b, sky.r + 20);

  const eng::Sprite& gold = *content::GetArt(Art::MedalGold);
  const Pixel g = At(gold, gold.width / 2 + 52, 160);  // the disc between the star and the ring
  EXPECT_GT(g.r, g.b + 60);
}

TEST(ArtTest, DigitsShareASizeAndDifferFromEachOther) {
  for (int a = 0; a < 10; ++a) {
    const eng::SpritePtr da = content::DigitArt(a);
    EXPECT_EQ(da, content::GetArt(Art(int(Art::Digit0) + a)));
    for (int b = a + 1; b < 10; ++b) {
      const eng::SpritePtr db = content::DigitArt(b);
      ASSERT_EQ(da->width, db->width);
      ASSERT_EQ(da->height, db->height);
      size_t differing = 0;
      for (size_t p = 3; p < da->rgba.size(); p += 4) differing += da->rgba[p] != db->rgba[p];
      EXPECT_GT(differing, da->rgba.size() / 4 / 50) << a << " vs " << b;
    }
  }
  EXPECT_EQ(content::DigitArt(12), content::DigitArt(9));
  EXPECT_EQ(content::DigitArt(-1), content::DigitArt(0));
}

// Not a check: writes every picture as a PNG when DORV_ART_DUMP names a folder.
TEST(ArtTest, DumpPngs) {
  const char* dir = std::getenv("DORV_ART_DUMP");
  if (!dir || !*dir) GTEST_SKIP() << "set DORV_ART_DUMP=<folder> to write the pictures";
  std::filesystem::create_directories(dir);
  for (int i = 0; i < int(Art::Count); ++i) {
    const eng::Sprite& s = *content::GetArt(Art(i));
    cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, s.width, s.height);
    unsigned char* data = cairo_image_surface_get_data(surf);
    const int stride = cairo_image_surface_get_stride(surf);
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x) {
        const Pixel p = At(s, x, y);
        auto pre = [&](int v) { return uint32_t((v * p.a + 127) / 255); };
        const uint32_t argb = uint32_t(p.a) << 24 | pre(p.r) << 16 | pre(p.g) << 8 | pre(p.b);
        std::memcpy(data + size_t(y) * size_t(stride) + size_t(x) * 4, &argb, 4);
      }
    cairo_surface_mark_dirty(surf);
    const std::string path = std::string(dir) + "/" + s.name + ".png";
    EXPECT_EQ(cairo_surface_write_to_png(surf, path.c_str()), CAIRO_STATUS_SUCCESS) << path;
    cairo_surface_destroy(surf);
  }
}

}  // namespace
