// The event system: what a press selects, which releases click, press feedback, FindButton.
#include <vector>

#include "engine/tween/tween.h"
#include "gui_fixture.h"

namespace guitest {
namespace {

using eng::EventSystem;

// Each handler logs its own number, so clicks shows both the order and the count: one click adds
// 1, 2, 3, and a size of 3 means exactly one click.
class EventsTest : public GuiTest {
 protected:
  // At 540 x 960 a reference unit is half a pixel: a 200 x 100 button in the middle covers
  // pixels (220, 455)-(320, 505).
  void SetUp() override {
    // SetUp runs after the fixture's constructor, so the canvas that ButtonAt attaches to already
    // exists.
    button = ButtonAt("btnPlay", {0, 0}, {200, 100});
    // i is captured by value, since the handlers run long after the loop variable is gone.
    for (int i = 1; i <= 3; ++i) button->AddListener([this, i] { clicks.push_back(i); });
  }
  EventSystem& es() { return EventSystem::current(); }

  eng::Button* button = nullptr;
  std::vector<int> clicks;
  const glm::vec2 onButton{270, 480};
  // Well below the button's lower edge at y = 455, where no widget lies.
  const glm::vec2 onBoard{270, 100};
};

TEST_F(EventsTest, PressOnButtonSelectsItAndReleaseOnItClicksEveryHandlerInOrder) {
  h.Press(onButton);
  h.Frame();
  EXPECT_EQ(es().currentSelectedGameObject(), button->gameObject());
  EXPECT_TRUE(es().IsPointerOverUI(onButton));
  EXPECT_TRUE(clicks.empty()) << "a click needs the release";
  // This is (300, 490), inside (220, 455)-(320, 505): the release need not hit the same point as
  // the press.
  h.Release(onButton + glm::vec2(30, 10));  // still on the button
  h.Frame();
  EXPECT_EQ(clicks, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(es().currentSelectedGameObject(), button->gameObject())
      << "the selection stays after the release";
  // Idle frames must not repeat the click.
  h.Frames(3);
  EXPECT_EQ(clicks.size(), 3u);
}

TEST_F(EventsTest, ReleaseAwayFromTheButtonClicksNothing) {
  h.Press(onButton);
  h.Frame();
  h.Drag(onBoard);
  h.Release(onBoard);
  h.Frame();
  EXPECT_TRUE(clicks.empty());
}

TEST_F(EventsTest, PressOnTheBoardSelectsNothingAndClearsAnEarlierSelection) {
  // This full tap gives the selection that the next press has to clear, and the three clicks that
  // the last check counts.
  h.Tap(onButton);
  ASSERT_NE(es().currentSelectedGameObject(), nullptr);
  h.Press(onBoard);
  h.Frame();
  EXPECT_EQ(es().currentSelectedGameObject(), nullptr);
  EXPECT_FALSE(es().IsPointerOverUI(onBoard));
  h.Release(onButton);  // a press that began on the board never clicks
  h.Frame();
  EXPECT_EQ(clicks.size(), 3u);
}

// Both events arrive before a frame has run. Neither may get lost, or a quick tap on a slow frame
// would do nothing.
TEST_F(EventsTest, TapWithinOneFrameClicksOnce) {
  h.Press(onButton);
  h.Release(onButton);
  h.Frame();
  EXPECT_EQ(clicks, (std::vector<int>{1, 2, 3}));
}

TEST_F(EventsTest, PressOnAChildOfTheButtonTakesTheButton) {
  // Anchors from 0 to 1 with zero size stretch the label over the whole button, so its image is
  // what the raycast hits. The selection then goes up the parents to the button.
  eng::GameObject* label = Widget("label", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0},
                                  button->gameObject());
  auto* icon = label->AddComponent<eng::Image>();
  h.Press(onButton);
  h.Frame();
  ASSERT_EQ(es().Raycast(onButton), icon->gameObject());
  EXPECT_EQ(es().currentSelectedGameObject(), button->gameObject());
  h.Release(onButton);
  h.Frame();
  EXPECT_EQ(clicks.size(), 3u);
}

// The popup has no Button on itself or above it, so the tap selects nothing. It must not fall
// through to the button beneath either.
TEST_F(EventsTest, AWidgetDrawnOnTopTakesThePressAndIsNoButton) {
  Box("popupBackground", {0, 0}, {1080, 1920});  // created later: covers the button
  h.Tap(onButton);
  EXPECT_TRUE(clicks.empty());
  EXPECT_EQ(es().currentSelectedGameObject(), nullptr);
  EXPECT_TRUE(es().IsPointerOverUI(onButton)) << "the popup still blocks the board";
}

// change is a plain function pointer, so the lambdas in the table cannot capture anything and get
// the button and canvas as arguments.
struct BlockedCase {
  const char* what;
  void (*change)(eng::Button& button, eng::GameObject& canvas);
  bool overUI;
};
// The first three changes take the button out of the raycast, so the board is free there. A button
// that is not interactable is still hit and still covers the board, hence overUI is true.
const BlockedCase kBlocked[] = {
    {"InactiveButton", [](eng::Button& b, eng::GameObject&) { b.gameObject()->SetActive(false); },
     false},
    {"InactiveCanvas", [](eng::Button&, eng::GameObject& c) { c.SetActive(false); }, false},
    {"NotARaycastTarget",
     [](eng::Button& b, eng::GameObject&) {
       b.gameObject()->GetComponent<eng::Image>()->raycastTarget = false;
     },
     false},
    {"NotInteractable", [](eng::Button& b, eng::GameObject&) { b.interactable = false; }, true},
};

void PrintTo(const BlockedCase& c, std::ostream* os) { *os << c.what; }

class BlockedTest : public EventsTest, public ::testing::WithParamInterface<BlockedCase> {};

TEST_P(BlockedTest, TapNeitherSelectsNorClicks) {
  // SetUp has already built a working button, so the change is the sole reason why the tap has no
  // effect.
  GetParam().change(*button, *canvasObj);
  h.Tap(onButton);
  EXPECT_TRUE(clicks.empty());
  EXPECT_EQ(es().currentSelectedGameObject(), nullptr);
  EXPECT_EQ(es().IsPointerOverUI(onButton), GetParam().overUI);
}

INSTANTIATE_TEST_SUITE_P(Widgets, BlockedTest, ::testing::ValuesIn(kBlocked),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(EventsTest, PressFeedbackScalesWhileHeldAndRestoresOnRelease) {
  eng::Transform& tr = button->transform();
  h.Press(onButton);
  h.Frame();
  EXPECT_TRUE(button->pressed);
  // The feedback scales the widget in its plane and leaves z at 1.
  EXPECT_FLOAT_EQ(tr.localScale().x, 0.95f);
  EXPECT_FLOAT_EQ(tr.localScale().z, 1.0f);
  eng::DrawList dl = Draw();
  ASSERT_EQ(dl.vertices.size(), 4u);
  EXPECT_LT(dl.vertices[0].color.r, 0.95f) << "the image darkens while held";
  EXPECT_EQ(button->gameObject()->GetComponent<eng::Image>()->color, glm::vec4(1.0f))
      << "without touching its colour";
  // Let go away from the button: the look is restored even though this release is no click.
  h.Release(onBoard);
  h.Frame();
  EXPECT_FALSE(button->pressed);
  EXPECT_EQ(tr.localScale(), glm::vec3(1.0f));
  EXPECT_EQ(Draw().vertices[0].color, glm::vec4(1.0f));
}

TEST_F(EventsTest, PressFeedbackLeavesARunningScaleTweenAlone) {
  eng::Transform& tr = button->transform();
  eng::tween::Scale(tr, glm::vec3(2.0f), 0.5f).SetEase(eng::Ease::Linear);
  // Lets the tween get under way before the press, so the feedback meets a scale that is already
  // moving.
  h.Frame();
  h.Press(onButton);
  h.Frame();
  h.Release(onButton);
  h.Seconds(1.0f);
  // Landing on exactly 2 shows that neither the press nor the release wrote a scale of its own
  // over the tween.
  EXPECT_EQ(tr.localScale(), glm::vec3(2.0f));
  EXPECT_EQ(clicks.size(), 3u);

  // A tween started while the button is held wins over the restore on release.
  h.Press(onButton);
  h.Frame();
  // With no tween running, the feedback is relative to the current scale: 2 * 0.95 = 1.9, not
  // 0.95.
  ASSERT_FLOAT_EQ(tr.localScale().x, 1.9f);
  eng::tween::Scale(tr, glm::vec3(3.0f), 0.1f);
  h.Seconds(0.5f);
  h.Release(onBoard);
  h.Frame();
  EXPECT_EQ(tr.localScale(), glm::vec3(3.0f));
}

TEST_F(EventsTest, AButtonHiddenWhileHeldOrByItsClickIsBackAtRestScale) {
  // Hidden while the finger is still down (a popup closing on a timer).
  h.Press(onButton);
  h.Frame();
  // The checks follow without a frame between, so hiding the button has to restore it at once.
  button->gameObject()->SetActive(false);
  EXPECT_EQ(button->transform().localScale(), glm::vec3(1.0f));
  EXPECT_FALSE(button->pressed);
  button->gameObject()->SetActive(true);
  h.Release(onButton);
  h.Frame();
  EXPECT_TRUE(clicks.empty()) << "the press ended when the button went away";

  // This handler logs nothing, so the tap still adds three entries, while the button goes inactive
  // in the middle of its own click.
  button->AddListener([this] { button->gameObject()->SetActive(false); });
  h.Tap(onButton);
  EXPECT_EQ(clicks.size(), 3u);
  button->gameObject()->SetActive(true);
  EXPECT_EQ(button->transform().localScale(), glm::vec3(1.0f));
  EXPECT_FALSE(button->pressed);
}

// All three share a name. The hidden one was created last and would be the top-most, but inactive
// buttons are skipped, so second wins, then the first button once second is hidden too.
TEST_F(EventsTest, FindButtonTakesTheTopMostActiveOneOfThatName) {
  eng::Button* second = ButtonAt("btnPlay", {0, 300}, {200, 100});
  eng::Button* hidden = ButtonAt("btnPlay", {0, 600}, {200, 100});
  hidden->gameObject()->SetActive(false);
  EXPECT_EQ(es().FindButton("btnPlay"), second);
  second->gameObject()->SetActive(false);
  EXPECT_EQ(es().FindButton("btnPlay"), button);
  EXPECT_EQ(es().FindButton("btnNone"), nullptr);
}

TEST_F(EventsTest, InstallingTheScreenLayerTwiceStillClicksOnce) {
  // The fixture's constructor has already installed the layer. A second set of hooks would handle
  // the tap twice and log more than three entries.
  eng::InstallScreenLayer(h.app());
  h.Tap(onButton);
  EXPECT_EQ(clicks, (std::vector<int>{1, 2, 3}));
}

TEST_F(EventsTest, AHandlerAddingAHandlerDoesNotRunItInTheSameClick) {
  // The first tap runs four handlers and appends a fifth. The second tap runs those five and
  // appends a sixth that does not run yet, so 9 shows up once.
  button->AddListener([this] { button->AddListener([this] { clicks.push_back(9); }); });
  h.Tap(onButton);
  EXPECT_EQ(clicks, (std::vector<int>{1, 2, 3}));
  h.Tap(onButton);
  EXPECT_EQ(clicks, (std::vector<int>{1, 2, 3, 1, 2, 3, 9}));
}

}  // namespace
}  // namespace guitest
