// The draw list: fills, alpha, order, batches, rounded panels and the widget tweens.
#include <algorithm>
#include <cmath>
#include <string>

#include "engine/tween/tween.h"
#include "gui_fixture.h"

namespace guitest {
namespace {

// Pixel bounds and uv bounds of a range of vertices.
struct Bounds {
  // The limits start inverted, so the first vertex replaces all of them. An empty range leaves lo
  // at 1e9 and hi at -1e9, which fails a bounds check instead of passing by chance.
  glm::vec2 lo{1e9f}, hi{-1e9f}, uvLo{1e9f}, uvHi{-1e9f};
};
// With both defaults the end is the largest size_t, so std::min picks the size of the list and the
// whole list is measured.
Bounds BoundsOf(const eng::DrawList& dl, size_t first = 0, size_t count = ~size_t(0)) {
  Bounds b;
  for (size_t i = first; i < std::min(dl.vertices.size(), first + count); ++i) {
    b.lo = glm::min(b.lo, dl.vertices[i].pos);
    b.hi = glm::max(b.hi, dl.vertices[i].pos);
    b.uvLo = glm::min(b.uvLo, dl.vertices[i].uv);
    b.uvHi = glm::max(b.uvHi, dl.vertices[i].uv);
  }
  return b;
}

// Total area of the triangles in the list, in square pixels.
float Area(const eng::DrawList& dl) {
  // The sum takes triangles one by one, so an overlap counts twice. The area checks therefore also
  // notice shapes that are covered more than once.
  float a = 0.0f;
  // Adding 2 to i, rather than subtracting from the unsigned size, keeps the test right for an
  // empty index list and ignores an incomplete last triangle.
  for (size_t i = 0; i + 2 < dl.indices.size(); i += 3) {
    glm::vec2 p = dl.vertices[dl.indices[i]].pos, q = dl.vertices[dl.indices[i + 1]].pos,
              r = dl.vertices[dl.indices[i + 2]].pos;
    // Half the cross product of two edges is the triangle's area. The abs makes the winding
    // irrelevant, so clockwise and counter-clockwise fans add up alike.
    a += 0.5f * std::abs((q.x - p.x) * (r.y - p.y) - (r.x - p.x) * (q.y - p.y));
  }
  return a;
}

// A 400 x 200 reference-unit image in the middle of a 540 x 960 screen covers the pixels
// (170, 430)-(370, 530).
class DrawTest : public GuiTest {
 protected:
  // Returns the live image, so a test can change its fill settings and call Draw() again without
  // building a second widget.
  eng::Image* Filled(eng::Image::FillMethod method, int origin, float amount, bool clockwise = true) {
    eng::Image* img = Box("fill", {0, 0}, {400, 200});
    img->sprite = MakeSprite("bar");
    img->type = eng::Image::Type::Filled;
    img->fillMethod = method;
    img->fillOrigin = origin;
    img->fillAmount = amount;
    img->fillClockwise = clockwise;
    return img;
  }
};

// One row of the table: a fill setting and the quad expected for it at half fill. The meaning of
// origin depends on the method: 0 is left or bottom, 1 is right or top.
struct LinearFill {
  const char* name;
  eng::Image::FillMethod method;
  int origin;
  glm::vec2 lo, hi;      // pixels
  glm::vec2 uvLo, uvHi;  // v = 0 is the sprite's top row
};
// At half fill a 200 pixel width shrinks to 100, so filling from the left ends at x = 270 and from
// the right begins there. The uv range is cut the same way. Filling from the bottom keeps v from
// 0.5 to 1, since v = 0 is the top row.
const LinearFill kLinear[] = {
    {"HorizontalFromLeft", eng::Image::FillMethod::Horizontal, 0, {170, 430}, {270, 530},
     {0, 0}, {0.5f, 1}},
    {"HorizontalFromRight", eng::Image::FillMethod::Horizontal, 1, {270, 430}, {370, 530},
     {0.5f, 0}, {1, 1}},
    {"VerticalFromBottom", eng::Image::FillMethod::Vertical, 0, {170, 430}, {370, 480},
     {0, 0.5f}, {1, 1}},
    {"VerticalFromTop", eng::Image::FillMethod::Vertical, 1, {170, 480}, {370, 530}, {0, 0},
     {1, 0.5f}},
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of LinearFill.
// Failure messages then show the case name instead of the raw bytes.
void PrintTo(const LinearFill& c, std::ostream* os) { *os << c.name; }

// DrawTest already derives from ::testing::Test, so only the parameter interface is mixed in.
// TestWithParam would bring in a second Test base.
class LinearFillTest : public DrawTest, public ::testing::WithParamInterface<LinearFill> {};

TEST_P(LinearFillTest, HalfFillDrawsHalfTheRectWithHalfTheSprite) {
  const LinearFill& c = GetParam();
  Filled(c.method, c.origin, 0.5f);
  eng::DrawList dl = Draw();
  // Fatal on purpose: the checks below index the vertices directly.
  ASSERT_EQ(dl.vertices.size(), 4u);
  Bounds b = BoundsOf(dl);
  EXPECT_NEAR(b.lo.x, c.lo.x, 1e-3f);
  EXPECT_NEAR(b.lo.y, c.lo.y, 1e-3f);
  EXPECT_NEAR(b.hi.x, c.hi.x, 1e-3f);
  EXPECT_NEAR(b.hi.y, c.hi.y, 1e-3f);
  EXPECT_NEAR(b.uvLo.x, c.uvLo.x, 1e-5f);
  EXPECT_NEAR(b.uvLo.y, c.uvLo.y, 1e-5f);
  EXPECT_NEAR(b.uvHi.x, c.uvHi.x, 1e-5f);
  EXPECT_NEAR(b.uvHi.y, c.uvHi.y, 1e-5f);
  // Each corner keeps its own part of the picture: the bottom-left vertex samples the
  // bottom-left of the shown part (v grows downwards).
  EXPECT_NEAR(dl.vertices[0].uv.x, c.uvLo.x, 1e-5f);
  // The highest v belongs to the lowest y. A quad with the right bounds but a flipped picture
  // would pass the checks above and fail here.
  EXPECT_NEAR(dl.vertices[0].uv.y, c.uvHi.y, 1e-5f);
}

// The generator turns the row's name into the test's name, so names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Fills, LinearFillTest, ::testing::ValuesIn(kLinear),
                         [](const auto& info) { return std::string(info.param.name); });

// Fixes the vertex order that other tests index by: bottom-left, top-left, top-right,
// bottom-right. The uv values are compared exactly, since the corners of a whole sprite are plain
// zeros and ones.
TEST_F(DrawTest, SimpleSpriteImageMapsTheWholeSpriteUpright) {
  eng::Image* img = Box("icon", {0, 0}, {400, 200});
  img->sprite = MakeSprite("icon");
  eng::DrawList dl = Draw();
  ASSERT_EQ(dl.vertices.size(), 4u);
  // bl, tl, tr, br
  EXPECT_EQ(dl.vertices[0].uv, glm::vec2(0, 1));
  EXPECT_EQ(dl.vertices[1].uv, glm::vec2(0, 0));
  EXPECT_EQ(dl.vertices[2].uv, glm::vec2(1, 0));
  EXPECT_EQ(dl.vertices[3].uv, glm::vec2(1, 1));
  EXPECT_EQ(dl.vertices[1].pos, glm::vec2(170, 530));
  ASSERT_EQ(dl.batches.size(), 1u);
  EXPECT_EQ(dl.batches[0].sprite, img->sprite);
  // One quad is two triangles, hence six indices over four shared vertices.
  EXPECT_EQ(dl.batches[0].indexCount, 6u);
}

// One radial case. By the rows, origin 0 starts at the bottom, 1 at the right, 2 at the top and 3
// at the left. Clockwise from the bottom centre goes left first, so a quarter covers the lower
// left part, (170, 430)-(270, 480).
struct RadialFill {
  const char* name;
  float amount;
  int origin;
  bool clockwise;
  glm::vec2 lo, hi;  // pixel bounds of the fan
};
// Amounts on eighths of a turn, where the covered area is exactly that share of the rect.
const RadialFill kRadial[] = {
    {"QuarterFromBottomClockwise", 0.25f, 0, true, {170, 430}, {270, 480}},
    {"QuarterFromBottomCounterClockwise", 0.25f, 0, false, {270, 430}, {370, 480}},
    {"QuarterFromTopClockwise", 0.25f, 2, true, {270, 480}, {370, 530}},
    {"QuarterFromRightClockwise", 0.25f, 1, true, {270, 430}, {370, 480}},
    {"QuarterFromLeftCounterClockwise", 0.25f, 3, false, {170, 430}, {270, 480}},
    {"EighthFromBottomClockwise", 0.125f, 0, true, {170, 430}, {270, 480}},
    {"HalfFromTopClockwise", 0.5f, 2, true, {270, 430}, {370, 530}},
    {"ThreeQuarters", 0.75f, 0, true, {170, 430}, {370, 530}},
};

void PrintTo(const RadialFill& c, std::ostream* os) { *os << c.name; }

class RadialFillTest : public DrawTest, public ::testing::WithParamInterface<RadialFill> {};

TEST_P(RadialFillTest, FanCoversItsShareOfTheRect) {
  const RadialFill& c = GetParam();
  Filled(eng::Image::FillMethod::Radial360, c.origin, c.amount, c.clockwise);
  eng::DrawList dl = Draw();
  ASSERT_GT(dl.indices.size(), 0u);
  // The full rect is 200 x 100 = 20000 square pixels. An eighth from the bottom centre ends at the
  // corner (170, 430): that triangle is 0.5 * 100 * 50 = 2500, which is 0.125 * 20000.
  EXPECT_NEAR(Area(dl), c.amount * 200.0f * 100.0f, 1.0f);
  Bounds b = BoundsOf(dl);
  EXPECT_NEAR(b.lo.x, c.lo.x, 1e-3f);
  EXPECT_NEAR(b.lo.y, c.lo.y, 1e-3f);
  EXPECT_NEAR(b.hi.x, c.hi.x, 1e-3f);
  EXPECT_NEAR(b.hi.y, c.hi.y, 1e-3f);
  // The centre of the fan samples the middle of the sprite.
  EXPECT_EQ(dl.vertices[0].pos, glm::vec2(270, 480));
  EXPECT_EQ(dl.vertices[0].uv, glm::vec2(0.5f, 0.5f));
}

INSTANTIATE_TEST_SUITE_P(Fills, RadialFillTest, ::testing::ValuesIn(kRadial),
                         [](const auto& info) { return std::string(info.param.name); });

// Changes one image between draws. Draw() builds a new list from the current fields, so no frame
// has to run in between.
TEST_F(DrawTest, EmptyAndFullFills) {
  eng::Image* img = Filled(eng::Image::FillMethod::Radial360, 0, 0.0f);
  EXPECT_TRUE(Draw().vertices.empty());
  img->fillAmount = 1.0f;
  EXPECT_NEAR(Area(Draw()), 200.0f * 100.0f, 1e-2f);
  img->fillMethod = eng::Image::FillMethod::Horizontal;
  img->fillAmount = 1.7f;  // overshooting ease: clamped
  EXPECT_NEAR(Area(Draw()), 200.0f * 100.0f, 1e-2f);
}

TEST_F(DrawTest, AlphaZeroDrawsNothingAndHalfAlphaReachesTheVertices) {
  eng::Image* img = Box("fade", {0, 0}, {100, 100});
  img->color = {0.2f, 0.4f, 0.6f, 0.0f};
  // At zero alpha the quad is left out of the list altogether, not emitted as transparent
  // vertices.
  EXPECT_TRUE(Draw().vertices.empty());
  EXPECT_EQ(eng::EventSystem::current().Raycast({270, 480}), img->gameObject())
      << "an invisible image still blocks presses";
  img->SetAlpha(0.5f);
  eng::DrawList dl = Draw();
  ASSERT_EQ(dl.vertices.size(), 4u);
  // The colour channels arrive as they were set, not multiplied by the alpha.
  for (auto& v : dl.vertices) EXPECT_EQ(v.color, glm::vec4(0.2f, 0.4f, 0.6f, 0.5f));
}

// The red channel serves as a label, so the order of the images can be read back from the
// vertices.
TEST_F(DrawTest, TreeOrderParentFirstSiblingsInOrderInactiveSkipped) {
  eng::Image* back = Box("back", {0, 0}, {100, 100});
  eng::Image* backChild = Box("backChild", {0, 0}, {50, 50}, back->gameObject());
  eng::Image* hidden = Box("hidden", {0, 0}, {100, 100});
  Box("hiddenChild", {0, 0}, {50, 50}, hidden->gameObject());
  // Hiding the parent is enough to drop hiddenChild as well, although the child itself was not
  // deactivated.
  hidden->gameObject()->SetActive(false);
  eng::Image* front = Box("front", {0, 0}, {100, 100});
  auto mark = [](eng::Image* img, float r) { img->color = {r, 0, 0, 1}; };
  mark(back, 0.1f);
  mark(backChild, 0.2f);
  mark(front, 0.3f);
  eng::DrawList dl = Draw();
  // Three visible images with four vertices each, so the images start at vertices 0, 4 and 8, and
  // their indices at 0, 6 and 12.
  ASSERT_EQ(dl.vertices.size(), 12u);
  EXPECT_FLOAT_EQ(dl.vertices[0].color.r, 0.1f);
  EXPECT_FLOAT_EQ(dl.vertices[4].color.r, 0.2f);
  EXPECT_FLOAT_EQ(dl.vertices[8].color.r, 0.3f);
  // Indices follow the same order.
  EXPECT_LT(dl.indices[0], dl.indices[6]);
  EXPECT_LT(dl.indices[6], dl.indices[12]);

  // As first sibling, front is drawn before back and so lies beneath it. The raycast takes what is
  // drawn last at that point, which is now backChild.
  front->transform().SetAsFirstSibling();
  dl = Draw();
  EXPECT_FLOAT_EQ(dl.vertices[0].color.r, 0.3f);
  EXPECT_EQ(eng::EventSystem::current().Raycast({270, 480}), backChild->gameObject());
}

// The sprites run a, a, b, none, none, a, which makes four batches. The last a does not join the
// first batch, because that would draw it beneath the images in between.
TEST_F(DrawTest, ConsecutiveQuadsOfOneSpriteShareABatch) {
  eng::SpritePtr a = MakeSprite("a"), b = MakeSprite("b");
  Box("1", {0, 0}, {10, 10})->sprite = a;
  Box("2", {0, 0}, {10, 10})->sprite = a;
  Box("3", {0, 0}, {10, 10})->sprite = b;
  Box("4", {0, 0}, {10, 10});  // plain colour
  Box("5", {0, 0}, {10, 10});
  Box("6", {0, 0}, {10, 10})->sprite = a;
  eng::DrawList dl = Draw();
  ASSERT_EQ(dl.batches.size(), 4u);
  EXPECT_EQ(dl.batches[0].sprite, a);
  EXPECT_EQ(dl.batches[0].indexCount, 12u);
  EXPECT_EQ(dl.batches[1].sprite, b);
  EXPECT_EQ(dl.batches[2].sprite, nullptr);
  EXPECT_EQ(dl.batches[2].indexCount, 12u);
  EXPECT_EQ(dl.batches[3].sprite, a);
  // The batches must tile the index list: each starts where the one before ended, and the last
  // ends at the end of the list.
  uint32_t next = 0;
  for (auto& batch : dl.batches) {
    EXPECT_EQ(batch.firstIndex, next);
    next += batch.indexCount;
  }
  EXPECT_EQ(next, dl.indices.size());
}

TEST_F(DrawTest, CanvasesDrawBySortOrder) {
  // The null parent makes this a second root canvas beside the one from the fixture, whose
  // sortOrder stays at its default.
  eng::GameObject* overlayObj = eng::CreateUIObject(h.scene(), "Overlay", nullptr);
  auto* overlay = overlayObj->AddComponent<eng::Canvas>();
  eng::Image* top = Box("top", {0, 0}, {100, 100}, overlayObj);
  eng::Image* base = Box("base", {0, 0}, {100, 100});
  top->color.r = 0.7f;
  base->color.r = 0.1f;
  // The overlay already comes later, so 10 alone would not prove sorting. The change to -1 below
  // does, by moving it beneath the first canvas for both drawing and raycasts.
  overlay->sortOrder = 10;
  eng::DrawList dl = Draw();
  ASSERT_EQ(dl.vertices.size(), 8u);
  EXPECT_FLOAT_EQ(dl.vertices[0].color.r, 0.1f);
  EXPECT_FLOAT_EQ(dl.vertices[4].color.r, 0.7f);
  EXPECT_EQ(eng::EventSystem::current().Raycast({270, 480}), top->gameObject());
  overlay->sortOrder = -1;
  EXPECT_FLOAT_EQ(Draw().vertices[0].color.r, 0.7f);
  EXPECT_EQ(eng::EventSystem::current().Raycast({270, 480}), base->gameObject());
}

TEST_F(DrawTest, RoundedPanelStaysInsideItsRectAndRoundsTheCorners) {
  eng::Image* panel = Box("panel", {0, 0}, {400, 200});
  panel->cornerRadius = 40;  // 20 pixels
  eng::DrawList dl = Draw();
  Bounds b = BoundsOf(dl);
  EXPECT_NEAR(b.lo.x, 170, 1e-3f);
  EXPECT_NEAR(b.hi.y, 530, 1e-3f);
  const float r = 20.0f;
  // Each corner loses a square of side r but keeps a quarter circle, so together they lose (4 -
  // pi) * 400, about 343 of 20000. The 1% tolerance, about 197, allows for arcs made of straight
  // pieces yet still fails a panel with square corners.
  const float exact = 200.0f * 100.0f - (4.0f - 3.14159265f) * r * r;
  EXPECT_NEAR(Area(dl), exact, 0.01f * exact);
  for (auto& v : dl.vertices) {
    // Nothing in the cut-off corner regions.
    glm::vec2 d = glm::max(glm::abs(v.pos - glm::vec2(270, 480)) - glm::vec2(100 - r, 50 - r),
                           glm::vec2(0.0f));
    // d is how far the vertex lies beyond the inner box of half size 80 x 30, per axis. Along a
    // straight edge it is at most 20, but a sharp corner would give (20, 20), a length of about
    // 28.
    EXPECT_LE(glm::length(d), r + 1e-3f);
  }
  panel->cornerRadius = 1000;  // clamped to a stadium
  EXPECT_NEAR(BoundsOf(Draw()).hi.y, 530, 1e-3f);
}

// A round-cropped picture: the square sprite maps onto the rect as a whole (the uv of every
// vertex follows its position), only the inscribed circle is covered, and the outermost pixel
// fades to clear.
TEST_F(DrawTest, CircleImageCropsThePictureRoundWithASoftRim) {
  eng::Image* img = Box("avatar", {0, 0}, {200, 200});  // 100 pixels: (220, 430)-(320, 530)
  img->sprite = MakeSprite("square", 8, 8);
  img->circle = true;
  eng::DrawList dl = Draw();
  ASSERT_FALSE(dl.vertices.empty());
  const glm::vec2 c(270, 480);
  const float r = 50.0f;
  // The circle is about 7854 square pixels. The 2% allowance covers an outline made of straight
  // pieces, while the full square of 10000 would fail.
  EXPECT_NEAR(Area(dl), 3.14159265f * r * r, 0.02f * 3.14159265f * r * r);
  int clearRim = 0, solid = 0;
  for (auto& v : dl.vertices) {
    const float d = glm::length(v.pos - c);
    EXPECT_LE(d, r + 1e-3f);
    // uv as on the full rect: u from the left edge, v from the top.
    EXPECT_NEAR(v.uv.x, (v.pos.x - 220.0f) / 100.0f, 1e-4f);
    EXPECT_NEAR(v.uv.y, 1.0f - (v.pos.y - 430.0f) / 100.0f, 1e-4f);
    // Vertices may lie only on the rim, where they are clear, or more than 0.9 pixels inside it,
    // where they are opaque. The fade is thus confined to about the last pixel.
    if (d > r - 0.01f) {
      EXPECT_EQ(v.color.a, 0.0f) << "the rim fades out";
      ++clearRim;
    } else {
      EXPECT_GT(v.color.a, 0.99f);
      EXPECT_LT(d, r - 0.9f);
      ++solid;
    }
  }
  // The counts make sure both branches above were really taken, and that the outline has enough
  // points to look round.
  EXPECT_GT(clearRim, 16);
  EXPECT_GT(solid, 16);
  for (const auto& b : dl.batches) EXPECT_EQ(b.sprite, img->sprite);
}

// A square sprite in a 200 x 100 pixel rect is limited by the height, so it becomes 100 x 100 and
// stays centred: x runs from 220 to 320.
TEST_F(DrawTest, PreserveAspectFitsTheSpriteInTheRect) {
  eng::Image* img = Box("avatar", {0, 0}, {400, 200});
  img->sprite = MakeSprite("square", 8, 8);
  img->preserveAspect = true;
  Bounds b = BoundsOf(Draw());
  EXPECT_NEAR(b.lo.x, 220, 1e-3f);
  EXPECT_NEAR(b.hi.x, 320, 1e-3f);
  EXPECT_NEAR(b.lo.y, 430, 1e-3f);
  EXPECT_NEAR(b.hi.y, 530, 1e-3f);
}

TEST_F(DrawTest, AlphaAndFillTweensAnimateAndCanBeKilled) {
  eng::Image* img = Filled(eng::Image::FillMethod::Horizontal, 0, 0.0f);
  eng::tween::Fill(*img, 1.0f, 0.5f).SetEase(eng::Ease::Linear);
  eng::tween::Alpha(*img, 0.0f, 2.0f).SetEase(eng::Ease::Linear);
  // After 0.25 s the fill is at 0.25 / 0.5 = 0.5 and the alpha at 1 - 0.25 / 2 = 0.875. The
  // tolerances leave room for time advancing in whole frames.
  h.Seconds(0.25f);
  EXPECT_NEAR(img->fillAmount, 0.5f, 0.05f);
  EXPECT_NEAR(img->alpha(), 0.875f, 0.02f);
  // One call stops both tweens, since they share the image as target. The values stay where they
  // were and do not jump to the end.
  eng::tween::Kill(img);
  float a = img->alpha();
  h.Seconds(0.5f);
  EXPECT_FLOAT_EQ(img->alpha(), a);
  EXPECT_NEAR(img->fillAmount, 0.5f, 0.05f);
  eng::tween::Alpha(*img, 0.0f, 0.1f);
  // Runs past the 0.1 s of the tween, so the alpha must land on exactly zero, the value at which
  // the image is no longer drawn.
  h.Seconds(0.2f);
  EXPECT_FLOAT_EQ(img->alpha(), 0.0f);
  EXPECT_TRUE(Draw().vertices.empty());
}

}  // namespace
}  // namespace guitest
