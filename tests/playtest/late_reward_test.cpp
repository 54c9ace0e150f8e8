// Found by the random play test: a continue's video whose reward comes after the player has
// already declined the continue (No thanks while the video was coming up) must not continue
// the game under the best-scores popup, which stays up with isPopupShowed set.
#include <gtest/gtest.h>

#include "engine/gui/gui.h"
#include "harness/ad_steps.h"
#include "harness/main_scene.h"
#include "sdk/admob/test_driver.h"
#include "ui/ManagerUI.h"
#include "ui/PopupManager.h"

namespace {

class LateReward : public harness::MainSceneTest {
 protected:
  void SetUp() override {
    BootMain({{}, true, nullptr});
    app_->Seconds(2.0f);  // the board is back and the test video has loaded
  }
  ManagerUI* ui() { return ManagerUI::instance; }
  bool Shown(ScreenType t) { return ui()->popupManager->IsShown(t); }
  void Click(const std::string& name) {
    eng::Button* b = eng::EventSystem::current().FindButton(name);
    ASSERT_NE(b, nullptr) << "no active button " << name;
    b->Click();
    app_->Frames(2);
  }
};

TEST_F(LateReward, ARewardAfterNoThanksLeavesTheBestScoresPopupUp) {
  ui()->OnGamePlay();
  app_->Frames(2);
  ui()->OnLose();
  app_->UnscaledSeconds(1.0f);
  ASSERT_TRUE(Shown(ScreenType::lose));
  Click("btnContinue");
  Click("btnNoThanks");  // the decline reaches the lose popup before the video's reward
  app_->UnscaledSeconds(1.0f);
  ASSERT_TRUE(Shown(ScreenType::localrank));
  // The video plays to its end and is closed with its reward earned.
  for (int i = 0; i < 60 * 8 && harness::AdOnScreen() != "rewarded"; ++i) app_->Frame();
  app_->UnscaledSeconds(6.0f);
  if (harness::AdOnScreen() == "rewarded") Click("btnAdClose");
  app_->UnscaledSeconds(1.5f);
  EXPECT_TRUE(Shown(ScreenType::localrank));
  EXPECT_TRUE(ui()->isPopupShowed);
}

}  // namespace
