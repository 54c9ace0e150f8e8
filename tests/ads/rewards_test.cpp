// The reward popups and the lose popup's continue, end to end with videos of the test network:
// one item per completed video, through the fly item; nothing for a video closed early; the
// cube-created offer fixed while open; the continue after a loss.
#include "ads_fixture.h"
#include "core/DorvGun.h"
#include "core/ScoreManager.h"
#include "ui/PopupCubeCreated.h"
#include "ui/PopupLose.h"

namespace adstest {
namespace {

class RewardsTest : public AdsTest {
 protected:
  void SetUp() override {
    AdsTest::SetUp();
    LoadEverything();
    h().Seconds(0.6f);  // the board restore
    ui()->OnGamePlay();
    h().Seconds(0.6f);
  }
  void OpenBombOffer() {
    GameData::bomb(0);
    ui()->UpdateTextBomb();
    Click("btnBomb");
    h().Seconds(0.6f);
    ASSERT_TRUE(shown(ScreenType::bomb));
  }
};

TEST_F(RewardsTest, EachCompletedVideoGrantsExactlyOneItemWhenTheFlyItemLands) {
  for (int round = 1; round <= 2; ++round) {
    OpenBombOffer();
    Click("btnGet");
    ASSERT_EQ(OnScreen(), "rewarded");
    WatchVideo();
    EXPECT_EQ(CountEvent("ad_video_reward"), round);
    EXPECT_EQ(LastParam("ad_video_reward"), "popup_bomb");
    EXPECT_EQ(GameData::bomb(), 0);  // not yet: the item is on its way
    h().Seconds(2.0f);
    EXPECT_EQ(GameData::bomb(), 1);
    EXPECT_EQ(ui()->txtBomb->text, "1");
    h().Seconds(3.0f);
    EXPECT_EQ(GameData::bomb(), 1);  // exactly one
    EXPECT_FALSE(shown(ScreenType::bomb));
    LoadEverything();  // the next video
  }
}

TEST_F(RewardsTest, AVideoClosedEarlyGrantsNothingAndTheOfferStaysOpen) {
  OpenBombOffer();
  Click("btnGet");
  Deliver();
  ads().Advance(3.0f);
  ASSERT_TRUE(ads().Close());
  h().Frame();
  h().Seconds(3.0f);
  EXPECT_EQ(OnScreen(), "none");
  EXPECT_TRUE(shown(ScreenType::bomb));
  EXPECT_EQ(GameData::bomb(), 0);
  EXPECT_EQ(CountEvent("ad_video_show"), 1);
  EXPECT_EQ(CountEvent("ad_video_reward"), 0);
  // The player can try again.
  LoadEverything();
  Click("btnGet");
  WatchVideo();
  h().Seconds(2.0f);
  EXPECT_EQ(GameData::bomb(), 1);
}

TEST_F(RewardsTest, TheCubeCreatedOfferStaysFixedWhileOpenAndGetRestartsTime) {
  ui()->SetTimeStepPopupCubeCreated(0);
  ui()->OnShowPopupCubeCreated(512);
  for (int i = 0; i < 120 && !popup(ScreenType::cubecreated); ++i) h().Frame();
  ASSERT_TRUE(shown(ScreenType::cubecreated));
  EXPECT_FLOAT_EQ(eng::time::Scale(), 0.0f);
  auto* p = popup(ScreenType::cubecreated)->GetComponent<PopupCubeCreated>();
  const eng::SpritePtr offer = p->imgReward->sprite;
  const bool heart = offer == p->imageHeart;
  const int hearts = GameData::heart(), bombs = GameData::bomb();

  Click("btnGet");
  EXPECT_FLOAT_EQ(eng::time::Scale(), 1.0f);  // at the tap
  Deliver();
  ASSERT_TRUE(ads().Close());  // early: nothing
  h().Seconds(1.0f);
  EXPECT_TRUE(shown(ScreenType::cubecreated));
  EXPECT_EQ(p->imgReward->sprite, offer);
  LoadEverything();
  Click("btnGet");
  EXPECT_EQ(p->imgReward->sprite, offer);
  WatchVideo();
  h().Seconds(2.0f);
  EXPECT_EQ(GameData::heart(), hearts + (heart ? 1 : 0));
  EXPECT_EQ(GameData::bomb(), bombs + (heart ? 0 : 1));
  EXPECT_FLOAT_EQ(eng::time::Scale(), 1.0f);
}

TEST_F(RewardsTest, TheLosePopupContinuesAfterARealVideo) {
  ui()->IncreaseScore(250 - ScoreManager::instance->currentScore);
  ui()->OnLose();
  h().Seconds(1.0f);
  ASSERT_TRUE(shown(ScreenType::lose));
  Click("btnContinue");
  ASSERT_EQ(OnScreen(), "rewarded");
  Deliver();
  EXPECT_EQ(LastParam("ad_video_show"), "popup_lose");
  ads().Advance(5.0f);  // the video runs to its end
  h().Frame();
  EXPECT_EQ(CountEvent("ad_video_reward"), 1);
  EXPECT_TRUE(ui()->objDestroyArea->activeSelf());
  ASSERT_TRUE(ads().Close());
  h().Seconds(0.6f);
  EXPECT_FALSE(ui()->isPopupShowed);
  h().Seconds(6.0f);
  EXPECT_FALSE(shown(ScreenType::lose));
  EXPECT_FALSE(popup(ScreenType::localrank));  // the countdown was stopped
  EXPECT_TRUE(ui()->isStarted);
  EXPECT_EQ(ScoreManager::instance->currentScore, 250);
  EXPECT_EQ(manager()->AdVideoCount, 1);
}

}  // namespace
}  // namespace adstest
