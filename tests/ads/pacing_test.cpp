// Interstitial pacing end to end on the test network: the first-show threshold and its stored
// flag, the next-time gate, the fallback request when nothing is loaded, the gap after a
// rewarded video and the resume that follows a video.
#include "ads_fixture.h"

namespace adstest {
namespace {

class PacingTest : public AdsTest {
 protected:
  // 20 frames a second: the pacing spans minutes of game time.
  void SetUp() override { Boot({}, 0.05f); }
};

TEST_F(PacingTest, AFreshInstallWaitsForTheThresholdThenStoresTheFlagAndShows) {
  const std::string dir = harness::MakeTempDir("pacing-launches");  // kept for the second launch
  Boot(dir, 0.05f);
  LoadEverything();
  ClockTo(40.0f);
  manager()->ShowInter("popup_setting");
  EXPECT_EQ(OnScreen(), "none");
  EXPECT_FALSE(GameData::interOn());

  ClockTo(61.0f);
  manager()->ShowInter("popup_setting");
  EXPECT_TRUE(GameData::interOn());
  EXPECT_EQ(OnScreen(), "interstitial");
  Deliver();
  EXPECT_TRUE(h().app().paused());  // the app is in the background under the ad
  EXPECT_EQ(CountEvent("ad_inter_show"), 0);  // reported at the close
  ASSERT_TRUE(ads().Close());
  h().Frame();
  EXPECT_EQ(LastParam("ad_inter_show"), "popup_setting");
  EXPECT_FALSE(h().app().paused());
  EXPECT_NEAR(manager()->nextTimeShowInter(), eng::time::Now() + manager()->distanceTimeShowInter(), 0.1f);
  EXPECT_EQ(manager()->AdInterCount, 1);

  // The next launch: the threshold no longer applies, the first 30 s still do.
  Boot(dir, 0.05f);
  LoadEverything();
  ClockTo(29.5f);
  manager()->ShowInter("popup_pause");
  EXPECT_EQ(OnScreen(), "none");
  ClockTo(30.1f);
  manager()->ShowInter("popup_pause");
  EXPECT_EQ(OnScreen(), "interstitial") << manager()->nextTimeShowInter() << " " << GameData::interOn() << " "
                                        << manager()->primary()->InterState() << " " << eng::time::Now();
}

TEST_F(PacingTest, AClosedGateNeitherShowsNorRequests) {
  GameData::interOn(true);
  LoadEverything();
  ClockTo(20.0f);
  const int requests = ads().LoadRequests(AdKind::Interstitial);
  manager()->ShowInter("popup_lose");
  manager()->ShowInter("popup_lose");
  EXPECT_EQ(OnScreen(), "none");
  EXPECT_EQ(ads().LoadRequests(AdKind::Interstitial), requests);

  // The callback form: the gate closed, the close step runs at once, without the threshold.
  GameData::interOn(false);
  int closes = 0;
  manager()->ShowInter([&] { ++closes; });
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(ads().LoadRequests(AdKind::Interstitial), requests);
}

TEST_F(PacingTest, WithBothAdaptersEmptyThePrimaryRequestsAndNothingIsReported) {
  GameData::interOn(true);
  // The primary's interstitial fails, so does the secondary's it asked for.
  ASSERT_TRUE(ads().FailLoad(AdKind::Interstitial));
  h().Frame();
  EXPECT_EQ(manager()->secondary()->InterState(), "loading");
  ASSERT_TRUE(ads().FailLoad(AdKind::Interstitial));
  h().Frame();
  EXPECT_EQ(manager()->primary()->InterState(), "none");
  EXPECT_EQ(manager()->secondary()->InterState(), "none");  // not followed up
  EXPECT_EQ(CountEvent("ad_inter_load"), 2);

  ClockTo(31.0f);
  const int requests = ads().LoadRequests(AdKind::Interstitial);
  manager()->ShowInter("popup_morebomb");
  EXPECT_EQ(OnScreen(), "none");
  EXPECT_EQ(ads().LoadRequests(AdKind::Interstitial), requests + 1);
  EXPECT_EQ(manager()->primary()->InterState(), "loading");
  EXPECT_EQ(manager()->secondary()->InterState(), "none");
  h().Frame();
  EXPECT_EQ(CountEvent("ad_inter_show"), 0);

  // The secondary stands in when only it has one.
  ASSERT_TRUE(ads().FailLoad(AdKind::Interstitial));
  h().Frame();
  ASSERT_TRUE(ads().CompleteLoad(AdKind::Interstitial));
  h().Frame();
  EXPECT_EQ(manager()->GetOrderShowInter(), manager()->secondary());
}

TEST_F(PacingTest, ARewardedCloseSetsTheNextTimeFromItsOwnGapEvenWhenThatIsEarlier) {
  GameData::interOn(true);
  LoadEverything();
  manager()->SetInterTimeStep(40);
  manager()->SetInterVideoTimeStep(20);
  ClockTo(60.0f);
  manager()->ShowInter("popup_setting");
  ASSERT_EQ(OnScreen(), "interstitial");
  ads().Close();
  h().Frame();
  EXPECT_NEAR(manager()->nextTimeShowInter(), 100.0f, 0.1f);
  LoadEverything();

  ClockTo(100.0f);
  bool rewarded = false;
  manager()->ShowVideo(nullptr, nullptr, [&] { rewarded = true; });
  WatchVideo();
  EXPECT_TRUE(rewarded);
  EXPECT_NEAR(manager()->nextTimeShowInter(), 120.0f, 0.3f);
  // A next time of 140 is pulled back to 120 as well.
  manager()->SetInterTimeStep(40);
  LoadEverything();
  ClockTo(121.0f);
  manager()->ShowInter("popup_setting");
  ASSERT_EQ(OnScreen(), "interstitial");
  ads().Close();
  h().Frame();
  ASSERT_NEAR(manager()->nextTimeShowInter(), 161.0f, 0.1f);
  LoadEverything();
  manager()->ShowVideo(nullptr, nullptr, nullptr);
  WatchVideo();
  EXPECT_NEAR(manager()->nextTimeShowInter(), 141.0f, 0.3f);
}

TEST_F(PacingTest, TheResumeAfterAVideoShowsNothingAndTheNextOneMay) {
  GameData::interOn(true);
  LoadEverything();
  manager()->SetInterVideoTimeStep(0);
  ClockTo(31.0f);
  manager()->ShowVideo(nullptr, nullptr, nullptr);
  EXPECT_TRUE(manager()->isVideoShowed);
  Deliver();
  EXPECT_TRUE(h().app().paused());
  LoadEverything();  // the next interstitial is ready
  ads().Close();
  h().Frame();  // the close steps, then the resume
  EXPECT_FALSE(h().app().paused());
  EXPECT_FALSE(manager()->isVideoShowed);
  EXPECT_EQ(OnScreen(), "none");

  LoadEverything();
  h().app().Pause();
  h().app().Resume();
  EXPECT_EQ(OnScreen(), "interstitial");
  ads().Close();
  h().Frame();
  EXPECT_EQ(LastParam("ad_inter_show"), "on_resume");
}

}  // namespace
}  // namespace adstest
