// A full-screen ad pauses the app as a phone does: the paused notifications run when it opens
// (the board is saved), game time and every game-time wait stand still while it is up, and the
// resumed notifications run when it closes. Played with the default ad settings (a 5 s video)
// and the ad network's clock following the frame loop, as a player meets them: the continue
// bought with a video after a loss, the lose countdown resuming where it stopped, and an
// interstitial over the board.
#include "ads/AdsManager.h"
#include "core/GameData.h"
#include "core/GameplayData.h"
#include "core/SaveGameplayData.h"
#include "screen_fixture.h"
#include "ui/PopupLose.h"

namespace uitest {
namespace {

class AdPauseTest : public ScreenTest {
 protected:
  void StartPlay() {
    h().Seconds(0.6f);  // the board restore; the test ads load meanwhile
    ui()->OnGamePlay();
    h().Seconds(0.6f);
    ASSERT_TRUE(ui()->isStarted);
  }
  std::string secondsText() { return popup(ScreenType::lose)->GetComponent<PopupLose>()->txtSecond->text; }
  void FramesUntil(const std::function<bool()>& cond, int limit = 1200) {
    for (int i = 0; i < limit && !cond(); ++i) h().Frame();
  }
  // Taps a button through the pointer, where it is on screen, as a finger does.
  void TapButton(const std::string& name) { ASSERT_TRUE(h().TapButton(name)) << "no active button " << name; }
};

TEST_F(AdPauseTest, AContinueBoughtWithAVideoContinuesWithTheDefaultSettings) {
  ASSERT_FLOAT_EQ(sdk::admob::CurrentSettings().videoLength, 5.0f);
  StartPlay();
  ui()->IncreaseScore(300 - ScoreManager::instance->currentScore);
  ui()->OnLose();
  h().Seconds(0.5f);
  ASSERT_TRUE(shown(ScreenType::lose));
  EXPECT_EQ(secondsText(), "5");
  h().Seconds(1.0f);  // 1.5 s into the 5 s countdown
  EXPECT_EQ(secondsText(), "4");

  TapButton("btnContinue");
  FramesUntil([] { return eng::GameClock().paused; }, 10);
  ASSERT_EQ(AdOnScreen(), "rewarded");
  ASSERT_TRUE(h().app().paused()) << "the video did not pause the app";
  const float gameTimeAtOpen = eng::time::Now();

  // The whole 5 s video plays in real time; the countdown, a game-time wait, stands still.
  h().UnscaledSeconds(5.5f);
  EXPECT_NEAR(eng::time::Now(), gameTimeAtOpen, 1e-4f);
  EXPECT_EQ(secondsText(), "4");
  EXPECT_TRUE(shown(ScreenType::lose));
  EXPECT_FALSE(popup(ScreenType::localrank)) << "the countdown ran out under the video";
  EXPECT_EQ(CountEvent("ad_video_reward"), 1);
  EXPECT_TRUE(ui()->isPopupShowed);

  TapButton("btnAdClose");
  FramesUntil([this] { return !h().app().paused(); }, 10);
  EXPECT_EQ(AdOnScreen(), "none");
  ASSERT_FALSE(h().app().paused());
  // The game continues: the lose popup goes 0.5 s later, the screen takes touches again.
  h().Seconds(0.6f);
  EXPECT_FALSE(ui()->isPopupShowed);
  h().Seconds(1.0f);
  EXPECT_FALSE(shown(ScreenType::lose));
  h().Seconds(6.0f);
  EXPECT_FALSE(popup(ScreenType::localrank));
  EXPECT_FALSE(shown(ScreenType::lose));
  EXPECT_FALSE(ui()->isPopupShowed);
  EXPECT_TRUE(ui()->isStarted);
  EXPECT_EQ(ScoreManager::instance->currentScore, 300);
  EXPECT_EQ(AdsManager::instance()->AdVideoCount, 1);
  EXPECT_EQ(AdOnScreen(), "none") << "no interstitial on the return from a video";
}

// A kill while the continue's video is up (a phone's app killed behind a full-screen ad) loses
// no board: the video's pause stored the board under the lose popup, and the next start
// resumes it.
TEST_F(AdPauseTest, AKillDuringTheContinuesVideoKeepsTheBoard) {
  StartPlay();
  ui()->IncreaseScore(420 - ScoreManager::instance->currentScore);
  ui()->OnLose();
  h().Seconds(0.5f);
  ASSERT_TRUE(shown(ScreenType::lose));
  TapButton("btnContinue");
  FramesUntil([] { return eng::GameClock().paused; }, 10);
  ASSERT_EQ(AdOnScreen(), "rewarded");
  // The kill: nothing more runs; what the store holds now is what the next start finds.
  auto stored = GameplayData::FromJson(GameData::gameplayData());
  ASSERT_TRUE(stored) << "the board is gone";
  EXPECT_EQ(stored->score, 420);
  EXPECT_FALSE(stored->data.empty());
}

TEST_F(AdPauseTest, AVideoSkippedEarlyLetsTheCountdownResumeWhereItStopped) {
  StartPlay();
  ui()->OnLose();
  h().Seconds(1.5f);
  ASSERT_EQ(secondsText(), "4");
  const float openedAt = eng::time::Now();
  TapButton("btnContinue");
  FramesUntil([] { return eng::GameClock().paused; }, 10);
  ASSERT_EQ(AdOnScreen(), "rewarded");
  const float elapsedBefore = eng::time::Now() - openedAt;
  h().UnscaledSeconds(2.0f);
  TapButton("btnAdSkip");  // closes early: no reward
  FramesUntil([this] { return !h().app().paused(); }, 10);
  ASSERT_EQ(AdOnScreen(), "none");
  EXPECT_EQ(CountEvent("ad_video_reward"), 0);
  EXPECT_EQ(secondsText(), "4");
  // 5 s of game time after the popup opened, counted without the video, the countdown declines.
  const float left = 5.0f - 1.5f - elapsedBefore;
  h().Seconds(left - 0.1f);
  EXPECT_TRUE(shown(ScreenType::lose));
  EXPECT_FALSE(popup(ScreenType::localrank));
  FramesUntil([this] { return shown(ScreenType::localrank); }, 20);
  EXPECT_TRUE(shown(ScreenType::localrank));
}

TEST_F(AdPauseTest, AnInterstitialSavesTheBoardWhenItOpensAndStopsTheGameUntilItCloses) {
  AllowInterstitials();
  StartPlay();
  GameData::gameplayData("");
  std::vector<std::string> heard;
  // A recorder of the app's pause notifications.
  struct PauseRecorder : eng::Component {
    std::vector<std::string>* j = nullptr;
    void OnApplicationPause(bool p) override { j->push_back(p ? "pause" : "resume"); }
  };
  h().scene().CreateObject("rec")->AddComponent<PauseRecorder>()->j = &heard;
  h().Frames(2);
  heard.clear();
  Click("btnSetting");
  h().Seconds(0.6f);
  Click("btnResume");  // the pause popup's close brings an interstitial
  FramesUntil([] { return eng::GameClock().paused; }, 10);
  ASSERT_EQ(AdOnScreen(), "interstitial");
  EXPECT_EQ(heard, (std::vector<std::string>{"pause"}));
  EXPECT_NE(GameData::gameplayData(), "") << "the board was not saved when the ad opened";
  const float t = eng::time::Now();
  h().UnscaledSeconds(3.0f);  // past the close delay
  EXPECT_NEAR(eng::time::Now(), t, 1e-4f);
  TapButton("btnAdClose");
  FramesUntil([this] { return !h().app().paused(); }, 10);
  EXPECT_EQ(heard, (std::vector<std::string>{"pause", "resume"}));
  h().Seconds(0.5f);
  EXPECT_GT(eng::time::Now(), t + 0.45f);
  EXPECT_EQ(AdOnScreen(), "none");
}

}  // namespace
}  // namespace uitest
