// Texts: measuring, rasterizing with and without outline, and how a Text widget draws.
#include <algorithm>
#include <filesystem>
#include <string>

#include "engine/gui/font.h"
#include "gui_fixture.h"

namespace guitest {
namespace {

// Measures and rasterizes text through the font functions alone, then through a Text widget drawn
// into a draw list. Pictures are judged by counting pixels by alpha and colour, so no stored
// reference image is needed. Sprite pointers are compared to tell a cached picture from one
// rasterized anew. The widget tests share one 600 x 200 object built in SetUp, which the screen
// shows at half scale. Without an installed font the tests are skipped, not failed.
bool HasFont() { return !eng::font::FontPath(false).empty(); }

// Counts pixels whose alpha is at least `minAlpha` and, when `rgb` is given, whose colour is
// within 40 levels of it.
bool Coloured(const uint8_t* p) {
  return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 60;
}

// Counts opaque pixels of a clear colour.
int ColouredPixels(const eng::Sprite& s) {
  int n = 0;
  for (size_t i = 0; i + 3 < s.rgba.size(); i += 4)
    if (s.rgba[i + 3] >= 128 && Coloured(&s.rgba[i])) ++n;
  return n;
}

// Counts pixels whose alpha is at least `minAlpha` and, when `rgb` is given, whose colour is
// within 40 levels of it.
int CountPixels(const eng::Sprite& s, int minAlpha, const glm::ivec3* rgb = nullptr) {
  int n = 0;
  // The bound i + 3 < size keeps the alpha read inside the buffer, and an empty buffer gives 0
  // with no unsigned underflow.
  for (size_t i = 0; i + 3 < s.rgba.size(); i += 4) {
    if (s.rgba[i + 3] < minAlpha) continue;
    // Channels are compared one by one, so for a wanted 255 the levels 215 to 255 count as a
    // match.
    if (rgb && (std::abs(s.rgba[i] - rgb->r) > 40 || std::abs(s.rgba[i + 1] - rgb->g) > 40 ||
                std::abs(s.rgba[i + 2] - rgb->b) > 40))
      continue;
    ++n;
  }
  return n;
}

TEST(Font, TheDisplayFaceIsRoundedAndAGlyphItLacksComesFromTheFallback) {
  if (!HasFont()) GTEST_SKIP() << "no font installed";
  if (eng::font::FontPath(true).find("Comfortaa") == std::string::npos || eng::font::FallbackFontPath(true).empty())
    GTEST_SKIP() << "Comfortaa or DejaVu Sans is not installed";
  // U+2192 (a right arrow) is not in Comfortaa: the text is set in DejaVu Sans, whose arrow is
  // far wider than it is tall, where a missing-glyph box would be taller than wide.
  eng::font::TextStyle st;
  st.pixelSize = 64.0f;
  st.bold = true;
  eng::SpritePtr check = eng::font::Render("\u2192", st);
  ASSERT_NE(check, nullptr);
  // The box starts inside out, so a picture without one opaque pixel leaves maxX at -1, which the
  // assert after the loop catches.
  int minX = check->width, maxX = -1, minY = check->height, maxY = -1;
  for (int y = 0; y < check->height; ++y)
    for (int x = 0; x < check->width; ++x)
      if (check->rgba[size_t(y * check->width + x) * 4 + 3] > 128) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
      }
  ASSERT_GE(maxX, 0) << "the glyph drew nothing";
  EXPECT_GT(maxX - minX, 2 * (maxY - minY));
}

// A name in Chinese, Japanese or Korean is set in Noto Sans CJK: two different characters draw
// two different pictures, where a face without them would draw the same missing-glyph box.
TEST(Font, NamesInCjkScriptsFallBackToNotoSansCjk) {
  if (!HasFont()) GTEST_SKIP() << "no font installed";
  if (!std::filesystem::exists("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"))
    GTEST_SKIP() << "fonts-noto-cjk is not installed";
  eng::font::TextStyle st;
  st.pixelSize = 48.0f;
  st.bold = true;
  for (const auto& [a, b] : {std::pair<const char*, const char*>{"\u738B", "\u56FD"},      // Chinese
                             std::pair<const char*, const char*>{"\u3042", "\u30AB"},      // Japanese kana
                             std::pair<const char*, const char*>{"\uD55C", "\uAE00"}}) {  // Korean
    eng::SpritePtr pa = eng::font::Render(a, st), pb = eng::font::Render(b, st);
    ASSERT_NE(pa, nullptr);
    ASSERT_NE(pb, nullptr);
    EXPECT_GT(CountPixels(*pa, 128), 20) << a;
    EXPECT_NE(pa->rgba, pb->rgba) << a << " and " << b << " drew the same picture";
  }
}

// Without the colour face, emoji, alone or inside a Latin or CJK name, are set in Symbola: each
// emoji draws its own picture, and none draws what a code point no face has draws (the
// missing-glyph box).
TEST(Font, EmojiNamesFallBackToASymbolFace) {
  if (!HasFont()) GTEST_SKIP() << "no font installed";
  if (!std::filesystem::exists("/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf"))
    GTEST_SKIP() << "fonts-symbola is not installed";
  eng::font::SetColourEmoji(false);
  struct ColourBack {
    ~ColourBack() { eng::font::SetColourEmoji(true); }
  } back;
  eng::font::TextStyle st;
  st.pixelSize = 48.0f;
  st.bold = true;
  eng::SpritePtr box = eng::font::Render("\U000F0001", st);  // private use: in no face
  ASSERT_NE(box, nullptr);
  for (const auto& [a, b] : {std::pair<const char*, const char*>{"\U0001F600", "\U0001F389"},       // faces, party
                             std::pair<const char*, const char*>{"Ann\U0001F600", "Ann\U0001F389"},  // in a name
                             std::pair<const char*, const char*>{"\u738B\U0001F600", "\u738B\U0001F389"},  // after CJK
                             std::pair<const char*, const char*>{"\u2764\uFE0F", "\u2B50"}}) {      // heart, star
    eng::SpritePtr pa = eng::font::Render(a, st), pb = eng::font::Render(b, st);
    ASSERT_NE(pa, nullptr);
    ASSERT_NE(pb, nullptr);
    EXPECT_GT(CountPixels(*pa, 128), 20) << a;
    EXPECT_NE(pa->rgba, pb->rgba) << a << " and " << b << " drew the same picture";
  }
  // The emoji alone is not the box, nor is it after a Chinese character: a name with the
  // box in its place draws another picture.
  eng::SpritePtr smile = eng::font::Render("\U0001F600", st);
  EXPECT_NE(smile->rgba, box->rgba);
  eng::SpritePtr mixed = eng::font::Render("\u738B\U0001F600", st);
  eng::SpritePtr mixedBox = eng::font::Render("\u738B\U000F0001", st);
  ASSERT_NE(mixed, nullptr);
  ASSERT_NE(mixedBox, nullptr);
  EXPECT_NE(mixed->rgba, mixedBox->rgba);
  EXPECT_EQ(ColouredPixels(*smile), 0) << "Symbola's emoji take the text's colour";
}

bool HasColourFace() { return HasFont() && !eng::font::ColourEmojiPath().empty(); }

// The box of a picture's pixels in columns [x0, x1) with alpha of at least 128 (and, when
// `coloured`, of a clear colour: not grey, white or black).
struct PixelBox {
  int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;  // inclusive
  bool empty() const { return x1 < 0; }
  float midY() const { return 0.5f * float(y0 + y1); }
};
PixelBox BoxOf(const eng::Sprite& s, int cx0, int cx1, bool coloured) {
  PixelBox b;
  for (int y = 0; y < s.height; ++y)
    for (int x = std::max(0, cx0); x < std::min(s.width, cx1); ++x) {
      const uint8_t* p = &s.rgba[size_t(y * s.width + x) * 4];
      if (p[3] < 128 || (coloured && !Coloured(p))) continue;
      b.x0 = std::min(b.x0, x);
      b.x1 = std::max(b.x1, x);
      b.y0 = std::min(b.y0, y);
      b.y1 = std::max(b.y1, y);
    }
  return b;
}

// Emoji draw in their own colours, scaled to the text: each of these is one picture of about
// an em (a flag's two letters, a rainbow flag joined with U+200D and a skin tone are shaped
// into one; a heart that a text face has as a letter is an emoji when U+FE0F asks for it),
// whatever the text's fill colour, with or without an outline.
TEST(ColourEmoji, EmojiDrawInTheirOwnColoursAtTheTextsSize) {
  if (!HasColourFace()) GTEST_SKIP() << "fonts-noto-color-emoji is not installed";
  eng::font::TextStyle st;
  st.pixelSize = 48.0f;
  st.bold = true;
  eng::SpritePtr latin = eng::font::Render("Ann", st);
  ASSERT_NE(latin, nullptr);
  EXPECT_EQ(ColouredPixels(*latin), 0);
  eng::SpritePtr smile = eng::font::Render("\U0001F600", st);
  ASSERT_NE(smile, nullptr);
  const PixelBox one = BoxOf(*smile, 0, smile->width, true);
  ASSERT_FALSE(one.empty()) << "the emoji drew no colour";
  EXPECT_GE(one.y1 - one.y0 + 1, 36) << "an emoji is about an em tall";
  EXPECT_LE(one.y1 - one.y0 + 1, smile->height);
  struct Case {
    const char* text;
    bool emojiOnly;  // the whole picture is the one emoji
  };
  for (const auto& [t, emojiOnly] : {Case{"\U0001F600", true}, Case{"Ann\U0001F600", false},
                                     Case{"\u738B\U0001F600", false}, Case{"\U0001F1EB\U0001F1F7", true},
                                     Case{"\U0001F3F3\uFE0F\u200D\U0001F308", true},
                                     Case{"\U0001F44D\U0001F3FD", true}, Case{"\u2764\uFE0F", true}}) {
    for (int outline : {0, 3}) {
      st.outlinePx = outline;
      st.outlineColor = outline ? glm::vec4(0.1f, 0.1f, 0.1f, 1.0f) : glm::vec4(0.0f);
      eng::SpritePtr s = eng::font::Render(t, st);
      ASSERT_NE(s, nullptr) << t;
      EXPECT_GT(ColouredPixels(*s), 400) << t << " outline " << outline;
      // The emoji itself: one picture as wide as the smiley's.
      if (emojiOnly) {
        const PixelBox b = BoxOf(*s, 0, s->width, true);
        EXPECT_NEAR(float(b.x1 - b.x0), float(one.x1 - one.x0), 0.2f * float(one.x1 - one.x0)) << t;
      }
    }
  }
  st.outlinePx = 0;
  st.outlineColor = glm::vec4(0.0f);
  // Half the size, half the picture.
  st.pixelSize = 24.0f;
  eng::SpritePtr small = eng::font::Render("\U0001F600", st);
  ASSERT_NE(small, nullptr);
  const PixelBox half = BoxOf(*small, 0, small->width, true);
  ASSERT_FALSE(half.empty());
  EXPECT_NEAR(float(half.y1 - half.y0 + 1), 0.5f * float(one.y1 - one.y0 + 1), 3.0f);
  EXPECT_NEAR(eng::font::Measure("\U0001F600", st).x, float(small->width), 0.5f) << "measure and picture agree";
}

// A name of Chinese (or Latin) letters and emoji: the letters sit where they sit alone, and
// the emoji on the same baseline (its middle at the letters' middle).
TEST(ColourEmoji, LettersAndEmojiOfANameShareOneBaseline) {
  if (!HasColourFace()) GTEST_SKIP() << "fonts-noto-color-emoji is not installed";
  if (!std::filesystem::exists("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"))
    GTEST_SKIP() << "fonts-noto-cjk is not installed";
  eng::font::TextStyle st;
  st.pixelSize = 48.0f;
  st.bold = true;
  for (const auto& [letters, name] : {std::pair<const char*, const char*>{"\u738B\u56FD", "\u738B\u56FD\U0001F600"},
                                      std::pair<const char*, const char*>{"ANN", "ANN\U0001F600"}}) {
    eng::SpritePtr alone = eng::font::Render(letters, st), mixed = eng::font::Render(name, st);
    ASSERT_NE(alone, nullptr);
    ASSERT_NE(mixed, nullptr);
    const PixelBox a = BoxOf(*alone, 0, alone->width, false);
    const PixelBox m = BoxOf(*mixed, 0, alone->width, false);
    const PixelBox e = BoxOf(*mixed, alone->width, mixed->width, true);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(e.empty()) << name << ": no coloured emoji after the letters";
    EXPECT_EQ(mixed->height, alone->height) << name;
    EXPECT_EQ(m.y0, a.y0) << name << ": the letters moved";
    EXPECT_EQ(m.y1, a.y1) << name;
    EXPECT_NEAR(e.midY(), a.midY(), 0.12f * 48.0f) << name << ": the emoji is off the letters' line";
    EXPECT_GE(e.y1, a.y1 - 2) << name << ": the emoji ends above the baseline";
  }
}

// The colour face costs memory only once a text with emoji is drawn or measured: Latin, CJK
// and arrow texts, and asking whether a text has emoji, open nothing.
TEST(ColourEmoji, TheColourFaceOpensOnlyForATextWithEmoji) {
  if (!HasColourFace()) GTEST_SKIP() << "fonts-noto-color-emoji is not installed";
  eng::font::SetColourEmoji(false);  // closed, as at start-up
  eng::font::SetColourEmoji(true);
  ASSERT_FALSE(eng::font::ColourEmojiLoaded());
  for (const char* t : {"Score 120", "Ann Lee", "\u738B\u56FD", "\uD55C\uAE00", "\u2192", "Caf\u00E9"}) {
    eng::font::Render(t, 40, true);
    eng::font::Measure(t, 40, false);
    EXPECT_FALSE(eng::font::HasColourGlyphs(t)) << t;
  }
  EXPECT_TRUE(eng::font::HasColourGlyphs("Ann\U0001F600"));
  EXPECT_TRUE(eng::font::HasColourGlyphs("\u2764\uFE0F"));
  EXPECT_FALSE(eng::font::ColourEmojiLoaded()) << "opened for a text without emoji";
  eng::font::Measure("Ann\U0001F600", 40, false);
  EXPECT_TRUE(eng::font::ColourEmojiLoaded());
  eng::font::SetColourEmoji(false);
  EXPECT_FALSE(eng::font::ColourEmojiLoaded()) << "turned off, the face is given back";
  eng::font::SetColourEmoji(true);
}

TEST(Font, MeasureGrowsWithLengthSizeAndLines) {
  if (!HasFont()) GTEST_SKIP() << "DejaVu Sans is not installed";
  glm::vec2 short48 = eng::font::Measure("12", 48, false);
  glm::vec2 long48 = eng::font::Measure("123456", 48, false);
  glm::vec2 short96 = eng::font::Measure("12", 96, false);
  glm::vec2 twoLines = eng::font::Measure("12\n123456", 48, false);
  EXPECT_GT(short48.x, 0.0f);
  // Six digits against two should be about three times as wide; 2.5 leaves room for uneven
  // advances.
  EXPECT_GT(long48.x, 2.5f * short48.x);
  EXPECT_FLOAT_EQ(long48.y, short48.y);
  EXPECT_NEAR(short96.x, 2.0f * short48.x, 0.1f * short48.x);
  EXPECT_NEAR(short96.y, 2.0f * short48.y, 0.1f * short48.y);
  // The width of several lines is that of the widest one, here "123456", not a sum.
  EXPECT_FLOAT_EQ(twoLines.x, long48.x);
  EXPECT_GT(twoLines.y, 1.8f * short48.y);
  EXPECT_GE(eng::font::Measure("12", 48, true).x, short48.x);
  EXPECT_EQ(eng::font::Measure("", 48, false).x, 0.0f);
}

TEST(Font, RenderMakesOpaqueWhiteGlyphsOfTheMeasuredSize) {
  if (!HasFont()) GTEST_SKIP() << "DejaVu Sans is not installed";
  eng::SpritePtr s = eng::font::Render("Score 120", 40, true);
  ASSERT_NE(s, nullptr);
  glm::vec2 m = eng::font::Measure("Score 120", 40, true);
  EXPECT_EQ(s->width, int(m.x));
  EXPECT_EQ(s->height, int(m.y));
  ASSERT_EQ(s->rgba.size(), size_t(s->width * s->height * 4));
  const glm::ivec3 white(255, 255, 255);
  EXPECT_GT(CountPixels(*s, 255, &white), 50);
  // The count from alpha 1 up includes the half-covered edge pixels, so it must exceed the count
  // of fully opaque ones.
  EXPECT_GT(CountPixels(*s, 1), CountPixels(*s, 255)) << "edges are antialiased";
  EXPECT_LT(CountPixels(*s, 1), s->width * s->height) << "background stays transparent";
  EXPECT_EQ(eng::font::Render("Score 120", 40, true), s) << "the same text comes from the cache";
  EXPECT_EQ(eng::font::Render("", 40, true), nullptr);
}

TEST(Font, OutlineSurroundsTheBakedFillColour) {
  if (!HasFont()) GTEST_SKIP() << "DejaVu Sans is not installed";
  eng::font::TextStyle st;
  st.pixelSize = 48;
  st.bold = true;
  st.fill = {1.0f, 0.85f, 0.1f, 1.0f};
  st.outlineColor = {0.3f, 0.1f, 0.4f, 1.0f};
  st.outlinePx = 4;
  eng::SpritePtr s = eng::font::Render("88", st);
  ASSERT_NE(s, nullptr);
  eng::SpritePtr plain = eng::font::Render("88", 48, true);
  // The 4 px outline is added on both sides, so each dimension grows by 2 x 4 = 8.
  EXPECT_EQ(s->width, plain->width + 8);
  EXPECT_EQ(s->height, plain->height + 8);
  // The style's colours as bytes: 0.85 x 255 = 216.75 gives 217, 0.1 gives 26, 0.3 gives 77 and
  // 0.4 gives 102.
  const glm::ivec3 fill(255, 217, 26), outline(77, 26, 102);
  EXPECT_GT(CountPixels(*s, 250, &fill), 100);
  EXPECT_GT(CountPixels(*s, 250, &outline), 100);
  EXPECT_GT(CountPixels(*s, 1), CountPixels(*plain, 1)) << "the outline covers more pixels";
}

TEST(Font, CacheStaysBoundedAsAScoreKeepsChanging) {
  if (!HasFont()) GTEST_SKIP() << "DejaVu Sans is not installed";
  // Starting from an empty cache keeps the counts below independent of the tests that ran before.
  eng::font::ClearCache();
  eng::SpritePtr first = eng::font::Render("0", 12, false);
  // With "0" this makes 1101 different texts, far more than the 256 pictures the cache may keep.
  for (int score = 1; score <= 1100; ++score) eng::font::Render(std::to_string(score), 12, false);
  EXPECT_LE(eng::font::CachedCount(), 256u);
  EXPECT_GT(eng::font::CachedCount(), 200u);
  ASSERT_NE(first, nullptr);
  EXPECT_GT(first->width, 0) << "a dropped picture stays usable where it is still shown";
  // `first` still holds the old picture, so its address cannot be reused and a different pointer
  // proves a new rendering.
  EXPECT_NE(eng::font::Render("0", 12, false), first) << "the oldest one was dropped";
  EXPECT_EQ(eng::font::Render("1100", 12, false), eng::font::Render("1100", 12, false));
}

// Texts at thirty sizes (pop-ins, popups, rows) leave only the faces used last open, and a text
// whose face was closed draws the same picture when its face opens again.
TEST(Font, OnlyTheFacesUsedLastStayOpen) {
  if (!HasFont()) GTEST_SKIP() << "DejaVu Sans is not installed";
  eng::font::ClearCache();
  eng::SpritePtr before = eng::font::Render("Best 1,234", 20, true);
  ASSERT_NE(before, nullptr);
  const std::vector<uint8_t> first = before->rgba;
  for (int px = 21; px <= 50; ++px) {
    eng::font::TextStyle st;
    st.pixelSize = float(px);
    st.outlineColor = {0, 0, 0, 1};
    st.outlinePx = px % 3;
    eng::font::Render("+" + std::to_string(px), st);
    EXPECT_LE(eng::font::OpenFaceCount(), 14u) << "at " << px << " px";
  }
  EXPECT_LE(eng::font::OpenFaceCount(), 14u);
  eng::font::ClearCache();
  eng::SpritePtr again = eng::font::Render("Best 1,234", 20, true);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, before) << "rasterized anew";
  EXPECT_EQ(again->rgba, first);
}

class TextWidgetTest : public GuiTest {
 protected:
  // A skip here also keeps the test body from running, so no test meets the null obj and text.
  void SetUp() override {
    if (!HasFont()) GTEST_SKIP() << "DejaVu Sans is not installed";
    obj = Widget("txtScore", {.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {0, 0}, {600, 200});
    text = obj->AddComponent<eng::Text>();
    text->text = "1234";
    text->fontSize = 80;
  }
  eng::GameObject* obj = nullptr;
  eng::Text* text = nullptr;
};

TEST_F(TextWidgetTest, NaturalSizeGrowsWithTextAndFontSize) {
  glm::vec2 a = text->NaturalSize();
  text->text = "1234567";
  glm::vec2 b = text->NaturalSize();
  text->fontSize = 120;
  glm::vec2 c = text->NaturalSize();
  EXPECT_GT(b.x, a.x);
  EXPECT_GT(c.x, b.x);
  EXPECT_GT(c.y, b.y);
  text->ResizeToNatural();
  // An exact comparison works because the rect is given the very size NaturalSize returned for the
  // same text and font size.
  EXPECT_EQ(obj->GetComponent<eng::RectTransform>()->sizeDelta, c);
  text->outlineColor = {0, 0, 0, 1};
  text->outlineWidth = 6;
  // An outline of 6 on the left and right adds 12; the tolerance of 1 absorbs rounding.
  EXPECT_NEAR(text->NaturalSize().x, c.x + 12.0f, 1.0f);
}

TEST_F(TextWidgetTest, DrawsCrispAtTheScreenScaleAndAligned) {
  text->color = {1, 0.5f, 0, 0.8f};
  eng::DrawList dl = Draw();
  ASSERT_EQ(dl.vertices.size(), 4u);
  ASSERT_EQ(dl.batches.size(), 1u);
  eng::SpritePtr s = dl.batches[0].sprite;
  ASSERT_NE(s, nullptr);
  // Rasterized at 80 x 0.5 = 40 px: one texel per pixel, on whole pixels.
  EXPECT_EQ(s->height, int(eng::font::Measure("1234", 40, false).y));
  // The corners run bottom left, top left, top right, bottom right, so vertices 0 and 2 span the
  // quad.
  glm::vec2 bl = dl.vertices[0].pos, tr = dl.vertices[2].pos;
  EXPECT_EQ(tr - bl, glm::vec2(float(s->width), float(s->height)));
  // A corner between two pixels would blur the glyphs, so the quad must be snapped to whole ones.
  EXPECT_EQ(bl, glm::round(bl));
  EXPECT_NEAR(0.5f * (bl.x + tr.x), 270.0f, 1.0f);  // middle centre
  EXPECT_NEAR(0.5f * (bl.y + tr.y), 480.0f, 1.0f);
  EXPECT_EQ(dl.vertices[0].color, text->color) << "plain text is tinted by its colour";

  text->alignment = eng::Text::Align::UpperLeft;
  dl = Draw();
  // Half of the 600 wide rect at scale 0.5 is 150 px, and half of its height of 200 is 50 px,
  // measured from the centre (270, 480).
  EXPECT_NEAR(dl.vertices[1].pos.x, 270.0f - 150.0f, 1.0f);  // rect's top-left corner
  EXPECT_NEAR(dl.vertices[1].pos.y, 480.0f + 50.0f, 1.0f);
  text->alignment = eng::Text::Align::LowerRight;
  dl = Draw();
  EXPECT_NEAR(dl.vertices[3].pos.x, 270.0f + 150.0f, 1.0f);
  EXPECT_NEAR(dl.vertices[3].pos.y, 480.0f - 50.0f, 1.0f);
}

TEST_F(TextWidgetTest, RasterizesOnlyWhenSomethingChanges) {
  // Keeping this pointer holds the first picture alive, so a later rasterization cannot turn up at
  // the same address and look unchanged.
  eng::SpritePtr first = Draw().batches.at(0).sprite;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Draw().batches.at(0).sprite, first);
  text->color = {0, 1, 0, 0.5f};  // a plain text is recoloured through the vertices
  EXPECT_EQ(Draw().batches.at(0).sprite, first);
  text->text = "1235";
  EXPECT_NE(Draw().batches.at(0).sprite, first);
  text->text = "";
  EXPECT_TRUE(Draw().vertices.empty());
}

TEST_F(TextWidgetTest, OutlinedTextBakesItsColourAndFadesThroughTheVertices) {
  text->color = {1, 0.9f, 0.2f, 0.5f};
  text->outlineColor = {1, 1, 1, 1};
  text->outlineWidth = 8;
  eng::DrawList dl = Draw();
  ASSERT_EQ(dl.vertices.size(), 4u);
  // The fill is already baked into the picture, so the vertices stay white and carry the alpha
  // alone; a yellow tint would colour the outline too.
  EXPECT_EQ(dl.vertices[0].color, glm::vec4(1, 1, 1, 0.5f));
  const eng::Sprite& s = *dl.batches[0].sprite;
  // 0.9 x 255 = 229.5 gives 230 and 0.2 gives 51. The blue channel, 51 against 255, is what keeps
  // fill and outline apart within the tolerance of 40.
  const glm::ivec3 fill(255, 230, 51), white(255, 255, 255);
  // Alpha of at least 250 although the text's alpha is 0.5: the fade must not be baked in, or it
  // would be applied twice.
  EXPECT_GT(CountPixels(s, 250, &fill), 50);
  EXPECT_GT(CountPixels(s, 250, &white), 50) << "the white outline is not tinted yellow";
}

// A text's colour tints white glyphs when drawn; a name with emoji bakes it instead, so the
// emoji keep their colours and the letters still take the text's.
TEST_F(TextWidgetTest, ATextWithEmojiBakesItsColourSoTheEmojiAreNotTinted) {
  if (!HasColourFace()) GTEST_SKIP() << "fonts-noto-color-emoji is not installed";
  text->color = {0.1f, 0.1f, 0.6f, 0.9f};
  text->text = "Ann\U0001F600";
  eng::DrawList dl = Draw();
  ASSERT_EQ(dl.vertices.size(), 4u);
  EXPECT_EQ(dl.vertices[0].color, glm::vec4(1, 1, 1, 0.9f));
  const eng::Sprite& s = *dl.batches.at(0).sprite;
  const glm::ivec3 fill(26, 26, 153);
  EXPECT_GT(CountPixels(s, 250, &fill), 50) << "the letters carry the text's colour";
  const PixelBox e = BoxOf(s, 0, s.width, true);
  ASSERT_FALSE(e.empty());
  int yellow = 0;  // the smiley's face
  for (int y = e.y0; y <= e.y1; ++y)
    for (int x = e.x0; x <= e.x1; ++x) {
      const uint8_t* p = &s.rgba[size_t(y * s.width + x) * 4];
      if (p[3] > 200 && p[0] > 200 && p[1] > 150 && p[2] < 100) ++yellow;
    }
  EXPECT_GT(yellow, 100);
  text->text = "Ann";
  EXPECT_EQ(Draw().vertices[0].color, text->color) << "a text without emoji is still tinted";
}

TEST_F(TextWidgetTest, ScaledTextDrawsScaledAroundItsPivot) {
  eng::SpritePtr s = Draw().batches.at(0).sprite;
  obj->transform.SetLocalScale(glm::vec3(2.0f, 2.0f, 1.0f));
  eng::DrawList dl = Draw();
  EXPECT_EQ(dl.batches.at(0).sprite, s) << "a scale pulse does not rasterize again";
  // The quad is twice as wide as the unchanged picture, so here a texel covers two pixels.
  EXPECT_NEAR(dl.vertices[2].pos.x - dl.vertices[0].pos.x, 2.0f * float(s->width), 1e-3f);
}

}  // namespace
}  // namespace guitest
