// The popup manager (created once, reused, re-created after a reload), the popup animations in
// real time, the loading overlay's timeout, the start cover, the lose and local-rank popups.
#include "content/popup_kit.h"
#include "core/GameData.h"
#include "engine/audio/audio.h"
#include "engine/store/json.h"
#include "screen_fixture.h"
#include "social/FacebookAndPlayFabManager.h"
#include "ui/AnimationFade.h"
#include "social/PopupLocalRank.h"
#include "ui/PopupLose.h"
#include "ui/SoundManager.h"

namespace uitest {
namespace {

class PopupTest : public ScreenTest {
 protected:
  // Like the alpha helper below it, this dereferences the cached popup, so the popup must have
  // been made by an earlier show or hide; popup() gives null before that.
  eng::Transform* panel(ScreenType t) { return popup(t)->transform.Find("Panel"); }
  float bgAlpha(ScreenType t) { return popup(t)->GetComponent<eng::Image>()->alpha(); }
  size_t ObjectsNamed(const std::string& name) {
    size_t n = 0;
    for (eng::GameObject* o : h().scene().AllObjects()) n += o->name == name;
    return n;
  }
  // The rate popup as a frame without a background fade, shown for 0.6 s and then hidden for 1 s.
  void ShowAndHideBareRatePopup() {
    // The template is swapped before the rate popup is first made, since a popup that already
    // exists is reused and would not be built from the new one.
    pm()->prefab_popupRate = std::make_shared<eng::Prefab>();
    pm()->prefab_popupRate->name = "BareRate";
    pm()->prefab_popupRate->build = [](eng::Scene& s, const eng::Prefab&) {
      return content::kit::MakePopupFrame(s, "BareRate", {800.0f, 600.0f}, "Rate", false).root;
    };
    pm()->ShowPopup(ScreenType::rate);
    // The first wait covers the pop-in and the second runs well past the 0.5 s that a hide takes,
    // so what the tests find afterwards is the settled state and not an animation still under way.
    h().Seconds(0.6f);
    pm()->HidePopup(ScreenType::rate);
    h().Seconds(1.0f);
  }
};

TEST_F(PopupTest, ShowingTwiceCreatesOnePopup) {
  pm()->ShowPopup(ScreenType::lose);
  eng::GameObject* first = popup(ScreenType::lose);
  ASSERT_NE(first, nullptr);
  pm()->ShowPopup(ScreenType::lose);
  EXPECT_EQ(popup(ScreenType::lose), first);
  EXPECT_TRUE(first->activeSelf());
  EXPECT_EQ(ObjectsNamed("PopupLose"), 1u);
  // Popups hang under the manager's own transform.
  EXPECT_EQ(first->transform.parent(), &pm()->transform());
}

TEST_F(PopupTest, AHiddenPopupIsReusedAndPopsInAgain) {
  pm()->ShowPopup(ScreenType::setting);
  eng::GameObject* obj = popup(ScreenType::setting);
  // The background fade lasts longer than the panel's pop-in, so tests that check the alpha wait 1
  // s while those that only need the panel wait about 0.6 s.
  h().Seconds(1.0f);
  EXPECT_NEAR(bgAlpha(ScreenType::setting), AnimationFade::MAX_FADE_ALPHA, 1e-3f);
  pm()->HidePopup(ScreenType::setting);
  EXPECT_TRUE(obj->activeSelf());  // hiding takes 0.5 s
  h().Seconds(0.6f);
  EXPECT_FALSE(obj->activeSelf());
  EXPECT_NEAR(panel(ScreenType::setting)->localScale().x, 0.0f, 1e-3f);

  pm()->ShowPopup(ScreenType::setting);
  EXPECT_EQ(popup(ScreenType::setting), obj);
  EXPECT_TRUE(obj->activeSelf());
  h().Frame();
  // One frame after the show both values must be near their start. Had the show merely switched
  // the object on with its animations finished, the panel would read 1 here and the background its
  // full alpha.
  EXPECT_LT(panel(ScreenType::setting)->localScale().x, 0.5f);
  EXPECT_LT(bgAlpha(ScreenType::setting), 0.2f);
  h().Seconds(0.6f);
  EXPECT_NEAR(panel(ScreenType::setting)->localScale().x, 1.0f, 1e-3f);
}

// A hide makes the popup if there is none and leaves it inactive at once, without the 0.5 s of a
// normal hide. The later checks go through the same obj, which shows that the following show uses
// the object the hide made.
TEST_F(PopupTest, HidingANeverShownPopupCreatesItAndLeavesItUsable) {
  pm()->HidePopup(ScreenType::localrank);
  eng::GameObject* obj = popup(ScreenType::localrank);
  ASSERT_NE(obj, nullptr);
  EXPECT_FALSE(obj->activeSelf());
  h().Seconds(0.6f);
  pm()->ShowPopup(ScreenType::localrank);
  h().Seconds(1.0f);
  EXPECT_TRUE(obj->activeSelf());
  EXPECT_NEAR(bgAlpha(ScreenType::localrank), AnimationFade::MAX_FADE_ALPHA, 1e-3f);
  EXPECT_NEAR(panel(ScreenType::localrank)->localScale().x, 1.0f, 1e-3f);
}

// A show during the hide cancels it: the popup comes back in full and stays.
TEST_F(PopupTest, ShowingDuringTheHideBringsThePopupBackInFull) {
  pm()->ShowPopup(ScreenType::setting);
  h().Seconds(1.0f);
  pm()->HidePopup(ScreenType::setting);
  // At 0.2 s the 0.5 s hide is still running and the object is active. The 1.2 s waited after the
  // new show goes well past the moment at which the old hide would have ended, so a leftover
  // completion would be caught.
  h().Seconds(0.2f);
  pm()->ShowPopup(ScreenType::setting);
  EXPECT_TRUE(popup(ScreenType::setting)->activeSelf());
  h().Frame();
  EXPECT_LT(panel(ScreenType::setting)->localScale().x, 0.5f) << "it pops in again from nothing";
  h().Seconds(1.2f);
  EXPECT_TRUE(popup(ScreenType::setting)->activeSelf()) << "the old fade's end does not switch it off";
  EXPECT_NEAR(bgAlpha(ScreenType::setting), AnimationFade::MAX_FADE_ALPHA, 1e-3f);
  EXPECT_NEAR(panel(ScreenType::setting)->localScale().x, 1.0f, 1e-3f);
  // It still hides normally afterwards.
  pm()->HidePopup(ScreenType::setting);
  h().Seconds(0.6f);
  EXPECT_FALSE(popup(ScreenType::setting)->activeSelf());
}

TEST_F(PopupTest, AfterAReloadEveryPopupIsNew) {
  pm()->ShowPopup(ScreenType::pause);
  // The Ref turns false once its object is destroyed, so it can be tested after the load, where a
  // raw pointer would dangle.
  eng::Ref<eng::GameObject> old(popup(ScreenType::pause));
  h().scene().LoadScene("main");
  h().Frame();
  EXPECT_FALSE(old);
  // pm() goes through ManagerUI::instance at each call, so after the load it reaches the manager
  // of the reloaded scene, which has no pause popup yet.
  EXPECT_EQ(popup(ScreenType::pause), nullptr);
  pm()->ShowPopup(ScreenType::pause);
  EXPECT_NE(popup(ScreenType::pause), nullptr);
}

TEST_F(PopupTest, ADestroyedPopupIsMadeAgain) {
  pm()->ShowPopup(ScreenType::heart);
  eng::Ref<eng::GameObject> old(popup(ScreenType::heart));
  h().scene().Destroy(old.get());
  h().Frame();
  EXPECT_EQ(popup(ScreenType::heart), nullptr);
  pm()->ShowPopup(ScreenType::heart);
  ASSERT_NE(popup(ScreenType::heart), nullptr);
  EXPECT_TRUE(popup(ScreenType::heart)->activeSelf());
}

// Here the show follows the destroy with no frame between them. The manager must not hand back the
// dying object: after the frame the old one is gone and a new one is on screen.
TEST_F(PopupTest, APopupDestroyedThisFrameIsMadeAgainWhenShown) {
  pm()->ShowPopup(ScreenType::bomb);
  h().Seconds(0.6f);
  eng::Ref<eng::GameObject> old(popup(ScreenType::bomb));
  h().scene().Destroy(old.get());
  EXPECT_EQ(popup(ScreenType::bomb), nullptr);  // gone for the manager at once
  pm()->ShowPopup(ScreenType::bomb);
  h().Frame();
  EXPECT_FALSE(old);
  ASSERT_NE(popup(ScreenType::bomb), nullptr);
  EXPECT_TRUE(shown(ScreenType::bomb));
}

TEST_F(PopupTest, HidingATypeWithoutTemplateSaysNothing) {
  pm()->prefab_popupRate = nullptr;
  log_.clear();
  pm()->HidePopup(ScreenType::rate);
  pm()->HidePopup(ScreenType::home);
  // The message is only evaluated when the expectation fails, and then log_ has at least one line,
  // so the index is valid.
  EXPECT_TRUE(log_.empty()) << log_[0];
  // The flag is cleared first so that its being true afterwards can only come from the show, which
  // sets it even though there is no template to make a popup from.
  ui()->isPopupShowed = false;
  pm()->ShowPopup(ScreenType::rate);  // showing one is an authoring fault worth a line
  EXPECT_TRUE(ui()->isPopupShowed);
  EXPECT_FALSE(log_.empty());
}

TEST_F(PopupTest, AButtonHiddenAtThePopupsFirstShowGetsNoClick) {
  eng::AudioSource* fx = SoundManager::instance->soundSource;
  // The hide makes the popup without showing it, which gives the test a chance to switch
  // btnContinue off before the first show.
  pm()->HidePopup(ScreenType::lose);  // made, not shown yet
  h().UnscaledSeconds(0.6f);
  eng::GameObject* cont = popup(ScreenType::lose)->transform.Find("btnContinue")->gameObject();
  cont->SetActive(false);  // hidden at the first show
  pm()->ShowPopup(ScreenType::lose);
  h().Seconds(0.6f);
  ASSERT_TRUE(shown(ScreenType::lose));
  cont->SetActive(true);
  size_t before = fx->oneShotsPlayed.size();
  cont->GetComponent<eng::Button>()->onClick.clear();  // keep the video request out of it
  Click("btnContinue");
  EXPECT_EQ(fx->oneShotsPlayed.size(), before);
  before = fx->oneShotsPlayed.size();
  // btnNoThanks was active at the first show, so its click plays exactly one sound.
  Click("btnNoThanks");
  EXPECT_EQ(fx->oneShotsPlayed.size(), before + 1);
}

TEST_F(PopupTest, PopupsAnimateInRealTimeWhileTimeStandsStill) {
  const float t = eng::time::Now();
  eng::time::SetScale(0.0f);
  pm()->ShowPopup(ScreenType::setting);
  // With the scale at 0 only unscaled time advances the animations. The panel is full after 0.55
  // s, but the background is checked only after another 0.5 s because its fade takes longer.
  h().UnscaledSeconds(0.55f);
  EXPECT_NEAR(panel(ScreenType::setting)->localScale().x, 1.0f, 1e-3f);
  h().UnscaledSeconds(0.5f);
  EXPECT_NEAR(bgAlpha(ScreenType::setting), AnimationFade::MAX_FADE_ALPHA, 1e-3f);
  pm()->HidePopup(ScreenType::setting);
  h().UnscaledSeconds(0.6f);
  EXPECT_FALSE(popup(ScreenType::setting)->activeSelf());
  EXPECT_FLOAT_EQ(eng::time::Now(), t);  // game time did not move
  // The scale is global, so it is put back before the test ends.
  eng::time::SetScale(1.0f);
}

// A popup is switched off by the end of its background fade. Without that fade the hide only
// shrinks the panel, so activeSelf() stays true and cannot tell whether such a popup is hidden.
TEST_F(PopupTest, APopupWithoutBackgroundFadeShrinksButStaysActive) {
  ShowAndHideBareRatePopup();
  EXPECT_TRUE(popup(ScreenType::rate)->activeSelf());
  EXPECT_NEAR(panel(ScreenType::rate)->localScale().x, 0.0f, 1e-3f);
}

// The hide of a popup without background fade leaves it active at scale 0; a later show still
// pops it in again.
TEST_F(PopupTest, APopupShrunkWithoutFadeShowsAgainInFull) {
  ShowAndHideBareRatePopup();
  // The panel must be at 0 first; otherwise the final scale of 1 could come from a panel that
  // never shrank.
  ASSERT_NEAR(panel(ScreenType::rate)->localScale().x, 0.0f, 1e-3f);
  pm()->ShowPopup(ScreenType::rate);
  h().Seconds(0.6f);
  EXPECT_TRUE(popup(ScreenType::rate)->activeSelf());
  EXPECT_NEAR(panel(ScreenType::rate)->localScale().x, 1.0f, 1e-3f);
}

// The object is inactive before the fade is added, so the fade has never shown when OnHide is
// called. The callback has still not run a second later, well past a normal hide, so a caller
// cannot count on it for a fade in this state.
TEST_F(PopupTest, AFadeThatNeverShowedSwitchesOffWithoutItsCompletion) {
  eng::GameObject* o = eng::CreateUIObject(h().scene(), "Fade", nullptr);
  o->SetActive(false);
  o->AddComponent<eng::Image>();
  auto* fade = o->AddComponent<AnimationFade>();
  bool completed = false;
  fade->OnHide([&] { completed = true; });
  h().Seconds(1.0f);
  EXPECT_FALSE(completed);
  EXPECT_FALSE(o->activeSelf());
}

// The click sound must be attached once per popup and not once per show. Were it added at each
// show, round 1 would play two sounds and round 2 three.
TEST_F(PopupTest, EachPopupButtonClicksOnceAlsoWhenThePopupIsReused) {
  eng::AudioSource* fx = SoundManager::instance->soundSource;
  for (int round = 0; round < 3; ++round) {
    pm()->ShowPopup(ScreenType::setting);
    h().Seconds(0.6f);
    const size_t before = fx->oneShotsPlayed.size();
    Click("btnVibrate");
    EXPECT_EQ(fx->oneShotsPlayed.size(), before + 1) << "round " << round;
    pm()->HidePopup(ScreenType::setting);
    h().Seconds(0.6f);
  }
}

TEST_F(PopupTest, LoadingOverlaySwitchesOffFifteenSecondsAfterItsLastActivation) {
  eng::GameObject* panel = ui()->objLoadingPanel;
  ASSERT_NE(panel, nullptr);
  EXPECT_FALSE(panel->activeSelf());
  const float t0 = eng::time::Now();
  panel->SetActive(true);
  h().Seconds(5.0f);
  panel->SetActive(false);  // a service is done early
  h().Seconds(5.0f);
  panel->SetActive(true);  // 10 s
  // The first activation's 15 s would run out at 15 s on this clock, the second's at 10 + 15 = 25
  // s. Checking at each frame up to 24.9 s shows that switching the panel off cancelled the first
  // timeout, and the 0.2 s after the loop then passes the 25 s mark.
  while (eng::time::Now() - t0 < 24.9f) {
    h().Frame();
    ASSERT_TRUE(panel->activeSelf()) << "off at " << eng::time::Now() - t0;
  }
  h().Seconds(0.2f);
  EXPECT_FALSE(panel->activeSelf());
}

TEST_F(PopupTest, StartCoverIsGoneAfterTwoSeconds) {
  EXPECT_NE(h().Find("StartCover"), nullptr);
  h().Seconds(1.0f);
  EXPECT_NE(h().Find("StartCover"), nullptr);
  h().Seconds(1.1f);
  EXPECT_EQ(h().Find("StartCover"), nullptr);
  // Showing a popup later must not bring the cover back.
  pm()->ShowPopup(ScreenType::setting);
  h().Seconds(1.0f);
  EXPECT_EQ(h().Find("StartCover"), nullptr);
}

// ---- lose popup ----

class LosePopupTest : public PopupTest {
 protected:
  PopupLose* lose() { return popup(ScreenType::lose)->GetComponent<PopupLose>(); }
  // A loss goes through ui()->OnLose() as in play, so the score, the level count and the events
  // are handled as well as the popup. The frame lets the popup take its first step before a test
  // looks at it.
  void ShowLose() {
    ui()->OnLose();
    h().Frame();
  }
};

TEST_F(LosePopupTest, EntersTheScoreIntoTheTopThreeAndCountsTheGame) {
  // The wait lets the board restore finish before the test sets its own ranks and score.
  h().Seconds(0.6f);
  ScoreManager::instance->localRank.rank = {500, 300, 100};
  ScoreManager::instance->currentScore = 400;
  GameData::level(0);
  ShowLose();
  // 400 goes in between 500 and 300, 300 moves down to third place and 100 drops out. The stored
  // JSON must agree, with 400 at index 1.
  EXPECT_EQ(ScoreManager::instance->localRank.rank, (std::array<int64_t, 3>{500, 400, 300}));
  auto stored = eng::json::Parse(GameData::GetString("keyLocalRank", ""));
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ((*stored)["rank"][1], 400);
  EXPECT_EQ(GameData::level(), 1);
  EXPECT_EQ(CountEvent("level_end"), 1);
  EXPECT_EQ(CountEvent("ad_video_impression"), 1);
  // Not logged in: nothing is posted online.
  EXPECT_FALSE(FacebookAndPlayFabManager::Instance()->IsLoggedOnFacebook());
  // The manager logs this line when a post reaches it without a login, so a count of 0 shows that
  // the lose popup did not even try.
  EXPECT_EQ(CountLogged("Scorvik.UpdateStat => Not logged on PlayFab!"), 0);
}

// Each loss adds one to the level before the event is chosen, so the test sets level - 1 and
// expects level. The event needs a multiple of 5 that is at most 50: 45 and 50 qualify, 55 is a
// multiple but too high, and 4, 51 and 1 are no multiples.
TEST_F(LosePopupTest, CampaignEventOnlyAtEveryFifthGameUpToFifty) {
  const std::pair<int, bool> cases[] = {{4, false}, {5, true}, {10, true}, {45, true}, {50, true},
                                        {51, false}, {55, false}, {1, false}};
  for (auto [level, logged] : cases) {
    sdk::analytics::ClearSentEvents();
    GameData::level(level - 1);
    ShowLose();
    EXPECT_EQ(GameData::level(), level);
    const std::string name = "campaign_complete_level_" + std::to_string(level);
    EXPECT_EQ(CountEvent(name), logged ? 1 : 0) << level;
    if (logged) {
      EXPECT_TRUE(Logged("eventname: " + name));
    }
    // The popup is closed and its hide waited out, so that the next case starts from a fresh show.
    lose()->OnNoTapped();
    h().Seconds(0.6f);
  }
}

TEST_F(LosePopupTest, ALossAfterAContinueRecordsAgainAndRestartsTheCountdown) {
  ShowLose();
  h().Seconds(2.5f);
  // Two whole seconds of the 2.5 have passed, so the count is 5 - 2 = 3.
  EXPECT_EQ(lose()->currentSecond, 3);
  ui()->OnLoseContinue();
  // The popup's hide begins about half a second after the continue and lasts 0.5 s, so 1.2 s is
  // enough for the popup to be gone.
  h().Seconds(1.2f);
  ASSERT_FALSE(shown(ScreenType::lose));
  ShowLose();
  EXPECT_EQ(lose()->currentSecond, 5);
  EXPECT_EQ(lose()->txtSecond->text, "5");
  EXPECT_NEAR(lose()->imgProcess->fillAmount, 1.0f, 0.01f);  // one frame in
  EXPECT_EQ(CountEvent("level_end"), 2);
  EXPECT_EQ(GameData::level(), 2);
  h().Seconds(2.5f);
  // The ring empties over 5 s, so 2.5 s leave it at half, while the whole-second count moves in
  // steps.
  EXPECT_NEAR(lose()->imgProcess->fillAmount, 0.5f, 0.02f);
}

// Lost again while the popup is still fading out after a continue: the popup is shown again
// in full and its show step runs again.
TEST_F(LosePopupTest, ALossDuringTheFadeAfterAContinueShowsThePopupInFull) {
  GameData::level(0);
  ShowLose();
  h().Seconds(1.0f);
  ui()->OnLoseContinue();
  h().Seconds(0.55f);  // the popup's hide has begun
  ASSERT_TRUE(popup(ScreenType::lose)->activeSelf());
  // isPopupShowed is already false while the object is still active and fading, so the two must
  // not be used for one another during a hide.
  ASSERT_FALSE(ui()->isPopupShowed);
  ShowLose();
  h().Seconds(1.0f);
  EXPECT_TRUE(shown(ScreenType::lose));
  EXPECT_TRUE(ui()->isPopupShowed);
  EXPECT_NEAR(bgAlpha(ScreenType::lose), AnimationFade::MAX_FADE_ALPHA, 1e-3f);
  EXPECT_NEAR(panel(ScreenType::lose)->localScale().x, 1.0f, 1e-3f);
  EXPECT_EQ(GameData::level(), 2);
  EXPECT_EQ(CountEvent("level_end"), 2);
  EXPECT_EQ(lose()->currentSecond, 4) << "the countdown started again from 5";
}

// After 1.5 s one whole second is gone and the text is "4". Three real seconds at scale 0 change
// neither the text nor the ring. One more game second makes 2.5 s in all, which gives "3" and a
// ring at 1 - 2.5 / 5 = 0.5.
TEST_F(LosePopupTest, TheCountdownRunsInGameTimeAndWaitsWhileTimeStandsStill) {
  ShowLose();
  h().Seconds(1.5f);
  const float fill = lose()->imgProcess->fillAmount;
  eng::time::SetScale(0.0f);  // as the cube-created popup does
  h().UnscaledSeconds(3.0f);
  EXPECT_FLOAT_EQ(lose()->imgProcess->fillAmount, fill);
  EXPECT_EQ(lose()->txtSecond->text, "4");
  EXPECT_FALSE(popup(ScreenType::localrank));
  eng::time::SetScale(1.0f);
  h().Seconds(1.0f);
  EXPECT_EQ(lose()->txtSecond->text, "3");
  EXPECT_NEAR(lose()->imgProcess->fillAmount, 0.5f, 0.02f);
}

// Eight calls on a count of 5 take currentSecond below zero while the text is held at "0". Code
// that reads the field must therefore expect negative values.
TEST_F(LosePopupTest, TheSecondsNeverGoBelowZero) {
  ShowLose();
  for (int i = 0; i < 8; ++i) lose()->IncreaseSecond();
  EXPECT_EQ(lose()->txtSecond->text, "0");
  EXPECT_LT(lose()->currentSecond, 0);
}

TEST_F(LosePopupTest, PostScoreSkipsANonPositiveOrTooLargeBest) {
  // calls is the number of posts that reach the manager and callbacks the number of answers the
  // caller gets. A best of 0 or less is answered with false and no post; 2147483648, one above the
  // largest 32-bit signed integer, gives neither; 1500 is posted but gets no answer here. A caller
  // cannot rely on being called back in each case.
  struct Case {
    int64_t best;
    int calls;
    int callbacks;
    bool result;
  };
  const Case cases[] = {{0, 0, 1, false}, {-5, 0, 1, false}, {2147483648LL, 0, 0, false}, {1500, 1, 0, false}};
  for (const Case& c : cases) {
    ScoreManager::instance->localRank.rank = {c.best, 0, 0};
    // Not logged in: a post that goes out is refused by the manager with its log line.
    const int before = CountLogged("Scorvik.UpdateStat => Not logged on PlayFab!");
    int callbacks = 0;
    // It starts as true so that a false can only have come from the callback.
    bool result = true;
    ui()->PostScoreOnPlayFab([&](bool ok) {
      ++callbacks;
      result = ok;
    });
    EXPECT_EQ(CountLogged("Scorvik.UpdateStat => Not logged on PlayFab!") - before, c.calls) << c.best;
    EXPECT_EQ(callbacks, c.callbacks) << c.best;  // the stand-in never reports success
    if (c.callbacks) {
      EXPECT_EQ(result, c.result);
    }
  }
}

TEST_F(LosePopupTest, LocalRankShowsTheTopThreeAndTheScoreAndReplayStartsOver) {
  h().Seconds(0.6f);
  ScoreManager::instance->localRank.rank = {1234567, 0, 0};
  ScoreManager::instance->currentScore = 42;
  pm()->ShowPopup(ScreenType::localrank);
  auto* rank = popup(ScreenType::localrank)->GetComponent<PopupLocalRank>();
  // No frame has passed since the show, so the show itself must fill in the texts.
  EXPECT_EQ(rank->txtScore1->text, "1,234,567");
  EXPECT_EQ(rank->txtScore2->text, "0");
  EXPECT_EQ(rank->txtScore3->text, "0");
  EXPECT_EQ(rank->txtYourScore->text, "Your score: 42");

  // A saved game is put in place first, so that the empty string after Replay shows it was cleared
  // and not merely absent.
  GameData::gameplayData(R"({"score":1,"data":[],"gunValue":2})");
  const int loads = h().scene().sceneLoadCount();
  h().Seconds(0.6f);
  Click("btnReplay");
  EXPECT_EQ(GameData::gameplayData(), "");
  // The saved game is gone as soon as the button is clicked; the scene load is checked a frame
  // later. ui() then reaches the reloaded screen, where play has not started.
  h().Frame();
  EXPECT_EQ(h().scene().sceneLoadCount(), loads + 1);
  EXPECT_FALSE(ui()->isStarted);
}

}  // namespace
}  // namespace uitest

namespace uitest {
namespace {

TEST_F(LosePopupTest, StateDumpShowsTheScreen) {
  // The fixture clears the events at boot, so the level_start sent by this call is the first entry
  // of the dump.
  ui()->OnGamePlay();
  ShowLose();
  h().Seconds(1.5f);
  eng::json::Json d = content::DumpState()["ui"];
  EXPECT_EQ(d["isStarted"], true);
  EXPECT_EQ(d["isPopupShowed"], true);
  EXPECT_EQ(d["timeScale"], 1.0);
  EXPECT_EQ(d["openPopups"], eng::json::Json::array({"lose"}));
  // 1.5 s into the countdown one whole second has gone from 5.
  EXPECT_EQ(d["loseSeconds"], 4);
  // This stops the test before the entries at index 0 and 2 are read from a list that is too
  // short.
  ASSERT_GE(d["analytics"].size(), 3u);
  EXPECT_EQ(d["analytics"][0]["name"], "level_start");
  EXPECT_EQ(d["analytics"][2]["name"], "ad_video_impression");
  EXPECT_EQ(d["analytics"][2]["params"]["ad_video_position"], "popup_lose");
}

}  // namespace
}  // namespace uitest
