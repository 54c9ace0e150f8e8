// Found by the random play test: the cube-created popup comes 1 s after its big cube, and a
// popup the player opened in that second (pause, an item offer) must not end up under it. Two
// popups at once leave the screen to whichever closes first: its close brings back the
// heads-up display and clears isPopupShowed while the other is still up, and taps on it reach
// the board.
#include <gtest/gtest.h>

#include "harness/main_scene.h"
#include "engine/gui/gui.h"
#include "engine/time/time.h"
#include "ui/ManagerUI.h"
#include "ui/PopupManager.h"

namespace {

class PopupOverlap : public harness::MainSceneTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    harness::Harness::Options o;
    o.args = {"--store-int", "keyBombCount=0", "--store-int", "keyHeartCount=0"};
    BootMain({o, true, nullptr});
    app_->Seconds(1.0f);  // the board is back
  }
  ManagerUI* ui() { return ManagerUI::instance; }
  bool Shown(ScreenType t) { return ui()->popupManager->IsShown(t); }
  int OpenPopups() {
    int n = 0;
    for (int i = int(ScreenType::setting); i <= int(ScreenType::leaderboard); ++i) n += Shown(ScreenType(i));
    return n;
  }
  void Click(const std::string& name) {
    eng::Button* b = eng::EventSystem::current().FindButton(name);
    ASSERT_NE(b, nullptr) << "no active button " << name;
    b->Click();
    app_->Frames(2);
  }
};

TEST_P(PopupOverlap, APopupOpenedWhileTheCubeCreatedPopupWaitsStaysAlone) {
  const std::string opener = GetParam();
  ui()->OnGamePlay();
  app_->Frames(2);
  ui()->nextTimeShowCubeCreated = 0.0f;
  ui()->OnShowPopupCubeCreated(128);  // a 128 merged: its popup comes in 1 s
  Click(opener);                      // the player opens a popup meanwhile
  ASSERT_EQ(OpenPopups(), 1);
  app_->UnscaledSeconds(2.0f);
  EXPECT_FALSE(Shown(ScreenType::cubecreated));
  EXPECT_EQ(OpenPopups(), 1);
  EXPECT_TRUE(ui()->isPopupShowed);
  // Closing it gives the board back, and the flag says so.
  Click(opener == "btnSetting" ? "btnResume" : "btnClose");
  app_->UnscaledSeconds(1.5f);
  EXPECT_EQ(OpenPopups(), 0);
  EXPECT_FALSE(ui()->isPopupShowed);
}

// The pause popup (the gear during play) and the two item offers (no bombs, no hearts left).
INSTANTIATE_TEST_SUITE_P(Openers, PopupOverlap, ::testing::Values("btnSetting", "btnBomb", "btnHeart"));

TEST_F(PopupOverlap, WithNothingElseUpTheCubeCreatedPopupStillComes) {
  ui()->OnGamePlay();
  app_->Frames(2);
  ui()->nextTimeShowCubeCreated = 0.0f;
  ui()->OnShowPopupCubeCreated(128);
  app_->UnscaledSeconds(1.5f);
  EXPECT_TRUE(Shown(ScreenType::cubecreated));
  EXPECT_TRUE(ui()->isPopupShowed);
}

}  // namespace
