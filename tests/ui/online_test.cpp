// The end of a game for a logged-in player: the best score posted at the lose popup, the
// leaderboard after No thanks (at once without a positive best score, after the post
// otherwise), a failed post leaving the local rank with the overlay timing out, and the
// countdown ending on the leaderboard over the still-open lose popup.
#include "ads/AdsManager.h"
#include "screen_fixture.h"
#include "social/FacebookAndPlayFabManager.h"
#include "ui/PopupLose.h"

namespace uitest {
namespace {

class OnlineTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    social()->debugLoggedIn = true;
    h().Seconds(0.6f);  // the board restore is done
  }
  FacebookAndPlayFabManager* social() { return FacebookAndPlayFabManager::Instance(); }
  void SetBest(int64_t best) {
    ScoreManager::instance->localRank.rank = {best, 0, 0};
    ScoreManager::instance->currentScore = 0;
  }
  void ShowLose() {
    ui()->OnLose();
    h().Frame();
  }
  bool loading() { return ui()->objLoadingPanel->activeSelf(); }
};

TEST_F(OnlineTest, TheLosePopupPostsAPositiveBestWithoutWaitingForIt) {
  SetBest(1500);
  ShowLose();
  EXPECT_EQ(social()->updateStatCalls, 1);
  EXPECT_EQ(social()->lastStatValue, 1500);
  EXPECT_TRUE(Logged("Scorvik.UpdateStat => cube-highscore = 1500 not posted: no backend yet"));
  EXPECT_FALSE(loading());  // nothing on screen waits for the post
  EXPECT_FALSE(popup(ScreenType::leaderboard));

  popup(ScreenType::lose)->GetComponent<PopupLose>()->OnNoTapped();
  h().Seconds(0.6f);
  sdk::analytics::ClearSentEvents();
  social()->updateStatCalls = 0;
  SetBest(0);
  ShowLose();
  EXPECT_EQ(social()->updateStatCalls, 0);  // a best of 0 is not posted
}

TEST_F(OnlineTest, NoThanksShowsTheLeaderboardOnceThePostSucceeds) {
  social()->debugStatSucceeds = true;
  AllowInterstitials();
  SetBest(900);
  ShowLose();
  h().Seconds(1.0f);
  const int posts = social()->updateStatCalls;
  Click("btnNoThanks");
  EXPECT_TRUE(shown(ScreenType::localrank));
  EXPECT_EQ(AdOnScreen(), "interstitial");
  EXPECT_TRUE(loading());
  EXPECT_EQ(social()->updateStatCalls, posts + 1);
  EXPECT_FALSE(popup(ScreenType::leaderboard));  // the backend answers later
  h().Frame();
  EXPECT_TRUE(shown(ScreenType::leaderboard));
  EXPECT_TRUE(ui()->isPopupShowed);
  EXPECT_EQ(CloseInterstitial(), "popup_lose");
}

TEST_F(OnlineTest, NoThanksWithoutAPositiveBestShowsTheLeaderboardAtOnce) {
  social()->debugStatSucceeds = true;
  SetBest(0);
  ShowLose();
  const int posts = social()->updateStatCalls;
  Click("btnNoThanks");
  EXPECT_TRUE(shown(ScreenType::leaderboard));
  EXPECT_EQ(social()->updateStatCalls, posts);
}

TEST_F(OnlineTest, AFailedPostLeavesTheLocalRankAndTheOverlayGoesAwayAfterFifteenSeconds) {
  SetBest(900);
  ShowLose();
  Click("btnNoThanks");
  EXPECT_TRUE(loading());
  h().Seconds(14.8f);
  EXPECT_TRUE(loading());
  h().Seconds(0.3f);
  EXPECT_FALSE(loading());
  EXPECT_TRUE(shown(ScreenType::localrank));
  EXPECT_FALSE(popup(ScreenType::leaderboard));
}

TEST_F(OnlineTest, TheCountdownEndsOnTheLeaderboardOverTheLosePopup) {
  AllowInterstitials();
  SetBest(300);
  ShowLose();
  h().Seconds(5.2f);
  EXPECT_TRUE(shown(ScreenType::leaderboard));
  EXPECT_TRUE(shown(ScreenType::lose));  // stays open beneath
  EXPECT_FALSE(shown(ScreenType::localrank));
  EXPECT_EQ(AdOnScreen(), "none");  // no interstitial on this path
  h().Seconds(2.0f);
  EXPECT_TRUE(shown(ScreenType::lose));
  EXPECT_TRUE(ui()->isPopupShowed);
}

}  // namespace
}  // namespace uitest
