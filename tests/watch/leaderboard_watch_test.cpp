// Watching from the leaderboard, in one process on the real embedded services: a row whose
// player has a verified game shows the mark; a tap downloads the record, ends the player's run
// and the record plays in an app of its own; the player's folder and the services are as they
// were afterwards, and the player's next run goes on from them. Rows without a game, records of
// another build, failed, slow and vanished downloads say so and leave the leaderboard usable.
#include "content/content.h"
#include "core/ScoreManager.h"
#include "engine/app/app.h"
#include "engine/gui/gui.h"
#include "engine/input/input.h"
#include "engine/time/time.h"
#include "record/watch.h"
#include "sdk/backend/client_transport.h"
#include "sdk/backend/embedded.h"
#include "social/FacebookAndPlayFabManager.h"
#include "social/LeaderboardEntry.h"
#include "social/LeaderboardMenu.h"
#include "social/WatchGame.h"
#include "ui/ManagerUI.h"
#include "ui/PopupManager.h"
#include "social/online_machine.h"
#include "watch_fixture.h"

namespace watchtest {
namespace {

class LeaderboardWatchTest : public socialtest::OnlineMachine {
 public:  // the cases of the table below reach into the fixture
  void SetUp() override {
    static bool scenes = false;
    if (!scenes) {
      content::RegisterScenes();
      scenes = true;
    }
    watch::SetChecker(record::WatchProblem);
    machine_ = harness::MakeTempDir("watch-machine");
  }
  void TearDown() override {
    Stop();
    (void)watch::TakeRequest();
    std::filesystem::remove_all(machine_);
  }
  LeaderboardEntry* row(size_t i) { return menu()->listEntries.at(i); }
  void Click(const std::string& name) {
    eng::Button* b = eng::EventSystem::current().FindButton(name);
    ASSERT_NE(b, nullptr) << "no active button " << name;
    b->Click();
  }
  // A player's tap on a row, where it is on screen.
  void TapRow(size_t i) {
    ASSERT_TRUE(h_->TapButton("Entry" + std::to_string(i + 1))) << "row " << i + 1 << " is not shown";
  }
  std::string Status() {
    eng::Text* t = menu()->txtWatchStatus;
    return t && t->gameObject()->activeInHierarchy() ? t->text : std::string();
  }
  // Loses with `best` as the best score, connects as a newcomer named `name` and waits for the
  // leaderboard's rows and games.
  void ReachLeaderboard(const std::string& name, int64_t best) {
    ScoreManager::instance->localRank.rank = {best, 0, 0};
    ScoreManager::instance->currentScore = 0;
    ManagerUI::instance->OnLose();
    Pump(0.6f);
    Click("btnNoThanks");
    Pump(0.6f);
    Click("btnConnect");
    Pump(0.1f);
    eng::GameInput().PostText(name);
    Pump(0.1f);
    Click("btnSocialCreate");
    Pump(1.0f);
    ASSERT_TRUE(pm()->IsShown(ScreenType::leaderboard));
    Pump(2.5f);
  }
  // Bob's account with a verified game (`record`), then Ann on the leaderboard below him.
  void BobAboveAnn(const std::string& record) {
    Start("bob");
    ReachLeaderboard("Bob", 3000);
    bobId_ = row(0)->playerId;
    ASSERT_FALSE(bobId_.empty());
    Stop();
    bobPost_ = AcceptGame(machine_ + "/services.db", bobId_, record, 3000);
    Start("ann");
    ReachLeaderboard("Ann", 1500);
    ASSERT_EQ(row(0)->userNameText->text, "Bob");
    ASSERT_EQ(row(1)->userNameText->text, "Ann");
  }

  std::string bobId_;
  int64_t bobPost_ = 0;
};

TEST_F(LeaderboardWatchTest, TappingAVerifiedRowPlaysItAndThePlayerComesBackAsTheyWere) {
  const std::string& record = SampleRecord();
  ASSERT_FALSE(record.empty());
  BobAboveAnn(record);
  EXPECT_TRUE(row(0)->watchMark->activeSelf());  // Bob's game was verified
  EXPECT_EQ(row(0)->watchPostId, bobPost_);
  EXPECT_FALSE(row(1)->watchMark->activeSelf());  // Ann has none

  // Ann's own row says there is nothing to watch; nothing is asked for.
  TapRow(1);
  EXPECT_EQ(Status(), "No recorded game of Ann\nto watch yet.");
  EXPECT_FALSE(watch::Pending());

  TapRow(0);
  EXPECT_EQ(Status(), "Loading Bob's game...");
  Pump(0.2f);
  ASSERT_TRUE(watch::Pending());
  EXPECT_TRUE(h_->app().quitting());  // the player's run ends as at a quit (the board saved)
  const std::string annDir = h_->app().dataDir;
  Stop();

  const std::string folderBefore = FolderText(annDir);
  const std::string servicesBefore = ServicesText(machine_);
  std::optional<watch::Request> request = watch::TakeRequest();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->record, record);
  EXPECT_EQ(request->name, "Bob");

  eng::Settings player;
  player.headless = true;
  record::WatchHooks hooks;
  std::string watchedDir, overlayTitle;
  int64_t watchedScore = -1;
  hooks.started = [&](eng::App& app) {
    watchedDir = app.dataDir;
    if (eng::GameObject* t = app.scene.Find("WatchTitle")) overlayTitle = t->GetComponent<eng::Text>()->text;
  };
  hooks.ended = [&](eng::App&) { watchedScore = ScoreManager::instance ? ScoreManager::instance->currentScore : -1; };
  EXPECT_EQ(record::RunWatch(*request, player, hooks), record::WatchEnd::Finished);
  EXPECT_EQ(overlayTitle, "Watching Bob");
  EXPECT_EQ(watchedScore, RecordScore(record));  // the watched game played as recorded
  EXPECT_GT(watchedScore, 0);
  EXPECT_NE(watchedDir.rfind(annDir, 0), 0u) << "the watched game ran inside the player's folder";
  EXPECT_FALSE(std::filesystem::exists(watchedDir));  // and its folder is gone

  EXPECT_EQ(FolderText(annDir), folderBefore);
  EXPECT_EQ(ServicesText(machine_), servicesBefore);

  // Ann's next run goes on from what her run saved: still online as herself.
  Start("ann");
  Pump(1.0f);
  EXPECT_TRUE(FacebookAndPlayFabManager::Instance()->IsLoggedOnFacebook());
  EXPECT_EQ(FacebookAndPlayFabManager::Instance()->FacebookUserName(), "Ann");
}

TEST_F(LeaderboardWatchTest, BackEndsTheWatchedGameEarly) {
  const std::string& record = SampleRecord();
  watch::Request request{record, "Bob", 1};
  eng::Settings player;
  player.headless = true;
  record::WatchHooks hooks;
  uint64_t frames = 0;
  hooks.started = [&](eng::App& app) {
    // The player presses Back 2 s in (a press on the band's button, where it is on screen).
    app.preInputHooks.push_back([&app, &frames] {
      if (++frames != 120) return;
      eng::GameObject* back = app.scene.Find(record::kWatchBackName);
      ASSERT_NE(back, nullptr);
      glm::vec2 corners[4];
      back->GetComponent<eng::RectTransform>()->GetWorldCorners(corners);
      const glm::vec2 middle = (corners[0] + corners[2]) * 0.5f;
      eng::GameInput().PostDown(middle);
      eng::GameInput().PostUp(middle);
    });
  };
  EXPECT_EQ(record::RunWatch(request, player, hooks), record::WatchEnd::Back);
  record::ReadResult r = record::ReadRecordBytes(record);
  ASSERT_TRUE(r.ok);
  EXPECT_LT(frames, r.sessions.back().frames.size());
}

// What a tap on a row with a game does when the game cannot be watched: the status line says
// why, nothing is handed over, and the leaderboard stays: the same tap works once the cause is
// gone.
TEST_F(LeaderboardWatchTest, GamesThatCannotBeWatchedSaySoAndTheLeaderboardStaysUsable) {
  struct Case {
    const char* name;
    std::function<void(LeaderboardWatchTest&)> before;  // after the marks are shown, before the tap
    float wait;
    std::string status;
    std::function<void(LeaderboardWatchTest&)> mend;     // makes the next tap work
  };
  const std::string good = SampleRecord();
  const std::string other = AsOtherBuild(good);
  auto setRecord = [](LeaderboardWatchTest& t, const std::string& bytes) {
    auto db = sdk::backend::OpenSqlite(t.machine_ + "/services.db");
    db->Query("UPDATE verify_posts SET record = $1 WHERE id = $2", {sdk::backend::Base64Encode(bytes), t.bobPost_});
  };
  const Case cases[] = {
      {"another build's record", [&](LeaderboardWatchTest& t) { setRecord(t, other); }, 0.5f,
       "This game was played on another version of Dorv Lane,\nso it cannot be replayed here.",
       [&](LeaderboardWatchTest& t) { setRecord(t, good); }},
      {"a record that is not one", [&](LeaderboardWatchTest& t) { setRecord(t, "not a game record"); }, 0.5f,
       "This game's record cannot be read,\nso it cannot be watched.",
       [&](LeaderboardWatchTest& t) { setRecord(t, good); }},
      {"a failed download", [](LeaderboardWatchTest& t) { t.driver_->FailNext("GetGameRecord"); }, 0.5f,
       "The game could not be downloaded. Try again.", nullptr},
      {"a download that takes too long",
       [](LeaderboardWatchTest& t) {
         // The same services, answering after 30 s from now on.
         t.slow_ = std::make_unique<sdk::backend::EmbeddedDriver>(t.machine_, sdk::backend::ServicesConfig{}, 30.0f);
         sdk::backend::SetTransport(t.slow_->transport());
       },
       LeaderboardMenu::WATCH_DOWNLOAD_LIMIT + 0.5f, "The game is taking too long to download.\nTry again.",
       [](LeaderboardWatchTest& t) {
         // Its answer, when it comes at last, is dropped.
         t.slow_->Advance(31.0f);
         t.slow_->RunDue();
         t.Pump(0.2f);
         EXPECT_FALSE(watch::Pending());
         EXPECT_EQ(t.Status(), "The game is taking too long to download.\nTry again.");
         sdk::backend::SetTransport(t.driver_->transport());
       }},
      {"a game no longer there",
       [](LeaderboardWatchTest& t) {
         auto db = sdk::backend::OpenSqlite(t.machine_ + "/services.db");
         db->Query("UPDATE verify_posts SET status = 'refused' WHERE id = $1", {t.bobPost_});
       },
       0.5f, "This game is no longer available.",
       [](LeaderboardWatchTest& t) {
         auto db = sdk::backend::OpenSqlite(t.machine_ + "/services.db");
         db->Query("UPDATE verify_posts SET status = 'accepted' WHERE id = $1", {t.bobPost_});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BobAboveAnn(good);
    ASSERT_TRUE(row(0)->watchMark->activeSelf());
    if (c.before) c.before(*this);
    TapRow(0);
    Pump(c.wait);
    EXPECT_EQ(Status(), c.status);
    EXPECT_FALSE(menu()->downloading());
    EXPECT_FALSE(watch::Pending());
    EXPECT_FALSE(h_->app().quitting());
    EXPECT_TRUE(pm()->IsShown(ScreenType::leaderboard));
    // The leaderboard still works: the next tap watches the game.
    if (c.mend) c.mend(*this);
    TapRow(0);
    Pump(0.5f);
    EXPECT_TRUE(watch::Pending());
    (void)watch::TakeRequest();
    Stop();
    std::filesystem::remove_all(machine_);
    std::filesystem::create_directories(machine_);
  }
}

}  // namespace
}  // namespace watchtest
