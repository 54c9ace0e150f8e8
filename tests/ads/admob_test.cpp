// The ad network adapter on the test network: which steps of each notification run inside it,
// on the network's thread, and which wait for the main-thread queue; test ids; the load rules;
// the banner's one report; the reward slot; the failure chain of the two adapters.
#include <thread>

#include "ads/Admob.h"
#include "ads_fixture.h"

namespace adstest {
namespace {

class AdmobTest : public AdsTest {
 protected:
  void SetUp() override {
    AdsTest::SetUp();
    LoadEverything();  // the manager's own first loads are out of the way
    ClearLog();
    sdk::analytics::ClearSentEvents();
  }
  // An adapter of our own, with counters for every owner hook.
  std::shared_ptr<Admob> Make(bool test = true) {
    IDAds ids{"app", "my-banner", "my-inter", "my-video"};
    auto a = Admob::Create(ids, test, [this] { ++interHooks; }, [this] { ++videoHooks; }, TypeAds::Admob1);
    a->actionInterLoadFailed = [this] { ++interFailed; };
    a->actionInterOnClose = [this] { order.push_back("owner"); };
    a->actionVideoOnClose = [this] { order.push_back("owner"); };
    a->actionVideoLoadFailed = [this] {
      ++videoFailed;
      failedOnMain = std::this_thread::get_id() == main;
    };
    return a;
  }
  int interHooks = 0, videoHooks = 0, interFailed = 0, videoFailed = 0;
  bool failedOnMain = true;
  std::vector<std::string> order;
  std::thread::id main = std::this_thread::get_id();
};

TEST_F(AdmobTest, TestAdsUseTheTestUnitsWhateverSetWasGiven) {
  auto test = Make(true);
  test->LoadInter();
  test->LoadVideo();
  test->LoadBanner();
  EXPECT_EQ(ads().RequestedUnits(AdKind::Interstitial).back(), sdk::admob::kTestInterstitialId);
  EXPECT_EQ(ads().RequestedUnits(AdKind::Rewarded).back(), sdk::admob::kTestRewardedId);
  EXPECT_EQ(ads().RequestedUnits(AdKind::Banner).back(), sdk::admob::kTestBannerId);
  auto own = Make(false);
  own->LoadInter();
  EXPECT_EQ(ads().RequestedUnits(AdKind::Interstitial).back(), "my-inter");
  EXPECT_EQ(sdk::admob::MobileAds::GetRequestConfiguration().tagForChildDirectedTreatment, -1);
}

TEST_F(AdmobTest, InterstitialStepsWaitForTheMainThreadQueue) {
  auto a = Make();
  a->LoadInter();
  ASSERT_TRUE(ads().FailLoad(AdKind::Interstitial));
  // Heard on the network's thread: only the log line so far.
  EXPECT_EQ(Logged("HandleInterstitialFailedToLoad"), 1);
  EXPECT_EQ(interFailed, 0);
  EXPECT_EQ(CountEvent("ad_inter_load"), 0);
  eng::MainQueue().RunAll();
  EXPECT_EQ(interFailed, 1);
  EXPECT_EQ(LastParam("ad_inter_load"), "failed");

  a->LoadInter();
  ASSERT_TRUE(ads().CompleteLoad(AdKind::Interstitial));
  EXPECT_EQ(Logged("HandleInterstitialLoaded"), 0);
  eng::MainQueue().RunAll();
  EXPECT_EQ(Logged("HandleInterstitialLoaded"), 1);
  EXPECT_EQ(LastParam("ad_inter_load"), "success");
  ASSERT_TRUE(a->IsInter());

  int opens = 0, closes = 0;
  a->ShowInter([&] { ++opens; }, [&] { ++closes; order.push_back("caller"); });
  ads().Advance(0.0f);
  EXPECT_EQ(Logged("HandleInterstitialOpened"), 1);
  EXPECT_EQ(opens, 0);
  eng::MainQueue().RunAll();
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(a->InterState(), "shown");
  ads().Close();
  EXPECT_EQ(closes, 0);
  EXPECT_EQ(interHooks, 0);
  eng::MainQueue().RunAll();
  // The owner's reaction, the counter hook, then the caller; the slots are emptied.
  EXPECT_EQ(order, (std::vector<std::string>{"owner", "caller"}));
  EXPECT_EQ(interHooks, 1);
  EXPECT_FALSE(a->_closeAdsHandler);
  EXPECT_FALSE(a->_openAdsHandler);
  EXPECT_EQ(Logged(std::string("------------- Admob1, idInter = ") + sdk::admob::kTestInterstitialId), 1);
  EXPECT_FALSE(a->IsInter());  // a closed ad answers false until the next load
}

TEST_F(AdmobTest, RewardedLoadNotificationsAreHandledOnTheNetworksThread) {
  auto a = Make();
  a->LoadVideo();
  ASSERT_TRUE(ads().FailLoad(AdKind::Rewarded));
  EXPECT_EQ(videoFailed, 1);  // before the queue ran
  EXPECT_FALSE(failedOnMain);
  EXPECT_EQ(Logged("HandleRewardedAdFailedToLoad"), 1);
  a->LoadVideo();
  ASSERT_TRUE(ads().CompleteLoad(AdKind::Rewarded));
  EXPECT_EQ(Logged("HandleRewardedAdLoaded"), 1);
  EXPECT_TRUE(a->IsVideo());
}

TEST_F(AdmobTest, AnEarnedRewardRunsOnceEmptiesItsSlotAndComesBeforeTheClose) {
  auto a = Make();
  a->LoadVideo();
  ads().CompleteLoad(AdKind::Rewarded);
  int rewards = 0;
  a->_rewardVideoHandler = [&] {
    ++rewards;
    order.push_back("reward");
  };
  a->_closeAdsHandler = [&] { order.push_back("caller"); };
  a->ShowVideo();
  EXPECT_TRUE(manager()->isVideoShowed);
  ads().Advance(0.0f);
  ASSERT_TRUE(ads().EarnReward());
  EXPECT_EQ(Logged("HandleUserEarnedReward"), 1);
  ads().EarnReward();  // the end of the same video is not heard twice
  ASSERT_TRUE(ads().Close());
  EXPECT_EQ(rewards, 0);  // everything still waits for the queue
  eng::MainQueue().RunAll();
  EXPECT_EQ(rewards, 1);
  EXPECT_EQ(Logged("HandleUserEarnedReward"), 1);
  EXPECT_EQ(order, (std::vector<std::string>{"reward", "owner", "caller"}));
  EXPECT_EQ(videoHooks, 1);
  EXPECT_FALSE(a->_rewardVideoHandler);
}

TEST_F(AdmobTest, AVideoClosedEarlyRunsTheCloseStepsAndKeepsTheRewardSlot) {
  auto a = Make();
  a->LoadVideo();
  ads().CompleteLoad(AdKind::Rewarded);
  int rewards = 0;
  a->ShowVideo([&] { ++rewards; });
  ads().Advance(4.0f);  // of 5
  ASSERT_TRUE(ads().Close());
  eng::MainQueue().RunAll();
  ads().Advance(5.0f);
  eng::MainQueue().RunAll();
  EXPECT_EQ(rewards, 0);
  EXPECT_EQ(videoHooks, 1);
  EXPECT_TRUE(a->_rewardVideoHandler);
  EXPECT_EQ(Logged("HandleRewardedAdClosed"), 1);
}

TEST_F(AdmobTest, LoadInterWhileLoadedDoesNothingAndWhileLoadingStartsOver) {
  auto a = Make();
  a->LoadInter();
  const int first = ads().LoadRequests(AdKind::Interstitial);
  a->LoadInter();  // still loading: a new request
  EXPECT_EQ(ads().LoadRequests(AdKind::Interstitial), first + 1);
  ASSERT_TRUE(ads().CompleteLoad(AdKind::Interstitial));
  EXPECT_FALSE(ads().CompleteLoad(AdKind::Interstitial));  // the first was destroyed
  eng::MainQueue().RunAll();
  EXPECT_EQ(Logged("HandleInterstitialLoaded"), 1);
  a->LoadInter();  // loaded: nothing
  EXPECT_EQ(ads().LoadRequests(AdKind::Interstitial), first + 1);
}

TEST_F(AdmobTest, OnlyTheFirstBannerResultIsReported) {
  auto a = Make();
  a->LoadBanner();
  ASSERT_TRUE(ads().FailLoad(AdKind::Banner));
  EXPECT_TRUE(a->IsLoadBannerError());  // set inside the notification
  EXPECT_TRUE(a->requestedBanner());
  eng::MainQueue().RunAll();
  EXPECT_EQ(LastParam("ad_banner_load"), "failed");
  a->LoadBanner();
  a->LoadBanner();  // the previous view is destroyed: its answer never comes
  ASSERT_TRUE(ads().CompleteLoad(AdKind::Banner));
  EXPECT_FALSE(ads().CompleteLoad(AdKind::Banner));
  EXPECT_FALSE(a->IsLoadBannerError());
  eng::MainQueue().RunAll();
  EXPECT_EQ(CountEvent("ad_banner_load"), 1);
  ASSERT_TRUE(ads().TapBanner());
  eng::MainQueue().RunAll();
  EXPECT_EQ(Logged("HandleAdOpened"), 1);
  EXPECT_EQ(CountEvent("ad_banner_show"), 1);
}

TEST_F(AdmobTest, PrimaryFailuresGoToTheSecondaryWhoseFailuresAreNotFollowedUp) {
  manager()->primary()->LoadVideo();  // loaded already: no request
  AdsManager* m = manager();
  // Empty the primary's video by watching it.
  m->ShowVideo(nullptr, nullptr, nullptr);
  ads().Advance(0.0f);
  ads().Close();
  h().Frame();  // the close reloads the primary's video
  const int before = ads().LoadRequests(AdKind::Rewarded);
  ASSERT_TRUE(ads().FailLoad(AdKind::Rewarded));  // the primary's
  EXPECT_EQ(ads().LoadRequests(AdKind::Rewarded), before + 1);  // the secondary's, at once
  EXPECT_EQ(m->secondary()->VideoState(), "loading");
  ASSERT_TRUE(ads().FailLoad(AdKind::Rewarded));  // the secondary's
  h().Frames(3);
  EXPECT_EQ(ads().LoadRequests(AdKind::Rewarded), before + 1);
  EXPECT_EQ(m->GetOrderShowVideo(), nullptr);
}

}  // namespace
}  // namespace adstest
