// Several games in one run of the app: lose, No thanks, Replay, lose again. Every Replay reloads
// the scene "main", whose copy of the social manager is a duplicate of the one that survives
// scene loads and removes itself in its Awake; it must never start (its start would hand the
// backend client an empty title id, and every later login would fail).
#include "screen_fixture.h"
#include "sdk/playfab/playfab.h"
#include "social/FacebookAndPlayFabManager.h"

namespace uitest {
namespace {

class ReplayFlowTest : public ScreenTest {
 protected:
  void FramesUntil(const std::function<bool()>& cond, int limit = 600) {
    for (int i = 0; i < limit && !cond(); ++i) h().Frame();
  }
  // One game, as the player ends it: play starts, the game is lost, No thanks, Replay.
  void LoseAndReplay() {
    h().Seconds(0.6f);  // the board restore
    ui()->OnGamePlay();
    h().Seconds(0.6f);
    ASSERT_TRUE(ui()->isStarted);
    ui()->OnLose();
    h().Seconds(1.0f);
    ASSERT_TRUE(shown(ScreenType::lose));
    Click("btnNoThanks");
    h().Frame();
    if (AdOnScreen() == "interstitial") CloseInterstitial();
    FramesUntil([this] { return ButtonActive("btnReplay"); });
    ASSERT_TRUE(shown(ScreenType::localrank));
    const int loads = h().scene().sceneLoadCount();
    Click("btnReplay");
    h().Frames(3);
    ASSERT_EQ(h().scene().sceneLoadCount(), loads + 1);
  }
};

TEST_F(ReplayFlowTest, EveryReplayKeepsOneSocialManagerAndItsTitleId) {
  FacebookAndPlayFabManager* kept = FacebookAndPlayFabManager::Instance();
  const std::string title = sdk::playfab::TitleId();
  ASSERT_FALSE(title.empty());
  for (int game = 1; game <= 3; ++game) {
    SCOPED_TRACE("game " + std::to_string(game));
    LoseAndReplay();
    EXPECT_EQ(FacebookAndPlayFabManager::Instance(), kept);
    EXPECT_EQ(h().scene().FindObjectsOfType<FacebookAndPlayFabManager>(true).size(), 1u);
    EXPECT_EQ(sdk::playfab::TitleId(), title) << "the reloaded scene's duplicate started";
  }
  // The last game is played and lost as the first was.
  h().Seconds(0.6f);
  ui()->OnGamePlay();
  h().Seconds(0.6f);
  ui()->OnLose();
  h().Seconds(1.0f);
  EXPECT_TRUE(shown(ScreenType::lose));
  EXPECT_EQ(sdk::playfab::TitleId(), title);
}

}  // namespace
}  // namespace uitest
