// Anchor layout: where rectangles land in window pixels at different screen sizes, what a
// resize keeps, and that moved or scaled objects draw and take presses where they are.
#include <cmath>
#include <string>

#include "engine/tween/tween.h"
#include "gui_fixture.h"

namespace guitest {
namespace {

// The anchors and pivot are fractions, pos and size are in reference units, and the expected
// corners are in window pixels.
struct LayoutCase {
  const char* name;
  int screenW, screenH;
  glm::vec2 aMin, aMax, pivot, pos, size;
  glm::vec2 bl, tr;  // expected pixel corners
};

// Scale factors: 540x960 -> 0.5; 1080x1920 -> 1; 1000x1000 -> 1000/1920 (the reference height
// fits, the canvas is 1920 x 1920 reference units wide and high).
constexpr float kWide = 1000.0f / 1920.0f;

// TopLeftSmall: the anchor is the pixel (0, 960), pos adds (20, -30) * 0.5, so the top-left corner
// is (10, 945), and 100 units make 50 pixels. StretchWithMargins has scale 1: the size is 1080 -
// 100 = 980 by 1920 - 200 = 1720, centred on (550, 960), which gives (60, 100)-(1040, 1820).
const LayoutCase kLayouts[] = {
    {"CentreSmall", 540, 960, {.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {0, 0}, {200, 100},
     {220, 455}, {320, 505}},
    {"CentreReference", 1080, 1920, {.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {0, 0}, {200, 100},
     {440, 910}, {640, 1010}},
    {"CentreWide", 1000, 1000, {.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {0, 0}, {200, 100},
     {500 - 100 * kWide, 500 - 50 * kWide}, {500 + 100 * kWide, 500 + 50 * kWide}},
    {"TopLeftSmall", 540, 960, {0, 1}, {0, 1}, {0, 1}, {20, -30}, {100, 100},
     {10, 895}, {60, 945}},
    {"TopLeftWide", 1000, 1000, {0, 1}, {0, 1}, {0, 1}, {20, -30}, {100, 100},
     {20 * kWide, 1000 - 130 * kWide}, {120 * kWide, 1000 - 30 * kWide}},
    {"BottomRightOffsetPivot", 540, 960, {1, 0}, {1, 0}, {0.5f, 0.5f}, {-100, 100}, {100, 60},
     {540 - 75, 35}, {540 - 25, 65}},
    {"StretchFillsSmall", 540, 960, {0, 0}, {1, 1}, {.5f, .5f}, {0, 0}, {0, 0}, {0, 0}, {540, 960}},
    {"StretchFillsWide", 1000, 1000, {0, 0}, {1, 1}, {.5f, .5f}, {0, 0}, {0, 0}, {0, 0},
     {1000, 1000}},
    {"StretchWithMargins", 1080, 1920, {0, 0}, {1, 1}, {.5f, .5f}, {10, 0}, {-100, -200},
     {60, 100}, {1080 - 40, 1920 - 100}},
    {"BottomBarWide", 1000, 1000, {0, 0}, {1, 0}, {.5f, 0}, {0, 0}, {-40, 200},
     {20 * kWide, 0}, {1000 - 20 * kWide, 200 * kWide}},
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class LayoutTableTest : public GuiTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LayoutTableTest, CornersInPixels) {
  const LayoutCase& c = GetParam();
  // Set before the widget exists, so this covers a first layout at that size. Resizing an existing
  // layout is tested separately below.
  SetScreen(c.screenW, c.screenH);
  eng::GameObject* o = Widget("w", c.aMin, c.aMax, c.pivot, c.pos, c.size);
  auto* img = o->AddComponent<eng::Image>();
  glm::vec2 corners[4];
  // The corners come in the same order as the drawn vertices: bottom-left, top-left, top-right,
  // bottom-right.
  o->GetComponent<eng::RectTransform>()->GetWorldCorners(corners);
  const float eps = 1e-3f;
  EXPECT_NEAR(corners[0].x, c.bl.x, eps);
  EXPECT_NEAR(corners[0].y, c.bl.y, eps);
  EXPECT_NEAR(corners[2].x, c.tr.x, eps);
  EXPECT_NEAR(corners[2].y, c.tr.y, eps);
  EXPECT_NEAR(corners[1].x, c.bl.x, eps);  // top-left
  EXPECT_NEAR(corners[1].y, c.tr.y, eps);

  // The drawn quad is the same rectangle.
  eng::DrawList dl = Draw();
  ASSERT_EQ(dl.vertices.size(), 4u);
  EXPECT_NEAR(dl.vertices[0].pos.x, c.bl.x, eps);
  EXPECT_NEAR(dl.vertices[0].pos.y, c.bl.y, eps);
  EXPECT_NEAR(dl.vertices[2].pos.x, c.tr.x, eps);
  EXPECT_NEAR(dl.vertices[2].pos.y, c.tr.y, eps);
  (void)img;
}

INSTANTIATE_TEST_SUITE_P(Anchors, LayoutTableTest, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GuiTest, CanvasScaleFollowsTheScreen) {
  // 540 / 1080 and 960 / 1920 agree on 0.5 here, so the canvas is exactly the reference size.
  EXPECT_FLOAT_EQ(canvas->scaleFactor(), 0.5f);
  EXPECT_EQ(canvas->size(), glm::vec2(1080, 1920));
  SetScreen(1000, 1000);
  h.Frame();
  EXPECT_FLOAT_EQ(canvas->scaleFactor(), kWide);
  EXPECT_NEAR(canvas->size().x, 1920.0f, 1e-2f);
  EXPECT_NEAR(canvasObj->transform.localScale().x, kWide, 1e-6f);
  // Window pixels divided by the scale: 250 / (1000 / 1920) = 480 reference units.
  EXPECT_NEAR(canvas->ScreenToCanvas({500, 250}).y, 480.0f, 1e-2f);
}

TEST_F(GuiTest, AnchoredPositionIsKeptAcrossAResize) {
  // A top-right badge, and a title pinned to the top of a stretched panel.
  eng::GameObject* badge = Widget("badge", {1, 1}, {1, 1}, {1, 1}, {-20, -40}, {100, 100});
  eng::GameObject* panel = Widget("panel", {0, 0}, {1, 1}, {.5f, .5f}, {0, 0}, {-80, -80});
  eng::GameObject* title = Widget("title", {.5f, 1}, {.5f, 1}, {.5f, 1}, {0, -10}, {300, 80}, panel);
  eng::GameObject* later = Widget("later", {1, 0}, {1, 0}, {1, 0}, {-5, 5}, {50, 50});
  later->SetActive(false);  // laid out only when shown again
  // Lays everything out at the small size first, so that the resize has an earlier layout it could
  // wrongly hold on to.
  h.Frame();
  SetScreen(1000, 1000);
  h.Frame();
  later->SetActive(true);
  h.Frame();
  auto* brt = badge->GetComponent<eng::RectTransform>();
  // The offset in reference units must not change. Only the pixel position moves, as the anchor
  // and the scale do.
  EXPECT_NEAR(brt->anchoredPosition().x, -20.0f, 1e-3f);
  EXPECT_NEAR(brt->anchoredPosition().y, -40.0f, 1e-3f);
  glm::vec2 c[4];
  brt->GetWorldCorners(c);
  EXPECT_NEAR(c[2].x, 1000 - 20 * kWide, 1e-2f);
  EXPECT_NEAR(c[2].y, 1000 - 40 * kWide, 1e-2f);
  title->GetComponent<eng::RectTransform>()->GetWorldCorners(c);
  // The panel's size of -80 leaves 40 units on each side, and the title hangs 10 below the panel's
  // top.
  EXPECT_NEAR(c[2].y, 1000 - 50 * kWide, 1e-2f);  // 40 panel margin + 10
  EXPECT_NEAR(0.5f * (c[0].x + c[2].x), 500.0f, 1e-2f);
  later->GetComponent<eng::RectTransform>()->GetWorldCorners(c);
  EXPECT_NEAR(c[3].x, 1000 - 5 * kWide, 1e-2f);
  EXPECT_NEAR(c[3].y, 5 * kWide, 1e-2f);
  // And back: the small screen gives the first layout again.
  SetScreen(540, 960);
  h.Frame();
  brt->GetWorldCorners(c);
  // At scale 0.5 the offsets are halved: 540 - 10 = 530 and 960 - 20 = 940. Errors left over from
  // the round trip would show here.
  EXPECT_NEAR(c[2].x, 530.0f, 1e-2f);
  EXPECT_NEAR(c[2].y, 940.0f, 1e-2f);
}

TEST_F(GuiTest, AParentSizeChangeKeepsChildrenAtTheirAnchors) {
  eng::GameObject* panel = Widget("panel", {.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {0, 0}, {400, 400});
  eng::GameObject* close = Widget("close", {1, 1}, {1, 1}, {1, 1}, {-10, -10}, {50, 50}, panel);
  h.Frame();
  // Only the parent's field is written. The child has to follow on the next frame without being
  // touched itself.
  panel->GetComponent<eng::RectTransform>()->sizeDelta = {600, 800};
  h.Frame();
  glm::vec2 c[4];
  close->GetComponent<eng::RectTransform>()->GetWorldCorners(c);
  // The panel's half size is now 300 x 400 units. Less the offset of 10 and halved into pixels,
  // the corner lies at (270 + 145, 480 + 195) = (415, 675).
  EXPECT_NEAR(c[2].x, 270 + 0.5f * (300 - 10), 1e-3f);
  EXPECT_NEAR(c[2].y, 480 + 0.5f * (400 - 10), 1e-3f);
}

TEST_F(GuiTest, AScaledParentScalesItsChildrenAroundItsPivot) {
  eng::GameObject* popup = Widget("popup", {.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {0, 0}, {400, 400});
  eng::GameObject* child = Widget("ok", {.5f, 0}, {.5f, 0}, {.5f, 0}, {0, 20}, {200, 80}, popup);
  child->AddComponent<eng::Image>();
  // A zero scale cannot be inverted, so the child's place must come out right again once the popup
  // grows from nothing.
  popup->transform.SetLocalScale(glm::vec3(0.0f));
  eng::tween::Scale(popup->transform, glm::vec3(2.0f, 2.0f, 1.0f), 0.25f);
  // Twice the tween's length, so the popup has settled at its final scale before drawing.
  h.Seconds(0.5f);
  eng::DrawList dl = Draw();
  ASSERT_EQ(dl.vertices.size(), 4u);
  // Unscaled the child spans x 220..320, y 390..430 pixels; doubled around the screen centre.
  EXPECT_NEAR(dl.vertices[0].pos.x, 270 - 100, 1e-3f);
  // The child's lower edge is 180 units, or 90 pixels, below the centre, and its upper edge 50
  // pixels below. Doubling the popup doubles both distances.
  EXPECT_NEAR(dl.vertices[0].pos.y, 480 - 2 * 90, 1e-3f);
  EXPECT_NEAR(dl.vertices[2].pos.x, 270 + 100, 1e-3f);
  EXPECT_NEAR(dl.vertices[2].pos.y, 480 - 2 * 50, 1e-3f);
}

TEST_F(GuiTest, AWidgetMovedInPixelsDrawsAndTakesPressesThere) {
  eng::Button* b = ButtonAt("btnBomb", {0, 0}, {100, 100});
  int clicks = 0;
  b->AddListener([&] { ++clicks; });
  eng::tween::Move(b->transform(), glm::vec3(100, 200, 0), 0.2f);  // world = window pixels
  h.Seconds(0.5f);
  eng::DrawList dl = Draw();
  ASSERT_EQ(dl.vertices.size(), 4u);
  // The move puts the pivot, the button's centre, at (100, 200). The button is 50 pixels wide, so
  // its left edge is at 100 - 25 = 75.
  EXPECT_NEAR(dl.vertices[0].pos.x, 75.0f, 1e-3f);
  EXPECT_NEAR(dl.vertices[0].pos.y, 175.0f, 1e-3f);
  // The old place must no longer react, or drawing and hit testing would disagree.
  h.Tap({270, 480});
  EXPECT_EQ(clicks, 0);
  h.Tap({110, 210});
  EXPECT_EQ(clicks, 1);

  // 200 units are 100 pixels, so the centre goes to (200, 200) and the next tap at (210, 210) is
  // inside.
  b->transform().Translate(glm::vec3(200, 0, 0));  // reference units under the canvas
  h.Tap({210, 210});
  EXPECT_EQ(clicks, 2);
  auto* rt = b->gameObject()->GetComponent<eng::RectTransform>();
  // The centre's 100 pixels were 200 units from the left edge. The translation adds 200, and the
  // anchor at the canvas centre takes away 540, which leaves -140.
  EXPECT_NEAR(rt->anchoredPosition().x, 200.0f + 200.0f - 540.0f, 1e-3f);
}

TEST_F(GuiTest, SafeAreaInCanvasUnits) {
  eng::GameScreen().safeArea = {0, 0, 540, 900};
  // The last two components are width and height in reference units: 540 / 0.5 = 1080 and 900 /
  // 0.5 = 1800.
  glm::vec4 sa = canvas->SafeArea();
  EXPECT_FLOAT_EQ(sa.w, 1800.0f);
  EXPECT_FLOAT_EQ(sa.z, 1080.0f);
}

}  // namespace
}  // namespace guitest
