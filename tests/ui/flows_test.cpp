// The game screen's flows, row by row: home, play, settings, pause, the item offers, the
// cube-created popup and the end of a game.
#include "ads/AdsManager.h"
#include "content/sounds.h"
#include "core/DorvCube.h"
#include "core/GameData.h"
#include "screen_fixture.h"
#include "ui/PopupCubeCreated.h"
#include "ui/PopupGetItem.h"
#include "ui/PopupLose.h"
#include "ui/StartFadeScreen.h"

namespace uitest {
namespace {

class FlowTest : public ScreenTest {
 protected:
  eng::GameObject* logo() { return ui()->objLogo; }
  // Watches the rewarded video on screen to its end and closes it, as the player does.
  void WatchVideo() {
    ASSERT_EQ(AdOnScreen(), "rewarded");
    sdk::admob::TestDriver ads(sdk::admob::TestDriver::Clock::Frames);
    ASSERT_TRUE(ads.EarnReward());
    h().Frame();
    ASSERT_TRUE(ads.Close());
    h().Frame();
  }
  std::string secondsText() {
    return popup(ScreenType::lose)->GetComponent<PopupLose>()->txtSecond->text;
  }
  // Play started without launching anything, after the board restore (0.5 s) is done.
  void StartPlay() {
    h().Seconds(0.6f);
    ui()->OnGamePlay();
    h().Seconds(0.6f);
    ASSERT_TRUE(ui()->isStarted);
  }
  // The popup stops time when it opens, so step frames rather than game seconds.
  void FramesUntilCubePopup() {
    for (int i = 0; i < 120 && !popup(ScreenType::cubecreated); ++i) h().Frame();
  }
  int64_t score() { return ScoreManager::instance->currentScore; }
};

TEST_F(FlowTest, FirstTouchLeavesHomeOnceAndLogsLevelStart) {
  EXPECT_FALSE(ui()->isStarted);
  EXPECT_TRUE(logo()->activeSelf());
  EXPECT_TRUE(ui()->txtSlide->activeSelf());
  EXPECT_FALSE(ui()->btnBomb->activeSelf());
  EXPECT_FALSE(ui()->objRedLine->activeSelf());

  TouchBoard();
  EXPECT_TRUE(ui()->isStarted);
  EXPECT_EQ(CountEvent("level_start"), 1);
  EXPECT_TRUE(Logged("eventname: level_start"));
  EXPECT_TRUE(ui()->objRedLine->activeSelf());
  EXPECT_EQ(ui()->imgButtonSetting->sprite, ui()->imagePause);
  EXPECT_EQ(ui()->txtBomb->text, "3");
  EXPECT_EQ(ui()->txtHeart->text, "3");
  h().Seconds(0.6f);
  EXPECT_FALSE(logo()->activeSelf());
  EXPECT_FALSE(ui()->txtSlide->activeSelf());
  EXPECT_TRUE(ui()->btnBomb->activeSelf());
  EXPECT_TRUE(ui()->btnHeart->activeSelf());
  EXPECT_TRUE(ui()->objGameplayScore->activeSelf());
  EXPECT_FLOAT_EQ(ui()->btnBomb->transform.localScale().x, 1.0f);

  TouchBoard();
  EXPECT_EQ(CountEvent("level_start"), 1);
}

TEST_F(FlowTest, SettingsFromHomeAndBackBringsTheLogoButNotTheSlideHint) {
  AllowInterstitials();
  Click("btnSetting");
  h().Frame();
  EXPECT_TRUE(shown(ScreenType::setting));
  EXPECT_FALSE(popup(ScreenType::pause));
  EXPECT_TRUE(ui()->isPopupShowed);
  h().Seconds(0.6f);
  EXPECT_FALSE(ui()->btnSetting->activeSelf());
  EXPECT_FALSE(logo()->activeSelf());

  Click("btnClose");
  EXPECT_FALSE(ui()->isPopupShowed);
  EXPECT_EQ(AdOnScreen(), "interstitial");
  h().UnscaledSeconds(0.6f);  // the interstitial pauses the app: game time stands still
  EXPECT_EQ(CloseInterstitial(), "popup_setting");
  h().Seconds(0.6f);
  EXPECT_FALSE(shown(ScreenType::setting));
  EXPECT_TRUE(ui()->btnSetting->activeSelf());
  EXPECT_TRUE(logo()->activeSelf());
  EXPECT_FALSE(ui()->txtSlide->activeSelf());
  EXPECT_FALSE(ui()->btnBomb->activeSelf());
  EXPECT_FALSE(ui()->isStarted);
  EXPECT_EQ(ui()->imgButtonSetting->sprite, ui()->imageSetting);
}

TEST_F(FlowTest, PauseThenResume) {
  AllowInterstitials();
  StartPlay();
  Click("btnSetting");
  h().Frame();
  EXPECT_TRUE(shown(ScreenType::pause));
  EXPECT_FALSE(popup(ScreenType::setting));
  EXPECT_FLOAT_EQ(eng::time::Scale(), 1.0f);  // pausing does not stop time
  h().Seconds(0.6f);
  EXPECT_FALSE(ui()->btnBomb->activeSelf());

  Click("btnResume");
  h().UnscaledSeconds(0.6f);
  EXPECT_EQ(CloseInterstitial(), "popup_pause");
  h().Seconds(0.6f);
  EXPECT_FALSE(shown(ScreenType::pause));
  EXPECT_FALSE(ui()->isPopupShowed);
  EXPECT_TRUE(ui()->isStarted);
  EXPECT_TRUE(ui()->btnBomb->activeSelf());
  EXPECT_TRUE(ui()->objGameplayScore->activeSelf());
  EXPECT_FALSE(logo()->activeSelf());
}

TEST_F(FlowTest, PauseMainMenuKeepsTheBoardAndTheNextTouchStartsAgain) {
  AllowInterstitials();
  TouchBoard();
  h().Seconds(3.0f);  // let the launched cube settle
  ui()->IncreaseScore(40);
  const int64_t before40 = score();
  const size_t cubes = h().FindComponents<DorvCube>().size();
  Click("btnSetting");
  h().Seconds(0.6f);
  Click("btnMainMenu");
  EXPECT_EQ(AdOnScreen(), "none");  // no interstitial on the way home
  h().Seconds(0.6f);
  EXPECT_FALSE(ui()->isStarted);
  EXPECT_FALSE(ui()->isPopupShowed);
  EXPECT_FALSE(shown(ScreenType::pause));
  EXPECT_TRUE(logo()->activeSelf());
  EXPECT_FALSE(ui()->btnBomb->activeSelf());
  EXPECT_FALSE(ui()->objGameplayScore->activeSelf());
  EXPECT_EQ(ui()->imgButtonSetting->sprite, ui()->imageSetting);
  EXPECT_EQ(h().FindComponents<DorvCube>().size(), cubes);

  TouchBoard();
  EXPECT_EQ(CountEvent("level_start"), 2);
  EXPECT_EQ(score(), before40);
  EXPECT_EQ(ui()->txtScore->text, ScoreManager::FormatNumber(double(before40)));
}

TEST_F(FlowTest, PauseRestartClearsTheSavedBoardAndReloadsTheScene) {
  StartPlay();
  GameData::gameplayData(R"({"score":36,"data":[],"gunValue":8})");
  // The new scene's ManagerUI may be made at the freed one's address: compare component ids.
  const uint64_t oldId = ui()->id();
  const int loads = h().scene().sceneLoadCount();
  Click("btnSetting");
  h().Seconds(0.6f);
  Click("btnRestart");
  EXPECT_EQ(GameData::gameplayData(), "");
  h().Frame();  // the load happens at the end of the frame
  EXPECT_EQ(h().scene().sceneLoadCount(), loads + 1);
  ASSERT_NE(ui(), nullptr);
  EXPECT_NE(ui()->id(), oldId);
  EXPECT_FALSE(ui()->isStarted);
  EXPECT_FALSE(ui()->isPopupShowed);
  EXPECT_EQ(CountEvent("level_reset"), 0);
}

TEST_F(FlowTest, PauseRestartDoesNotBringTheAbandonedBoardBack) {
  StartPlay();
  Click("btnSetting");
  h().Seconds(0.6f);
  // The board as a save at this moment would hold it: one big cube and a distinctive score.
  GameData::gameplayData(
      R"({"score":7777,"data":[{"p":{"x":0.0,"y":0.5,"z":9.0},"r":{"x":0.0,"y":0.0,"z":0.0},"v":1024}],"gunValue":8})");
  Click("btnRestart");
  h().Frame();
  h().Seconds(0.7f);  // the new scene's board restore has run
  EXPECT_EQ(GameData::gameplayData(), "");
  EXPECT_NE(score(), 7777);
  for (DorvCube* c : h().FindComponents<DorvCube>()) EXPECT_NE(c->currentValue, 1024);
  EXPECT_FALSE(ui()->isStarted);
  EXPECT_EQ(CountEvent("level_reset"), 0);
}

// The cube-created popup can open while the pause popup is up; it stops time, and a restart from
// the pause popup then leaves its scene with time standing still. The new scene runs anyway:
// the board comes back, a cube waits on the launcher and the start cover fades away.
TEST_F(FlowTest, RestartWhileTheCubeCreatedPopupStopsTimeStartsARunningScene) {
  StartPlay();
  Click("btnSetting");
  // Time stopped under the pause popup, as a popup that stops it does (the cube-created popup
  // itself no longer opens over the pause popup).
  eng::time::SetScale(0.0f, "a popup that stops time");
  ASSERT_TRUE(shown(ScreenType::pause));
  ASSERT_FLOAT_EQ(eng::time::Scale(), 0.0f);
  h().UnscaledSeconds(0.6f);
  Click("btnRestart");
  h().Frame();  // the load happens at the end of the frame
  EXPECT_FLOAT_EQ(eng::time::Scale(), 1.0f);
  h().UnscaledSeconds(2.2f);
  ASSERT_NE(DorvGun::instance, nullptr);
  EXPECT_TRUE(DorvGun::instance->currentDorv) << "the board restore ran";
  EXPECT_EQ(h().FindComponent<StartFadeScreen>(true), nullptr) << "the start cover faded away";
  EXPECT_FALSE(ui()->isPopupShowed);
}

// Settings opened again right after closing them (their popup still fading out): they show and
// stay, the screen stays covered.
TEST_F(FlowTest, SettingsReopenedWhileTheyFadeOutStayOpen) {
  ui()->OnSettingTapped();
  h().Seconds(1.0f);
  Click("btnClose");
  h().Seconds(0.2f);
  ui()->OnSettingTapped();
  h().Seconds(1.0f);
  EXPECT_TRUE(shown(ScreenType::setting));
  EXPECT_TRUE(ui()->isPopupShowed);
  EXPECT_TRUE(ButtonActive("btnClose"));
  TouchBoard();
  EXPECT_FALSE(ui()->isStarted) << "touches stay ignored under the popup";
  Click("btnClose");
  h().Seconds(0.6f);
  EXPECT_FALSE(shown(ScreenType::setting));
  EXPECT_FALSE(ui()->isPopupShowed);
}

TEST_F(FlowTest, RestartInPlaceResetsScoreAndLogsLevelReset) {
  StartPlay();
  ui()->IncreaseScore(1234 - score());
  EXPECT_EQ(ui()->txtScore->text, "1,234");
  ui()->OnSettingTapped();
  h().Seconds(0.6f);
  ui()->OnPausedPopupRestart();
  EXPECT_EQ(ScoreManager::instance->currentScore, 0);
  EXPECT_EQ(ui()->txtScore->text, "0");
  EXPECT_TRUE(ui()->isStarted);
  EXPECT_FALSE(ui()->isPopupShowed);
  EXPECT_EQ(CountEvent("level_reset"), 1);
  h().Frame();
  // Only the body waiting on the launcher is left.
  for (DorvCube* c : h().FindComponents<DorvCube>()) EXPECT_NE(c->transform().parent(), nullptr);
}

struct ItemCase {
  const char* button;
  ScreenType type;
  const char* position;
  const char* inter;
};

// Test names and messages show the button, never the bytes of the case.
void PrintTo(const ItemCase& c, std::ostream* os) { *os << c.button; }

class ItemOfferTest : public FlowTest, public ::testing::WithParamInterface<ItemCase> {};

TEST_P(ItemOfferTest, TappedWithNoneLeftOpensTheOfferAndCloseGoesBack) {
  const ItemCase& c = GetParam();
  GameData::bomb(0);
  GameData::heart(0);
  AllowInterstitials();
  StartPlay();
  Click(c.button);
  h().Frame();
  EXPECT_TRUE(shown(c.type));
  EXPECT_TRUE(ui()->isPopupShowed);
  auto events = sdk::analytics::SentEvents();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().name, "ad_video_impression");
  ASSERT_EQ(events.back().params.size(), 1u);
  EXPECT_EQ(std::get<std::string>(events.back().params[0].value), c.position);
  EXPECT_TRUE(ButtonActive("btnGet"));
  h().Seconds(0.6f);
  EXPECT_FALSE(ui()->btnBomb->activeSelf());

  Click("btnClose");
  EXPECT_FALSE(ui()->isPopupShowed);
  h().UnscaledSeconds(0.6f);
  EXPECT_EQ(CloseInterstitial(), c.inter);
  h().Seconds(0.6f);
  EXPECT_FALSE(shown(c.type));
  EXPECT_TRUE(ui()->btnBomb->activeSelf());
  EXPECT_TRUE(ui()->btnHeart->activeSelf());
}

INSTANTIATE_TEST_SUITE_P(BombAndHeart, ItemOfferTest,
                         ::testing::Values(ItemCase{"btnBomb", ScreenType::bomb, "popup_bomb", "popup_morebomb"},
                                           ItemCase{"btnHeart", ScreenType::heart, "popup_heart", "popup_moreheart"}),
                         [](const auto& info) { return std::string(info.param.button); });

TEST_F(FlowTest, BombWithOneLeftGoesOnTheLauncherWithoutPaying) {
  if (!DorvGun::instance) GTEST_SKIP() << "needs the launcher";
  StartPlay();
  GameData::bomb(1);
  Click("btnBomb");
  h().Frame();
  EXPECT_FALSE(popup(ScreenType::bomb));
  ASSERT_TRUE(DorvGun::instance->currentDorv);
  EXPECT_EQ(DorvGun::instance->currentDorv->tag, "bomb");
  EXPECT_EQ(GameData::bomb(), 1);  // paid only when launched
}

TEST_F(FlowTest, RewardOnAnOfferSendsOneItemAndCloses) {
  GameData::heart(0);
  StartPlay();
  Click("btnHeart");
  h().Seconds(0.6f);
  popup(ScreenType::heart)->GetComponent<PopupGetItem>()->OnGetTapped();
  EXPECT_TRUE(shown(ScreenType::heart));  // nothing happens until the video rewards
  WatchVideo();
  EXPECT_EQ(CountEvent("ad_video_show"), 1);
  EXPECT_EQ(CountEvent("ad_video_reward"), 1);
  EXPECT_FALSE(ui()->isPopupShowed);
  if (ui()->objItemHeart) {
    // The count changes when the fly item arrives (0.8 s pop + 1 s flight), by exactly one.
    EXPECT_EQ(GameData::heart(), 0);
    h().Seconds(2.0f);
    EXPECT_EQ(GameData::heart(), 1);
    EXPECT_EQ(ui()->txtHeart->text, "1");
  }
}

TEST_F(FlowTest, LoseCountsDownFiveToOneThenDeclines) {
  AllowInterstitials();
  StartPlay();
  ui()->OnLose();
  h().Frame();
  ASSERT_TRUE(shown(ScreenType::lose));
  EXPECT_TRUE(ui()->isPopupShowed);
  EXPECT_TRUE(ButtonActive("btnContinue"));
  EXPECT_EQ(secondsText(), "5");
  h().Seconds(0.5f);
  for (const char* expected : {"5", "4", "3", "2"}) {
    EXPECT_EQ(secondsText(), expected);
    EXPECT_FALSE(popup(ScreenType::localrank));
    h().Seconds(1.0f);
  }
  EXPECT_EQ(secondsText(), "1");
  // At 5 s the countdown ends in the decline path (not logged in), and its interstitial pauses
  // the app.
  for (int i = 0; i < 60 && AdOnScreen() == "none"; ++i) h().Frame();
  EXPECT_TRUE(shown(ScreenType::localrank));
  EXPECT_EQ(AdOnScreen(), "interstitial");
  h().UnscaledSeconds(3.0f);
  EXPECT_EQ(CloseInterstitial(), "popup_lose");
  h().Seconds(3.0f);
  EXPECT_FALSE(shown(ScreenType::lose));
  EXPECT_TRUE(shown(ScreenType::localrank));
  EXPECT_TRUE(ui()->isPopupShowed);  // the end of a game never brings the HUD back
  EXPECT_GE(std::stoi(secondsText()), 0);
}

TEST_F(FlowTest, NoThanksOpensTheLocalRank) {
  AllowInterstitials();
  StartPlay();
  ui()->OnLose();
  h().Seconds(1.2f);
  Click("btnNoThanks");
  EXPECT_EQ(AdOnScreen(), "interstitial");
  h().UnscaledSeconds(0.6f);
  EXPECT_EQ(CloseInterstitial(), "popup_lose");
  h().Seconds(0.6f);
  EXPECT_FALSE(shown(ScreenType::lose));
  EXPECT_TRUE(shown(ScreenType::localrank));
  EXPECT_FALSE(popup(ScreenType::leaderboard));
  h().Seconds(6.0f);  // the countdown was stopped: nothing fires later
  EXPECT_FALSE(popup(ScreenType::leaderboard));
  EXPECT_TRUE(shown(ScreenType::localrank));
}

TEST_F(FlowTest, ContinueAfterARewardClearsTheFrontAndPlayGoesOn) {
  AllowInterstitials();
  StartPlay();
  ui()->IncreaseScore(120 - score());
  ui()->OnLose();
  h().Seconds(1.2f);
  popup(ScreenType::lose)->GetComponent<PopupLose>()->OnAdsTapped();
  EXPECT_EQ(CountEvent("ad_video_show"), 0);  // reported when the video opens
  WatchVideo();
  EXPECT_EQ(CountEvent("ad_video_show"), 1);
  EXPECT_EQ(CountEvent("ad_video_reward"), 1);
  EXPECT_TRUE(ui()->objDestroyArea->activeSelf());
  EXPECT_TRUE(shown(ScreenType::lose));
  h().Seconds(0.4f);
  EXPECT_TRUE(ui()->isPopupShowed);
  h().Seconds(0.15f);  // 0.5 s after the reward
  EXPECT_FALSE(ui()->isPopupShowed);
  EXPECT_EQ(AdOnScreen(), "none");  // the gap after a rewarded video holds interstitials back
  h().Seconds(6.0f);
  EXPECT_FALSE(shown(ScreenType::lose));
  EXPECT_FALSE(popup(ScreenType::localrank));  // the countdown was stopped
  EXPECT_TRUE(ui()->isStarted);
  EXPECT_TRUE(ui()->btnBomb->activeSelf());
  EXPECT_EQ(ScoreManager::instance->currentScore, 120);
  EXPECT_EQ(ui()->txtScore->text, "120");
}

TEST_F(FlowTest, CubeCreatedPopupWaitsForItsSpacingAndStopsTime) {
  StartPlay();
  ui()->SetTimeStepPopupCubeCreated(3);
  ui()->OnShowPopupCubeCreated(256);  // before 3 s of game time
  h().Seconds(1.5f);
  EXPECT_FALSE(popup(ScreenType::cubecreated));

  h().Seconds(1.6f);
  ASSERT_GT(eng::time::Now(), 3.0f);
  ui()->OnShowPopupCubeCreated(16384);
  ui()->OnShowPopupCubeCreated(512);  // within the spacing: ignored
  const float asked = eng::time::Now();
  h().Seconds(0.9f);
  EXPECT_FALSE(popup(ScreenType::cubecreated));
  FramesUntilCubePopup();
  ASSERT_TRUE(shown(ScreenType::cubecreated));
  EXPECT_NEAR(eng::time::Now() - asked, 1.0f, 0.02f);
  EXPECT_TRUE(ui()->isPopupShowed);
  EXPECT_FLOAT_EQ(eng::time::Scale(), 0.0f);
  auto* p = popup(ScreenType::cubecreated)->GetComponent<PopupCubeCreated>();
  EXPECT_EQ(p->txtScore->text, "16k");
  EXPECT_EQ(CountEvent("ad_video_impression"), 1);

  // Time stands still, the popup still animates in real time.
  const float t = eng::time::Now();
  h().UnscaledSeconds(0.6f);
  EXPECT_FLOAT_EQ(eng::time::Now(), t);
  EXPECT_NEAR(popup(ScreenType::cubecreated)->transform.Find("Panel")->localScale().x, 1.0f, 1e-3f);

  Click("btnNoThanks");
  EXPECT_FLOAT_EQ(eng::time::Scale(), 1.0f);
  EXPECT_FALSE(ui()->isPopupShowed);
  h().UnscaledSeconds(0.6f);
  EXPECT_FALSE(shown(ScreenType::cubecreated));
  EXPECT_TRUE(ui()->btnBomb->activeSelf());
}

TEST_F(FlowTest, CubeCreatedGetRestartsTimeAtTheTapAndTheRewardSendsTheOfferedItem) {
  StartPlay();
  ui()->SetTimeStepPopupCubeCreated(0);
  ui()->OnShowPopupCubeCreated(2048);
  FramesUntilCubePopup();
  ASSERT_TRUE(shown(ScreenType::cubecreated));
  auto* p = popup(ScreenType::cubecreated)->GetComponent<PopupCubeCreated>();
  EXPECT_EQ(p->txtScore->text, "2048");
  // The tile has the board colour of 2048 (2^11).
  const auto& materials = DorvGun::instance->dorvMaterials;
  EXPECT_EQ(glm::vec3(p->imgCube->color), glm::vec3(materials[11 % materials.size()]->color));
  h().UnscaledSeconds(0.6f);
  const bool heart = p->imgReward->sprite == p->imageHeart;
  const int hearts = GameData::heart(), bombs = GameData::bomb();

  p->OnGetTapped();
  EXPECT_FLOAT_EQ(eng::time::Scale(), 1.0f);  // at the tap, before any video
  EXPECT_TRUE(shown(ScreenType::cubecreated));
  EXPECT_TRUE(ui()->isPopupShowed);
  EXPECT_EQ(AdOnScreen(), "rewarded");
  const float at = eng::time::Now();
  h().UnscaledSeconds(1.0f);
  EXPECT_TRUE(shown(ScreenType::cubecreated));
  EXPECT_NEAR(eng::time::Now(), at, 0.02f);  // the video pauses the app: game time stands still

  WatchVideo();
  auto events = sdk::analytics::SentEvents();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().name, "ad_video_reward");
  ASSERT_EQ(events.back().params.size(), 2u);
  EXPECT_EQ(std::get<std::string>(events.back().params[0].value), "popup_cube_created");
  EXPECT_EQ(std::get<std::string>(events.back().params[1].value), "popup_cube_created_get_reward");
  EXPECT_EQ(CountEvent("ad_video_show"), 1);
  EXPECT_FALSE(ui()->isPopupShowed);
  h().Seconds(2.0f);  // the fly item arrives
  EXPECT_EQ(GameData::heart(), hearts + (heart ? 1 : 0));
  EXPECT_EQ(GameData::bomb(), bombs + (heart ? 0 : 1));
  EXPECT_FALSE(shown(ScreenType::cubecreated));
}

TEST_F(FlowTest, LeaderboardReplayStartsANewGame) {
  pm()->ShowPopup(ScreenType::leaderboard);
  h().Seconds(0.6f);
  GameData::gameplayData(R"({"score":1,"data":[],"gunValue":2})");
  const int loads = h().scene().sceneLoadCount();
  Click("btnReplay");
  EXPECT_EQ(GameData::gameplayData(), "");
  h().Frame();
  EXPECT_EQ(h().scene().sceneLoadCount(), loads + 1);
  EXPECT_EQ(popup(ScreenType::leaderboard), nullptr);
}

TEST_F(FlowTest, CubeCreatedOfferIsHalfBombsHalfHearts) {
  ui()->SetTimeStepPopupCubeCreated(0);
  h().Frame();
  ui()->OnShowPopupCubeCreated(128);
  FramesUntilCubePopup();
  auto* p = popup(ScreenType::cubecreated)->GetComponent<PopupCubeCreated>();
  int bombs = 0;
  for (int i = 0; i < 400; ++i) {
    p->UpdateReward();
    bombs += p->imgReward->sprite == p->imageBomb;
  }
  EXPECT_GT(bombs, 150);
  EXPECT_LT(bombs, 250);
  p->OnNoThanksTapped();
}

TEST(CubeCreatedValue, ShowsThousandsAboveNineThousand) {
  const std::pair<int64_t, const char*> cases[] = {
      {128, "128"}, {8192, "8192"}, {9000, "9000"}, {16384, "16k"}, {65536, "65k"}, {131072, "131k"}, {1048576, "1048k"}};
  for (auto& [v, s] : cases) EXPECT_EQ(PopupCubeCreated::FormatValue(v), s) << v;
}

TEST_F(FlowTest, EveryShowMarksThePopupShownAndOnlyShowMainUIClearsIt) {
  for (ScreenType t : {ScreenType::home, ScreenType::gameplay, ScreenType(42)}) {
    ui()->isPopupShowed = false;
    pm()->ShowPopup(t);
    EXPECT_TRUE(ui()->isPopupShowed);
    pm()->HidePopup(t);  // nothing to hide, never fails
  }
  EXPECT_EQ(h().Find("PopupSetting"), nullptr);
  pm()->ShowPopup(ScreenType::setting);
  pm()->HidePopup(ScreenType::setting);
  h().Seconds(0.6f);
  EXPECT_TRUE(ui()->isPopupShowed);
  ui()->ShowMainUI();
  EXPECT_FALSE(ui()->isPopupShowed);
}

TEST_F(FlowTest, TopBarSitsLowerWithoutACutOut) {
  EXPECT_EQ(ui()->rectTransformTopUI->anchoredPosition(), glm::vec2(0.0f, -80.0f));
  eng::GameScreen().safeArea.w -= 60;  // a notch
  ui()->CheckTopSafeArea();
  EXPECT_EQ(ui()->rectTransformTopUI->anchoredPosition(), glm::vec2(0.0f, -40.0f));
  eng::GameScreen().safeArea.w += 60;
}

}  // namespace
}  // namespace uitest
