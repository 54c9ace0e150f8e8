// The video loading popup: its two timers on the game clock, a restart, a close, and the
// not-ready message.
#include "ads_fixture.h"

namespace adstest {
namespace {

class LoadingPopupTest : public AdsTest {
 protected:
  void SetUp() override {
    AdsTest::SetUp();
    // Interstitials and banner answered; the rewarded video of the primary stays pending.
    ads().CompleteLoad(AdKind::Interstitial);
    ads().CompleteLoad(AdKind::Banner);
    h().Frame();
  }
  void Ask() {
    manager()->ShowVideo([this] { ++opens; }, nullptr, [this] { ++rewards; });
  }
  std::string title() { return loading()->txtTitle->text; }
  int opens = 0, rewards = 0;
};

TEST_F(LoadingPopupTest, AVideoReadyAfterOneSecondIsShownAtThreeSecondsNotEarlier) {
  Ask();
  ASSERT_TRUE(loading()->isShown());
  EXPECT_EQ(title(), "Loading...");
  h().Seconds(1.0f);
  ASSERT_TRUE(ads().CompleteLoad(AdKind::Rewarded));
  h().Seconds(1.9f);
  EXPECT_EQ(OnScreen(), "none");
  EXPECT_TRUE(loading()->isShown());
  h().UnscaledSeconds(0.15f);  // the video pauses the app when it opens
  EXPECT_EQ(OnScreen(), "rewarded");
  EXPECT_FALSE(loading()->isShown());
  EXPECT_TRUE(manager()->isVideoShowed);
  // The requester's steps were left in the adapters: the video rewards it as usual.
  WatchVideo();
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(rewards, 1);
  EXPECT_EQ(CountEvent("popup_video_not_ready"), 0);
}

TEST_F(LoadingPopupTest, NotReadyAfterThreeSecondsSaysSoOnceAndClosesAtFourAndAHalf) {
  Ask();
  const int requests = ads().LoadRequests(AdKind::Rewarded);
  h().Seconds(3.05f);
  EXPECT_EQ(title(), "Reward is not ready\nTry again");
  EXPECT_TRUE(loading()->isShown());
  EXPECT_EQ(CountEvent("popup_video_not_ready"), 1);
  EXPECT_EQ(ads().LoadRequests(AdKind::Rewarded), requests + 1);  // asked again
  h().Seconds(1.4f);
  EXPECT_TRUE(loading()->isShown());
  h().Seconds(0.1f);
  EXPECT_FALSE(loading()->isShown());
  h().Seconds(3.0f);
  EXPECT_EQ(CountEvent("popup_video_not_ready"), 1);
  EXPECT_EQ(opens + rewards, 0);  // the requester hears nothing
}

TEST_F(LoadingPopupTest, OpeningAgainWithinThreeSecondsRestartsBothTimers) {
  Ask();
  h().Seconds(2.0f);
  Ask();
  h().Seconds(2.9f);  // 4.9 s after the first opening, 2.9 s after the second
  EXPECT_EQ(title(), "Loading...");
  EXPECT_EQ(CountEvent("popup_video_not_ready"), 0);
  h().Seconds(0.15f);
  EXPECT_EQ(CountEvent("popup_video_not_ready"), 1);
  h().Seconds(1.4f);
  EXPECT_TRUE(loading()->isShown());
  h().Seconds(0.1f);
  EXPECT_FALSE(loading()->isShown());
  h().Seconds(5.0f);
  EXPECT_EQ(CountEvent("popup_video_not_ready"), 1);
}

TEST_F(LoadingPopupTest, ClosingCancelsTheTimersAndStillAsksForAVideo) {
  Ask();
  h().Seconds(1.0f);
  const int requests = ads().LoadRequests(AdKind::Rewarded);
  loading()->DisplayVideoLoading(false);
  EXPECT_FALSE(loading()->isShown());
  EXPECT_EQ(ads().LoadRequests(AdKind::Rewarded), requests + 1);
  ASSERT_TRUE(ads().CompleteLoad(AdKind::Rewarded));
  h().Seconds(5.0f);
  EXPECT_EQ(OnScreen(), "none");  // the check never ran
  EXPECT_EQ(CountEvent("popup_video_not_ready"), 0);
}

TEST_F(LoadingPopupTest, TheOverlayCoversTheScreenAndTakesPresses) {
  Ask();
  h().Frame();
  eng::GameObject* hit = eng::EventSystem::current().Raycast({270.0f, 300.0f});
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit, loading()->loadingPanel);
}

// The title is the panel's "txtTitle" text, and the overlay's looks never hide it or fade it:
// the player reads both messages in full.
TEST_F(LoadingPopupTest, TheTitleIsThePanelsTxtTitleAndStaysInSightInBothStates) {
  Ask();
  h().Frame();
  eng::Transform* panel = loading()->transform().Find("LoadingPanel");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->gameObject(), loading()->loadingPanel);
  eng::Transform* titleObj = panel->Find("txtTitle");
  ASSERT_NE(titleObj, nullptr);
  eng::Text* title = titleObj->gameObject()->GetComponent<eng::Text>();
  EXPECT_EQ(title, loading()->txtTitle);
  for (const char* expected : {"Loading...", "Reward is not ready\nTry again"}) {
    if (std::string(expected) != "Loading...") h().Seconds(3.05f);
    h().Frames(20);  // the opening pop and the change of state have played
    EXPECT_EQ(title->text, expected);
    EXPECT_TRUE(titleObj->gameObject()->activeInHierarchy()) << expected;
    EXPECT_FLOAT_EQ(title->color.a, 1.0f) << expected;
    EXPECT_NEAR(panel->Find("Panel")->localScale().x, 1.0f, 1e-4f) << expected;  // the card at full size
  }
}

// The state dump lists the overlay with the other popups, with what it says, while it is up.
TEST_F(LoadingPopupTest, TheStateDumpShowsTheOverlayAmongThePopupsWhileItIsUp) {
  auto overlay = [] {
    std::vector<std::string> texts;
    bool found = false;
    const eng::json::Json dump = content::DumpState();
    for (const auto& p : dump["view"]["popups"])
      if (p.value("name", "") == "VideoLoadingPopup") {
        found = true;
        for (const auto& t : p["texts"]) texts.push_back(t.get<std::string>());
      }
    return std::make_pair(found, texts);
  };
  EXPECT_FALSE(overlay().first);
  Ask();
  h().Frame();
  auto has = [](const std::vector<std::string>& texts, const std::string& t) {
    return std::find(texts.begin(), texts.end(), t) != texts.end();
  };
  auto up = overlay();
  EXPECT_TRUE(up.first);
  EXPECT_TRUE(has(up.second, "Loading..."));
  h().Seconds(3.05f);
  up = overlay();
  EXPECT_TRUE(up.first);
  EXPECT_TRUE(has(up.second, "Reward is not ready\nTry again"));
  EXPECT_FALSE(has(up.second, "Loading..."));
  h().Seconds(1.5f);
  EXPECT_FALSE(overlay().first);
}

}  // namespace
}  // namespace adstest
