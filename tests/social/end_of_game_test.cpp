// The end of a game for a logged-in player, on the real client libraries: the best score
// posted at the lose popup, the leaderboard after No thanks (at once without a positive best,
// after the post otherwise), a failed post leaving the local rank with the overlay timing out,
// the countdown ending on the leaderboard over the still-open lose popup, and replay.
#include "core/GameData.h"
#include "harness/ad_steps.h"
#include "social_fixture.h"
#include "ui/PopupLose.h"

namespace socialtest {
namespace {

class EndOfGameTest : public SocialTest {
 protected:
  void SetUp() override {
    SocialTest::SetUp();
    h().Seconds(0.6f);  // the board restore is done
    LogInAs("Pat", "u1");
  }
  void AllowInterstitials() { harness::AllowInterstitials(h()); }
  std::string AdOnScreen() { return harness::AdOnScreen(); }
  std::string CloseInterstitial() { return harness::CloseInterstitial(h()); }
  void SetBest(int64_t best) {
    ScoreManager::instance->localRank.rank = {best, 0, 0};
    ScoreManager::instance->currentScore = 0;
  }
  void ShowLose() {
    ui()->OnLose();
    h().Frame();
  }
  int Posts() { return int(t().Count("UpdatePlayerStatistics")); }
};

TEST_F(EndOfGameTest, TheLosePopupPostsAPositiveBestWithoutWaitingForIt) {
  SetBest(1500);
  ShowLose();
  auto post = t().Next("UpdatePlayerStatistics");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->body["Statistics"][0]["Value"], 1500);
  EXPECT_FALSE(loading());  // nothing on screen waits for the post
  Ok("UpdatePlayerStatistics", Json::object());
  EXPECT_TRUE(Logged("Scorvik.UpdateStat => Success! (Statistic 'cube-highscore', value 1500)"));
  EXPECT_FALSE(pm()->CachedObj(ScreenType::leaderboard));

  pm()->CachedObj(ScreenType::lose)->GetComponent<PopupLose>()->OnNoTapped();
  Ok("UpdatePlayerStatistics", Json::object());
  h().Seconds(0.6f);
  SetBest(0);
  ShowLose();
  EXPECT_EQ(Posts(), 0);  // a best of 0 is not posted
}

TEST_F(EndOfGameTest, NoThanksShowsTheLeaderboardOnceThePostSucceeds) {
  AllowInterstitials();
  SetBest(900);
  ShowLose();
  Ok("UpdatePlayerStatistics", Json::object());
  h().Seconds(1.0f);
  Click("btnNoThanks");
  EXPECT_TRUE(shown(ScreenType::localrank));
  EXPECT_EQ(AdOnScreen(), "interstitial");
  EXPECT_TRUE(loading());
  EXPECT_EQ(Posts(), 1);
  h().Frame();
  EXPECT_FALSE(pm()->CachedObj(ScreenType::leaderboard));  // the backend answers later
  Ok("UpdatePlayerStatistics", Json::object());
  EXPECT_TRUE(shown(ScreenType::leaderboard));
  EXPECT_FALSE(loading());
  EXPECT_TRUE(ui()->isPopupShowed);
  EXPECT_EQ(CloseInterstitial(), "popup_lose");  // the interstitial paused the app until now
  h().Seconds(0.6f);
  EXPECT_FALSE(shown(ScreenType::localrank));
}

TEST_F(EndOfGameTest, NoThanksWithoutAPositiveBestShowsTheLeaderboardAtOnce) {
  SetBest(0);
  ShowLose();
  Click("btnNoThanks");
  EXPECT_TRUE(shown(ScreenType::leaderboard));
  EXPECT_EQ(Posts(), 0);
}

TEST_F(EndOfGameTest, AFailedPostLeavesTheLocalRankAndTheOverlayGoesAwayAfterFifteenSeconds) {
  SetBest(900);
  ShowLose();
  Ok("UpdatePlayerStatistics", Json::object());
  Click("btnNoThanks");
  EXPECT_TRUE(loading());
  Fail("UpdatePlayerStatistics", Response{0, Json::object()});  // a message-less error: the overlay stays
  h().Seconds(14.7f);
  EXPECT_TRUE(loading());
  h().Seconds(0.3f);
  EXPECT_FALSE(loading());
  EXPECT_TRUE(shown(ScreenType::localrank));
  EXPECT_FALSE(pm()->CachedObj(ScreenType::leaderboard));
}

TEST_F(EndOfGameTest, TheCountdownEndsOnTheLeaderboardOverTheLosePopup) {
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
  EXPECT_EQ(t().Count("GetLeaderboard"), 1u);
}

TEST_F(EndOfGameTest, ABestBeyond32BitsIsNotPostedAndTheLocalRankStays) {
  SetBest(3000000000LL);
  ShowLose();
  EXPECT_EQ(Posts(), 0);
  Click("btnNoThanks");
  h().Seconds(0.5f);
  EXPECT_EQ(Posts(), 0);
  EXPECT_TRUE(shown(ScreenType::localrank));
  EXPECT_FALSE(pm()->CachedObj(ScreenType::leaderboard));
}

TEST_F(EndOfGameTest, ReplayFromTheLocalRankKeepsTheLogin) {
  SetBest(0);
  ShowLose();
  Click("btnNoThanks");
  h().Seconds(0.6f);
  pm()->ShowPopup(ScreenType::localrank);
  h().Seconds(0.6f);
  GameData::gameplayData("{\"x\":1}");
  Click("btnReplay");
  h().Frames(3);
  EXPECT_EQ(GameData::gameplayData(), "");
  EXPECT_TRUE(m()->IsLoggedOnFacebook());
  EXPECT_EQ(m()->FacebookUserName(), "Pat");
  // The next loss posts again.
  h().Seconds(0.6f);
  SetBest(50);
  ShowLose();
  EXPECT_EQ(Posts(), 1);
}

}  // namespace
}  // namespace socialtest
