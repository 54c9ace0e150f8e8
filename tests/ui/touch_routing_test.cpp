// Where a finger's press goes: a tap that closes a popup and brings an interstitial launches
// nothing (settings Close, pause Resume, offer Close, cube-created No thanks); a full-screen ad
// takes every touch (a tap does not start play, a drag does not move the launcher); a press
// that began on a button launches nothing wherever it is released.
#include "core/DorvGun.h"
#include "screen_fixture.h"
#include "ui/PopupCubeCreated.h"

namespace uitest {
namespace {

class TouchRoutingTest : public ScreenTest {
 protected:
  // The cube waiting on the launcher (nullptr once launched).
  eng::GameObject* waiting() {
    DorvGun* gun = DorvGun::instance;
    eng::GameObject* c = gun ? gun->currentDorv.get() : nullptr;
    return c && c->transform.parent() == &gun->transform() ? c : nullptr;
  }
  void SetUp() override {
    ScreenTest::SetUp();
    h().Seconds(0.6f);  // the board restore
  }
  void StartPlay() {
    ui()->OnGamePlay();
    h().Seconds(0.6f);
    ASSERT_TRUE(ui()->isStarted);
  }
  void FramesUntil(const std::function<bool()>& cond, int limit = 120) {
    for (int i = 0; i < limit && !cond(); ++i) h().Frame();
  }
};

struct CloseCase {
  const char* name;
  bool play;                    // the popup is opened during play (else at home)
  std::function<void(harness::Harness&, ManagerUI*)> open;
  const char* closeButton;
};

class PopupCloseTap : public TouchRoutingTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(PopupCloseTap, TheTapThatClosesAPopupAndBringsAnInterstitialLaunchesNothing) {
  const CloseCase& c = GetParam();
  AllowInterstitials();
  if (c.play) StartPlay();
  c.open(h(), ui());
  h().UnscaledSeconds(0.7f);  // the popup is in
  eng::GameObject* before = waiting();
  ASSERT_NE(before, nullptr);
  const bool started = ui()->isStarted;
  ASSERT_TRUE(h().TapButton(c.closeButton));
  FramesUntil([this] { return AdOnScreen() != "none"; }, 10);
  EXPECT_EQ(AdOnScreen(), "interstitial");
  EXPECT_EQ(waiting(), before) << "the closing tap launched the waiting cube";
  EXPECT_EQ(ui()->isStarted, started);
  CloseInterstitial();
  h().Seconds(1.0f);
  EXPECT_EQ(waiting(), before);
  EXPECT_EQ(ui()->isStarted, started) << "the game left home without a touch of the board";
}

INSTANTIATE_TEST_SUITE_P(
    Popups, PopupCloseTap,
    ::testing::Values(
        CloseCase{"SettingsClose", false, [](harness::Harness& h, ManagerUI*) { ASSERT_TRUE(h.TapButton("btnSetting")); },
                  "btnClose"},
        CloseCase{"PauseResume", true, [](harness::Harness& h, ManagerUI*) { ASSERT_TRUE(h.TapButton("btnSetting")); },
                  "btnResume"},
        CloseCase{"OfferClose", true,
                  [](harness::Harness& h, ManagerUI* ui) {
                    GameData::bomb(0);
                    ui->UpdateTextBomb();
                    ASSERT_TRUE(h.TapButton("btnBomb"));
                  },
                  "btnClose"},
        CloseCase{"CubeCreatedNoThanks", true,
                  [](harness::Harness& h, ManagerUI* ui) {
                    ui->SetTimeStepPopupCubeCreated(0);
                    ui->OnShowPopupCubeCreated(512);
                    h.Seconds(1.0f);
                    h.Frame();
                  },
                  "btnNoThanks"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TouchRoutingTest, AFullScreenAdTakesEveryTouch) {
  AllowInterstitials();
  // At home an interstitial comes with the settings' Close.
  ASSERT_TRUE(h().TapButton("btnSetting"));
  h().UnscaledSeconds(0.7f);
  ASSERT_TRUE(h().TapButton("btnClose"));
  FramesUntil([this] { return AdOnScreen() != "none"; }, 10);
  ASSERT_EQ(AdOnScreen(), "interstitial");
  eng::GameObject* cube = waiting();
  ASSERT_NE(cube, nullptr);
  const float x = DorvGun::instance->transform().localPosition().x;
  // A tap and a drag across the board, on the ad.
  h().Tap({270.0f, 300.0f});
  h().Press({150.0f, 300.0f});
  h().Frame();
  for (float px = 150.0f; px <= 400.0f; px += 50.0f) {
    h().Drag({px, 300.0f});
    h().Frame();
  }
  h().Release({400.0f, 300.0f});
  h().Frames(2);
  EXPECT_FALSE(ui()->isStarted) << "a tap on the ad started play";
  EXPECT_EQ(waiting(), cube) << "a touch on the ad launched the cube";
  EXPECT_FLOAT_EQ(DorvGun::instance->transform().localPosition().x, x) << "a drag on the ad moved the launcher";
  CloseInterstitial();
  // With the ad gone the board takes the finger again.
  h().Seconds(0.5f);
  h().Tap({270.0f, 300.0f});
  h().Frame();
  EXPECT_TRUE(ui()->isStarted);
  EXPECT_EQ(waiting(), nullptr);
}

TEST_F(TouchRoutingTest, APressThatBeganOnAButtonLaunchesNothingWhereverItIsReleased) {
  StartPlay();
  eng::GameObject* cube = waiting();
  ASSERT_NE(cube, nullptr);
  eng::Button* setting = eng::EventSystem::current().FindButton("btnSetting");
  ASSERT_NE(setting, nullptr);
  eng::LayoutAll();
  glm::vec2 c[4];
  setting->gameObject()->GetComponent<eng::RectTransform>()->GetWorldCorners(c);
  const glm::vec2 on = (c[0] + c[2]) * 0.5f;
  h().Press(on);
  h().Frame();
  h().Drag({270.0f, 300.0f});  // off the button, onto the board
  h().Frame();
  h().Release({270.0f, 300.0f});
  h().Frames(2);
  EXPECT_EQ(waiting(), cube) << "a press that began on a button launched the cube";
  EXPECT_FALSE(shown(ScreenType::pause)) << "released off the button: no click";
  // A press that begins on the board still launches.
  h().Tap({270.0f, 300.0f});
  h().Frame();
  EXPECT_EQ(waiting(), nullptr);
}

}  // namespace
}  // namespace uitest
