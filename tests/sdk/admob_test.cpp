// The ad network stand-in on its test driver: answers on its own thread after the latency, the
// fill rate, the full-screen ads' close button and countdown, the app paused under them, and
// the settings from ads.json and the command line.
#include "sdk/admob/admob.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "engine/app/app.h"
#include "engine/base/main_queue.h"
#include "engine/gui/gui.h"
#include "engine/time/time.h"
#include "harness/harness.h"
#include "sdk/admob/test_driver.h"

namespace {

using namespace sdk::admob;

// Takes test ads through loading, showing and closing while two clocks are moved by hand. The
// driver's Advance moves the network's time and delivers its callbacks; a harness Frame lets the
// app react, by pausing or by updating the ad's widgets. A test therefore alternates the two, and
// looks for buttons through the event system after a frame. SetUp boots an app with default
// settings, and a test that needs others calls Boot again.
class AdNetworkTest : public ::testing::Test {
 protected:
  void Boot(std::vector<std::string> args = {}, const std::string& adsJson = {}) {
    sdk::admob::RegisterSettings();  // as the game does before it reads the command line
    h_.reset();
    harness::Harness::Options o;
    o.dataDir = harness::MakeTempDir("admob");
    // Written before the app is made so that the boot finds it. The stream is a temporary, so the
    // file is flushed and closed by the end of this statement.
    if (!adsJson.empty()) std::ofstream(o.dataDir + "/ads.json") << adsJson;
    o.args = std::move(args);
    h_ = std::make_unique<harness::Harness>(o);
    eng::InstallScreenLayer(h_->app());
    MobileAds::Initialize(nullptr);
  }
  void SetUp() override { Boot(); }
  void TearDown() override { h_.reset(); }
  bool CloseButton() {
    // The lookup needs a frame first, so that the widgets match the time the driver has just
    // reached.
    h_->Frame();
    return eng::EventSystem::current().FindButton("btnAdClose") != nullptr;
  }

  TestDriver ads;
  std::unique_ptr<harness::Harness> h_;
  std::thread::id main = std::this_thread::get_id();
};

TEST_F(AdNetworkTest, ALoadAnswersAfterTheLatencyOnTheNetworksThread) {
  RewardedAd ad(kTestRewardedId);
  std::thread::id heard;
  int loaded = 0;
  AdEvents e;
  e.onAdLoaded = [&] {
    ++loaded;
    heard = std::this_thread::get_id();
  };
  ad.SetEvents(e);
  ad.LoadAd(AdRequest{});
  // The two steps straddle the default latency of 0.5 s: 0.49 is too early, 0.49 + 0.02 = 0.51 is
  // past it.
  ads.Advance(0.49f);
  EXPECT_EQ(loaded, 0);
  EXPECT_FALSE(ad.IsLoaded());
  ads.Advance(0.02f);
  EXPECT_EQ(loaded, 1);
  // The callback noted the thread it ran on, which must differ from the one that built the
  // fixture.
  EXPECT_NE(heard, main);
  EXPECT_TRUE(ad.IsLoaded());
}

TEST_F(AdNetworkTest, AFillRateOfZeroAnswersNoFill) {
  NetworkSettings s;
  // With a rate of 0 the refusal is certain rather than a matter of chance.
  s.fillRate = 0.0f;
  ads.SetSettings(s);
  InterstitialAd ad(kTestInterstitialId);
  int code = -1;
  AdEvents e;
  e.onAdFailedToLoad = [&](const AdError& err) { code = err.code; };
  ad.SetEvents(e);
  ad.LoadAd(AdRequest{});
  ads.Advance(1.0f);
  EXPECT_EQ(code, kErrorNoFill);
  EXPECT_FALSE(ad.IsLoaded());
}

TEST_F(AdNetworkTest, AnInterstitialCanBeClosedAfterItsDelayAndPausesTheAppMeanwhile) {
  InterstitialAd ad(kTestInterstitialId);
  int opened = 0, closed = 0;
  AdEvents e;
  e.onAdOpening = [&] { ++opened; };
  e.onAdClosed = [&] { ++closed; };
  ad.SetEvents(e);
  ad.LoadAd(AdRequest{});
  // Ends the load at once, so the test need not step through the latency.
  ads.CompleteLoad(AdKind::Interstitial);
  ad.Show();
  // A step of zero delivers waiting callbacks without using up any of the close delay measured
  // below.
  ads.Advance(0.0f);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(ads.OnScreen(), "interstitial");
  // The pause reaches the app on its next frame, not inside the network's callback.
  h_->Frame();
  EXPECT_TRUE(h_->app().paused());
  // 1.9 s is short of the default close delay of 2 s, and the next 0.1 s completes it. This runs
  // on the driver's clock, so the paused app does not hold it up.
  ads.Advance(1.9f);
  EXPECT_FALSE(CloseButton());
  ads.Advance(0.1f);
  ASSERT_TRUE(CloseButton());
  eng::EventSystem::current().FindButton("btnAdClose")->Click();
  ads.Advance(0.0f);
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(ads.OnScreen(), "none");
  h_->Frame();
  EXPECT_FALSE(h_->app().paused());
  EXPECT_EQ(ad.state(), AdState::Closed);
}

TEST_F(AdNetworkTest, ARewardedVideoEarnsAtItsEndAndOnlyThenOffersTheCloseButton) {
  RewardedAd ad(kTestRewardedId);
  std::vector<std::string> heard;
  AdEvents e;
  e.onUserEarnedReward = [&](const Reward&) { heard.push_back("reward"); };
  e.onAdClosed = [&] { heard.push_back("closed"); };
  ad.SetEvents(e);
  ad.LoadAd(AdRequest{});
  ads.CompleteLoad(AdKind::Rewarded);
  ad.Show();
  // The default video lasts 5 s: at 4.9 there is neither reward nor close button, at 5.0 both are
  // there.
  ads.Advance(4.9f);
  EXPECT_TRUE(heard.empty());
  EXPECT_FALSE(CloseButton());
  ads.Advance(0.1f);
  EXPECT_EQ(heard, std::vector<std::string>{"reward"});
  ASSERT_TRUE(CloseButton());
  ads.Close();
  // The order matters as well as the count: the reward is reported before the close.
  EXPECT_EQ(heard, (std::vector<std::string>{"reward", "closed"}));
}

TEST_F(AdNetworkTest, ClosingAVideoEarlyEarnsNothingAndASecondShowFails) {
  RewardedAd ad(kTestRewardedId), other(kTestRewardedId);
  int rewards = 0, failedToShow = 0;
  AdEvents e;
  e.onUserEarnedReward = [&](const Reward&) { ++rewards; };
  e.onAdFailedToShow = [&](const AdError&) { ++failedToShow; };
  // Both ads report to the same counters, so the totals below cover the pair.
  ad.SetEvents(e);
  other.SetEvents(e);
  ad.LoadAd(AdRequest{});
  other.LoadAd(AdRequest{});
  ads.CompleteAllLoads();
  ad.Show();
  other.Show();  // one full-screen ad at a time
  ads.Advance(2.0f);
  EXPECT_EQ(failedToShow, 1);
  h_->Frame();
  ASSERT_TRUE(eng::EventSystem::current().FindButton("btnAdSkip"));
  eng::EventSystem::current().FindButton("btnAdSkip")->Click();
  // 2 + 10 s is well past the 5 s video, so a reward would have arrived by now had the closed ad
  // kept running.
  ads.Advance(10.0f);
  EXPECT_EQ(rewards, 0);
  EXPECT_EQ(ads.OnScreen(), "none");
  ad.Show();  // closed: not loaded any more
  ads.Advance(0.0f);
  EXPECT_EQ(failedToShow, 2);
}

TEST_F(AdNetworkTest, TheBannerIsA320By50BarAtTheBottomScaledLikeTheScreen) {
  BannerView banner(kTestBannerId, AdSize::Banner(), AdPosition::Bottom);
  banner.LoadAd(AdRequest{});
  EXPECT_EQ(BannerOnScreen(), "loading");
  ads.CompleteLoad(AdKind::Banner);
  h_->Frame();
  EXPECT_EQ(BannerOnScreen(), "shown");
  // 540 x 960 window: half a pixel per reference unit, 3 reference units per dp.
  EXPECT_FLOAT_EQ(BannerHeightPixels(), 75.0f);
  // 50 dp x 3 x 0.5 gives a bar 75 pixels high, so a point 40 up hits it and one 80 up passes over
  // it.
  eng::GameObject* hit = eng::EventSystem::current().Raycast({270.0f, 40.0f});
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->name, "AdBanner");
  EXPECT_EQ(eng::EventSystem::current().Raycast({270.0f, 80.0f}), nullptr);
  // A hidden banner still exists but takes no height; after Destroy the state is "none" instead.
  banner.Hide();
  EXPECT_EQ(BannerOnScreen(), "hidden");
  EXPECT_FLOAT_EQ(BannerHeightPixels(), 0.0f);
  banner.Show();
  banner.Destroy();
  EXPECT_EQ(BannerOnScreen(), "none");
}

// The middle of an active button on screen, in window pixels.
glm::vec2 MiddleOf(const std::string& name) {
  eng::Button* b = eng::EventSystem::current().FindButton(name);
  // A missing button gives a point outside the window, so a tap there presses nothing.
  if (!b) return {-1.0f, -1.0f};
  glm::vec2 c[4];
  b->gameObject()->GetComponent<eng::RectTransform>()->GetWorldCorners(c);
  // Corners 0 and 2 are diagonally opposite, so their average is the centre.
  return 0.5f * (c[0] + c[2]);
}

TEST_F(AdNetworkTest, AFingerAnywhereOnTheBannerOpensItsLandingPage) {
  BannerView banner(kTestBannerId, AdSize::Banner(), AdPosition::Bottom);
  int opened = 0;
  AdEvents e;
  e.onAdOpening = [&] { ++opened; };
  banner.SetEvents(e);
  banner.LoadAd(AdRequest{});
  ads.CompleteLoad(AdKind::Banner);
  h_->Frame();
  // 540 x 960: the bar spans x 30..510, y 0..75. The icon, the badge, the title, the "Open"
  // pill, the top edge and a corner: nothing drawn on the bar keeps the press from it.
  const glm::vec2 points[] = {{69, 37}, {140, 22}, {250, 51}, {461, 37}, {270, 73}, {507, 2}};
  int taps = 0;
  for (glm::vec2 p : points) {
    h_->Tap(p);
    ads.Advance(0.0f);
    // The expected count rises with each tap, so a tap that opens nothing, or opens twice, fails
    // at its own point.
    EXPECT_EQ(opened, ++taps) << "tap at " << p.x << ", " << p.y;
  }
  h_->Tap({270, 90});  // above the bar: the game's
  ads.Advance(0.0f);
  EXPECT_EQ(opened, taps);
}

TEST_F(AdNetworkTest, AFingerOnTheFullScreenAdsButtonsPressesThem) {
  // The interstitial: "Learn more" leaves for the advertiser, the close button closes.
  InterstitialAd inter(kTestInterstitialId);
  int left = 0, closed = 0, rewards = 0;
  // The same handlers serve all three ads, so the counts add up over the test: closed goes 1, 2,
  // 3.
  AdEvents e;
  e.onAdLeavingApplication = [&] { ++left; };
  e.onAdClosed = [&] { ++closed; };
  e.onUserEarnedReward = [&](const Reward&) { ++rewards; };
  inter.SetEvents(e);
  inter.LoadAd(AdRequest{});
  ads.CompleteLoad(AdKind::Interstitial);
  inter.Show();
  ads.Advance(2.0f);
  ASSERT_TRUE(CloseButton());
  h_->Tap(MiddleOf("btnAdLearnMore"));
  ads.Advance(0.0f);
  EXPECT_EQ(left, 1);
  // Following the link leaves the ad up, so it still has to be closed.
  EXPECT_EQ(ads.OnScreen(), "interstitial");
  h_->Tap(MiddleOf("btnAdClose"));
  ads.Advance(0.0f);
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(ads.OnScreen(), "none");

  // A rewarded video skipped halfway: closed, no reward.
  RewardedAd skipped(kTestRewardedId), watched(kTestRewardedId);
  skipped.SetEvents(e);
  watched.SetEvents(e);
  skipped.LoadAd(AdRequest{});
  watched.LoadAd(AdRequest{});
  // Both videos are loaded up front, so the second can be shown without another request.
  ads.CompleteAllLoads();
  skipped.Show();
  ads.Advance(2.5f);
  h_->Frame();
  h_->Tap(MiddleOf("btnAdSkip"));
  ads.Advance(0.0f);
  EXPECT_EQ(closed, 2);
  EXPECT_EQ(rewards, 0);

  // One watched to its end: the close button appears where the countdown was and closes it.
  h_->Frame();
  watched.Show();
  ads.Advance(5.0f);
  EXPECT_EQ(rewards, 1);
  ASSERT_TRUE(CloseButton());
  EXPECT_EQ(eng::EventSystem::current().FindButton("btnAdSkip"), nullptr);
  h_->Tap(MiddleOf("btnAdClose"));
  ads.Advance(0.0f);
  EXPECT_EQ(closed, 3);
  EXPECT_EQ(ads.OnScreen(), "none");
}

// The inputs of one boot and the settings expected from it; the numbers are seconds, except fill,
// which is a share from 0 to 1.
struct SettingsCase {
  std::vector<std::string> args;
  std::string adsJson;
  float latency, fill, video, closeDelay;
};

TEST_F(AdNetworkTest, SettingsComeFromAdsJsonThenTheCommandLineAndBadValuesKeepTheDefaults) {
  // In the third case the command line's latency of 3 beats the file's 2, fill 0.5 comes from the
  // file, video 12 from the command line, and the close delay keeps its default of 2. In the
  // fourth, 1.5 is out of range and "soon" and "long" are not numbers, so all defaults stay.
  const SettingsCase cases[] = {
      {{}, "", 0.5f, 1.0f, 5.0f, 2.0f},
      {{}, R"({"loadLatency": 2, "fillRate": 0.25, "videoLength": 8, "interCloseDelay": 1})", 2.0f, 0.25f, 8.0f, 1.0f},
      {{"--ad-latency", "3", "--ad-video-length", "12"}, R"({"loadLatency": 2, "fillRate": 0.5})", 3.0f, 0.5f, 12.0f, 2.0f},
      {{"--ad-fill-rate", "1.5", "--ad-latency", "soon"}, R"({"videoLength": "long"})", 0.5f, 1.0f, 5.0f, 2.0f},
      {{}, "not json", 0.5f, 1.0f, 5.0f, 2.0f},
  };
  for (const SettingsCase& c : cases) {
    // A new folder for each case, so no ads.json carries over from the one before.
    Boot(c.args, c.adsJson);
    NetworkSettings s = CurrentSettings();
    EXPECT_FLOAT_EQ(s.loadLatency, c.latency) << c.adsJson;
    EXPECT_FLOAT_EQ(s.fillRate, c.fill) << c.adsJson;
    EXPECT_FLOAT_EQ(s.videoLength, c.video) << c.adsJson;
    EXPECT_FLOAT_EQ(s.interCloseDelay, c.closeDelay) << c.adsJson;
  }
}

// In a headless run the library follows the frame loop's clock, and what a main-thread call
// sets off (the opening of a shown ad, the close of a tapped close button) reaches the game in
// the frame of the call, every time: the notification has run on the library's thread before the
// call returns, so its post cannot land in one frame in one run and in the next in another.
TEST(AdNetworkFrameClock, OpeningsAndClosesReachTheGameInTheFrameOfTheCall) {
  sdk::admob::RegisterSettings();
  harness::Harness::Options o;
  harness::Harness h(o);
  eng::InstallScreenLayer(h.app());
  MobileAds::Initialize(nullptr);
  RewardedAd ad(kTestRewardedId);
  uint64_t openedIn = 0, closedIn = 0;
  AdEvents e;
  e.onAdOpening = [&] { eng::MainQueue().Post([&] { openedIn = eng::GameClock().frameCount; }); };
  e.onAdClosed = [&] { eng::MainQueue().Post([&] { closedIn = eng::GameClock().frameCount; }); };
  ad.SetEvents(e);
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ad.LoadAd(AdRequest{});
    for (int i = 0; i < 120 && !ad.IsLoaded(); ++i) h.Frame();
    ASSERT_TRUE(ad.IsLoaded());
    ad.Show();
    h.Frame();
    EXPECT_EQ(openedIn, eng::GameClock().frameCount) << "the opening came a frame late";
    h.UnscaledSeconds(5.1f);  // the video to its end: the close button appears
    ASSERT_TRUE(h.TapButton("btnAdClose"));
    EXPECT_EQ(closedIn, eng::GameClock().frameCount) << "the close came a frame late";
    h.Frames(2);
  }
}

}  // namespace
