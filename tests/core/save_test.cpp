// Board save at pause and quit, restore at scene start, fallbacks to ready-made boards, and
// the resume of a game after the app was killed.
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "content/gameplay_content.h"
#include "core/GameData.h"
#include "core/GameplayData.h"
#include "core/SaveGameplayData.h"
#include "ui/ManagerUI.h"
#include "ui/PopupManager.h"
#include "ui/PopupPause.h"
#include "ui/PopupLose.h"
#include "core_fixture.h"
#include "engine/base/log.h"

namespace coretest {
namespace {

using SaveTest = MainScene;

// Score of every ready-made board -> its number of cubes (the scores are distinct).
std::map<int64_t, size_t> ReadyMadeBoards() {
  std::map<int64_t, size_t> out;
  for (const std::string& t : content::LoadReadyMadeBoards().listMapDefault) {
    auto g = GameplayData::FromJson(t);
    // Texts that do not parse are skipped. A repeated score would overwrite the earlier entry, so
    // looking up a board by its score depends on the scores being distinct.
    if (g) out[g->score] = g->data.size();
  }
  return out;
}

void ReplaceLauncherCube(DorvGun* gun, int32_t value) {
  if (eng::GameObject* old = gun->currentDorv.get()) old->scene().Destroy(old);
  // Destroy only marks the old cube for removal, so the reference is cleared by hand before a new
  // cube is spawned.
  gun->currentDorv = nullptr;
  gun->SpawnInitDorv(value);
}

TEST_F(SaveTest, PauseStoresEveryBoardCubeExactlyAndTheLauncherValue) {
  PlaceCube(2, {-1.0f, 0.5f, 9.0f});
  PlaceCube(8, {1.0f, 0.5f, 10.5f});
  Place(gun->prefab_heart, {-1.6f, 0.5f, 11.0f});  // items are not saved
  ReplaceLauncherCube(gun, 32);
  ScoreManager::instance->currentScore = 77;
  h->Seconds(0.3f);
  h->app().Pause();
  auto g = GameplayData::FromJson(GameData::gameplayData());
  ASSERT_TRUE(g);
  EXPECT_EQ(g->score, 77);
  EXPECT_EQ(g->gunValue, 32);
  std::vector<DorvCube*> board = Board(DorvCube::kTagDorv);
  // Saved entries are matched with board cubes by index, so the save has to keep the board's order
  // as well as its content. The heart has another tag and must not add an entry.
  ASSERT_EQ(g->data.size(), board.size());
  ASSERT_EQ(g->data.size(), 2u);
  for (size_t i = 0; i < board.size(); ++i) {
    const glm::vec3 p = board[i]->transform().position();
    const glm::vec3 r = board[i]->transform().eulerAngles();
    // The comparison is bit for bit: writing the floats as text and reading them back may not
    // round them at all.
    EXPECT_EQ(std::memcmp(&g->data[i].p, &p, sizeof p), 0);
    EXPECT_EQ(std::memcmp(&g->data[i].r, &r, sizeof r), 0);
    EXPECT_EQ(g->data[i].v, board[i]->currentValue);
  }
  h->app().Resume();
}

// While the lose popup is up the game may still be continued (a rewarded video, which pauses
// the app, during which it may be killed): a pause keeps its board. Once the continue is
// declined the game is over and a pause clears the stored board.
TEST_F(SaveTest, PauseKeepsTheBoardUntilTheContinueIsDeclinedThenClearsIt) {
  PlaceCube(2, {-1.0f, 0.5f, 9.0f});
  ui()->OnLose();
  h->Frame();
  h->app().Pause();
  auto kept = GameplayData::FromJson(GameData::gameplayData());
  ASSERT_TRUE(kept) << "a pause under the lose popup lost the board";
  EXPECT_EQ(kept->data.size(), 1u);
  h->app().Resume();
  ui()->popupManager->CachedObj(ScreenType::lose)->GetComponent<PopupLose>()->OnNoTapped();
  h->Frame();
  h->app().Pause();
  EXPECT_EQ(GameData::gameplayData(), "") << "a declined game's board was kept";
  h->app().Resume();
}

TEST_F(SaveTest, QuitSavesToo) {
  PlaceCube(4, {0.0f, 0.5f, 9.0f});
  // Quit comes without a pause before it, so the board can only have been stored by the quit
  // itself.
  h->app().Quit();
  auto g = GameplayData::FromJson(GameData::gameplayData());
  ASSERT_TRUE(g);
  EXPECT_EQ(g->data.size(), 1u);
}

TEST(SaveRestoreTest, CubesBelowTheFloorAreDroppedButScoreAndLauncherStay) {
  RegisterOnce();
  harness::Harness::Options o;
  // The first stored cube stands on the lane at y 0.5; the second, at y -3.5, is under the floor
  // and must be dropped without spoiling the rest of the record.
  o.args = {"--store-text",
            "keyGamePlayData={\"score\":120,\"data\":[{\"p\":{\"x\":0.5,\"y\":0.5,\"z\":11.0},\"r\":{\"x\":0,\"y\":30,"
            "\"z\":0},\"v\":64},{\"p\":{\"x\":0,\"y\":-3.5,\"z\":2},\"r\":{\"x\":0,\"y\":0,\"z\":0},\"v\":8}],"
            "\"gunValue\":16}"};
  harness::Harness h(o);
  h.LoadScene("main");
  h.Seconds(0.6f);
  std::vector<DorvCube*> board;
  // The launcher's cube hangs under a parent, while board cubes have none, so this test leaves the
  // waiting cube out of the count.
  for (DorvCube* c : h.FindComponents<DorvCube>())
    if (!c->gameObject()->transform.parent()) board.push_back(c);
  ASSERT_EQ(board.size(), 1u);
  EXPECT_EQ(board[0]->currentValue, 64);
  EXPECT_NEAR(board[0]->transform().eulerAngles().y, 30.0f, 1e-3f);
  EXPECT_FALSE(board[0]->trail->activeSelf());
  EXPECT_EQ(ScoreManager::instance->currentScore, 120);
  EXPECT_EQ(DorvGun::instance->currentDorv->GetComponent<DorvCube>()->currentValue, 16);
  EXPECT_TRUE(DorvGun::instance->currentDorv->GetComponent<DorvCube>()->trail->activeSelf());
  EXPECT_TRUE(ManagerUI::instance->isStarted) << "a game resumed at launch goes straight into play";
  EXPECT_EQ(ManagerUI::instance->txtScore->text, "120");
}

// Nothing to resume: a random ready-made board with its score, in the home state.
TEST(SaveRestoreTest, EmptyOrCubelessOrUnreadableTextFallsBackToAReadyMadeBoard) {
  RegisterOnce();
  const std::map<int64_t, size_t> boards = ReadyMadeBoards();
  ASSERT_GE(boards.size(), 6u);
  struct Case {
    const char* stored;
    // True when the fallback must also leave a warning. An absent, empty or cubeless board is an
    // ordinary start and stays silent; only text that cannot be read as a board is reported.
    bool logs;
  };
  const Case cases[] = {
      {nullptr, false},
      {"", false},
      {"{\"score\":5,\"data\":[],\"gunValue\":4}", false},
      {"{\"score\":5}", false},
      {"this is not a board", true},
      {"{\"score\":5,\"data\":7,\"gunValue\":4}", true},
  };
  std::set<int64_t> seen;
  for (uint64_t seed = 1; seed <= 3; ++seed) {
    for (const Case& c : cases) {
      harness::Harness::Options o;
      o.seed = seed;
      if (c.stored) o.args = {"--store-text", std::string("keyGamePlayData=") + c.stored};
      std::mutex m;
      std::vector<std::string> warnings;
      eng::log::SetSink([&](eng::log::Level l, std::string_view line) {
        std::lock_guard<std::mutex> lock(m);
        // Only warnings that mention the saved board count, so unrelated log lines cannot change
        // the outcome of a case.
        if (l >= eng::log::Level::Warn && line.find("saved board") != std::string_view::npos)
          warnings.emplace_back(line);
      });
      {
        harness::Harness h(o);
        h.LoadScene("main");
        h.Seconds(0.6f);
        const int64_t score = ScoreManager::instance->currentScore;
        // The score tells which ready-made board was loaded, and that board's cube count is then
        // checked against the scene.
        ASSERT_TRUE(boards.count(score)) << (c.stored ? c.stored : "(absent)") << " -> score " << score;
        seen.insert(score);
        size_t cubes = 0;
        for (DorvCube* d : h.FindComponents<DorvCube>())
          if (!d->gameObject()->transform.parent()) ++cubes;
        EXPECT_EQ(cubes, boards.at(score));
        EXPECT_TRUE(DorvGun::instance->currentDorv);
        EXPECT_FALSE(ManagerUI::instance->isStarted) << "a new game waits for the first touch";
      }
      eng::log::SetSink(nullptr);
      // This works in both directions: a silent case fails on any such warning, and an unreadable
      // text fails without one.
      EXPECT_EQ(!warnings.empty(), c.logs) << (c.stored ? c.stored : "(absent)");
    }
  }
  // The seed is the only source of variety in the choice, so at least three different boards have
  // to turn up across the three seeds and six cases.
  EXPECT_GE(seen.size(), 3u) << "the board is chosen at random";
}

// Pause with a board, a 16 waiting and a score; the process dies without quitting; the next
// launch has them all back, already playing.
TEST(SaveRestoreTest, PauseKillRelaunchResumesTheGame) {
  RegisterOnce();
  const std::string dir = harness::MakeTempDir("resume");
  std::vector<std::pair<int64_t, glm::vec3>> saved;
  {
    harness::Harness::Options o;
    o.dataDir = dir;
    // The folder has to outlive this first harness, because the second one reads the saved game
    // from it.
    o.keepData = true;
    harness::Harness h(o);
    h.LoadScene("main");
    h.Seconds(0.7f);
    // The ready-made board is removed first, so that the three cubes placed below are the only
    // ones saved.
    for (DorvCube* c : h.FindComponents<DorvCube>())
      if (!c->gameObject()->transform.parent()) h.scene().Destroy(c->gameObject());
    h.Frame();
    DorvGun* gun = DorvGun::instance;
    // The cubes are more than one unit apart and all differ in value, so nothing merges before the
    // pause.
    const glm::vec3 spots[3] = {{-1.5f, 0.5f, 8.0f}, {0.0f, 0.5f, 9.5f}, {1.5f, 0.5f, 11.0f}};
    const int64_t values[3] = {4, 32, 2};
    for (int i = 0; i < 3; ++i) {
      eng::GameObject* o2 = h.scene().Instantiate(*gun->prefab_dorv, spots[i], glm::quat(1, 0, 0, 0), nullptr);
      o2->GetComponent<DorvCube>()->SetupValue(values[i], false);
    }
    ReplaceLauncherCube(gun, 16);
    // IncreaseScore takes a difference. Subtracting the current score lands on 120 whatever the
    // ready-made board began with: from 50, for instance, it adds 70.
    ManagerUI::instance->IncreaseScore(120 - ScoreManager::instance->currentScore);
    h.Seconds(0.5f);
    // Positions are noted only now, after half a second of settling and right before the pause, so
    // they are the ones the save sees.
    for (DorvCube* c : h.FindComponents<DorvCube>())
      if (!c->gameObject()->transform.parent()) saved.emplace_back(c->currentValue, c->transform().position());
    h.app().Pause();
    // The harness goes away without a quit: nothing else is saved.
  }
  harness::Harness::Options o;
  o.dataDir = dir;
  harness::Harness h(o);
  h.LoadScene("main");
  h.Seconds(0.55f);
  std::vector<DorvCube*> board;
  for (DorvCube* c : h.FindComponents<DorvCube>())
    if (!c->gameObject()->transform.parent()) board.push_back(c);
  ASSERT_EQ(board.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(board[i]->currentValue, saved[i].first);
    // Physics has already run on the restored cubes for about half a second, so a small drift is
    // allowed here, unlike in the exact comparison of the stored text.
    EXPECT_LT(glm::length(board[i]->transform().position() - saved[i].second), 0.01f);
    // The look is not stored but rebuilt from the value: a 32 has exponent 5 and takes material 5
    // modulo the number of materials.
    EXPECT_EQ(board[i]->gameObject()->GetComponentInChildren<eng::MeshRenderer>()->material,
              DorvGun::instance->dorvMaterials[size_t(DorvCube::Exponent(saved[i].first)) %
                                               DorvGun::instance->dorvMaterials.size()]);
  }
  EXPECT_EQ(DorvGun::instance->currentDorv->GetComponent<DorvCube>()->currentValue, 16);
  EXPECT_EQ(ScoreManager::instance->currentScore, 120);
  EXPECT_TRUE(ManagerUI::instance->isStarted);
  EXPECT_EQ(DorvGun::instance->currentMaxValue, 1) << "new cubes stay at 2 until the first merge";
}

TEST(SaveRestoreTest, PauseWhileABombWaitsRestoresATwoAndKeepsTheBombCount) {
  RegisterOnce();
  const std::string dir = harness::MakeTempDir("bomb");
  {
    harness::Harness::Options o;
    o.dataDir = dir;
    o.keepData = true;
    harness::Harness h(o);
    h.LoadScene("main");
    h.Seconds(0.7f);
    DorvGun::instance->SpawnBomb();
    h.Frame();
    h.app().Pause();
    auto g = GameplayData::FromJson(GameData::gameplayData());
    ASSERT_TRUE(g);
    // An item keeps the value 2 it was created with, so a waiting bomb is saved as a plain 2 and
    // comes back as an ordinary cube.
    EXPECT_EQ(g->gunValue, 2);
  }
  harness::Harness::Options o;
  o.dataDir = dir;
  harness::Harness h(o);
  h.LoadScene("main");
  h.Seconds(0.6f);
  EXPECT_EQ(DorvGun::instance->currentDorv->tag, DorvCube::kTagDorv);
  EXPECT_EQ(DorvGun::instance->currentDorv->GetComponent<DorvCube>()->currentValue, 2);
  // The bomb that was waiting is lost at the relaunch but is not charged: the stored count still
  // reads 3.
  EXPECT_EQ(GameData::bomb(), 3);
}

// A pause or quit before the board's load has run (the first half second after start) leaves the
// stored game as it is; the next start resumes it. A headless run with --seconds 0.4 ends with
// such a quit.
struct EarlyExit {
  const char* name;
  float pauseAt;  // < 0: no pause
  float quitAt;   // < 0: no quit
};
class EarlySaveTest : public ::testing::TestWithParam<EarlyExit> {};

TEST_P(EarlySaveTest, LeavesTheStoredBoardAsItIs) {
  RegisterOnce();
  const EarlyExit& c = GetParam();
  const std::string dir = harness::MakeTempDir("early-save");
  const std::string stored =
      R"({"score":37240,"data":[{"p":{"x":-1.0,"y":0.5,"z":8.0},"r":{"x":0.0,"y":0.0,"z":0.0},"v":4096},)"
      R"({"p":{"x":1.0,"y":0.5,"z":9.0},"r":{"x":0.0,"y":0.0,"z":0.0},"v":512}],"gunValue":32})";
  {
    harness::Harness::Options o;
    o.dataDir = dir;
    o.keepData = true;
    o.args = {"--store-text", "keyGamePlayData=" + stored};
    harness::Harness h(o);
    h.LoadScene("main");
    float at = 0.0f;
    if (c.pauseAt >= 0.0f) {
      h.Seconds(c.pauseAt - at);
      at = c.pauseAt;
      h.app().Pause();
      EXPECT_EQ(GameData::gameplayData(), stored);
      h.app().Resume();
    }
    if (c.quitAt >= 0.0f) {
      h.Seconds(c.quitAt - at);
      h.app().Quit();
    }
    EXPECT_EQ(GameData::gameplayData(), stored) << "a save before the load wrote over the stored game";
  }
  harness::Harness::Options o;
  o.dataDir = dir;
  harness::Harness h(o);
  h.LoadScene("main");
  h.Seconds(0.6f);
  EXPECT_EQ(ScoreManager::instance->currentScore, 37240);
  std::multiset<int64_t> values;
  for (DorvCube* cube : h.FindComponents<DorvCube>())
    if (!cube->gameObject()->transform.parent()) values.insert(cube->currentValue);
  EXPECT_EQ(values, (std::multiset<int64_t>{512, 4096}));
  EXPECT_EQ(DorvGun::instance->currentDorv->GetComponent<DorvCube>()->currentValue, 32);
  // Once loaded, a pause saves the game as usual.
  h.app().Pause();
  auto saved = GameplayData::FromJson(GameData::gameplayData());
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->score, 37240);
  EXPECT_EQ(saved->data.size(), 2u);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

INSTANTIATE_TEST_SUITE_P(FirstHalfSecond, EarlySaveTest,
                         ::testing::Values(EarlyExit{"QuitAt04", -1.0f, 0.4f}, EarlyExit{"PauseAt02", 0.2f, -1.0f},
                                           EarlyExit{"PauseAt0ThenQuitAt045", 0.0f, 0.45f}),
                         [](const auto& info) { return std::string(info.param.name); });

// A Restart reloads the scene with the stored board cleared; a pause in the new scene's first half
// second (before its load has run) keeps that cleared board instead of storing the new scene's
// still-empty board, and once the new board is up a pause stores it.
TEST(RestartSaveTest, PauseJustAfterARestartKeepsTheClearedBoard) {
  RegisterOnce();
  const std::string dir = harness::MakeTempDir("restart-save");
  const std::string stored =
      R"({"score":37240,"data":[{"p":{"x":-1.0,"y":0.5,"z":8.0},"r":{"x":0.0,"y":0.0,"z":0.0},"v":4096}],"gunValue":32})";
  harness::Harness::Options o;
  o.dataDir = dir;
  o.args = {"--store-text", "keyGamePlayData=" + stored};
  harness::Harness h(o);
  h.LoadScene("main");
  h.Seconds(0.6f);
  ASSERT_EQ(ScoreManager::instance->currentScore, 37240);
  const int loads = h.app().scene.sceneLoadCount();
  // The pause popup's Restart (the local-rank popup's Replay does the same).
  ManagerUI::instance->popupManager->ShowPopup(ScreenType::pause);
  eng::GameObject* popup = ManagerUI::instance->popupManager->CachedObj(ScreenType::pause);
  ASSERT_TRUE(popup);
  ASSERT_TRUE(popup->GetComponent<PopupPause>());
  popup->GetComponent<PopupPause>()->OnRestartTapped();
  h.Seconds(0.2f);
  ASSERT_EQ(h.app().scene.sceneLoadCount(), loads + 1) << "the restart reloaded the scene";
  h.app().Pause();
  EXPECT_EQ(GameData::gameplayData(), "") << "a pause before the new scene's load stored its empty board";
  h.app().Resume();
  h.Seconds(0.6f);
  h.app().Pause();
  auto saved = GameplayData::FromJson(GameData::gameplayData());
  ASSERT_TRUE(saved) << "once the new board is up a pause stores it";
  EXPECT_LT(saved->score, 37240) << "the old game is gone (the new board may merge a little at once)";
  EXPECT_FALSE(saved->data.empty()) << "the restarted game's ready-made board";
  h.app().Resume();
}

}  // namespace
}  // namespace coretest
