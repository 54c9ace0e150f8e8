// Watching in the game executable, scripted and headless, as a player would: Bob plays a game
// that ends on the leaderboard (his record is then verified), Ann loses, logs in and taps Bob's
// row; Bob's game, his login included, plays in the same process and Ann comes back. Against a
// run in which Ann simply quits at that moment: her store and the machine's services are the
// same, and the watched game's login made no account among hers. Then the same over a server.
#include <signal.h>

#include <filesystem>
#include <thread>

#include "backend/db.h"
#include "watch_fixture.h"

namespace watchtest {
namespace {

// A board that loses a few seconds after it is restored.
std::string LosingBoard() {
  std::string b = "{\"score\":500,\"data\":[";
  for (int x = -2; x <= 2; ++x)
    for (const char* z : {"1.5", "2.5"})
      b += "{\"p\":[" + std::to_string(x) + ",0.5," + z + "],\"r\":[0,0,0],\"v\":" + std::to_string((x + 3) * 4) + "},";
  b.back() = ']';
  return b + ",\"gunValue\":2}";
}

// The lose popup opens at about 3.7 s; then no thanks, connect, a new account, the leaderboard.
std::string LoginScript(const std::string& name) {
  return "at 5.5 button btnNoThanks\nat 7.0 button btnConnect\nat 8.0 type " + name +
         "\nat 8.5 button btnSocialCreate\n";
}

class WatchExeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = harness::MakeTempDir("watch-exe");
    tmp_ = root_ + "/tmp";
    std::filesystem::create_directories(tmp_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // One launch of the game on machine folder `machine` as `profile`; returns its output.
  std::string Play(const std::string& machine, const std::string& profile, const std::string& script,
                   const std::string& extra = "", int expectRc = 0) {
    const std::string file = root_ + "/" + profile + "-" + std::to_string(++scripts_) + ".txt";
    WriteAll(file, script);
    std::string out;
    const int rc = RunGame("--headless --data-dir " + machine + " --profile " + profile + " --seed 3 --store-text " +
                               "'keyGamePlayData=" + LosingBoard() + "' --script " + file + " " + extra,
                           &out, tmp_);
    EXPECT_EQ(rc, expectRc) << out;
    return out;
  }

  // The games' temp folder: what a watch leaves there (nothing, but for a killed game's folder,
  // which the next watch removes) is seen and removed with the test's folder.
  std::string root_, tmp_;
  int scripts_ = 0;
  std::vector<std::string> Leftovers() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(tmp_)) out.push_back(e.path().filename().string());
    return out;
  }
};

TEST_F(WatchExeTest, AWatchedGamePlaysInTheGameAndLeavesThePlayersDataAsAQuitWould) {
  const std::string machine = root_ + "/machine";
  // Bob's game: a loss, his login, the leaderboard; its record is verified.
  Play(machine, "bob", LoginScript("Bob") + "at 16 quit\n", "--record " + root_ + "/bob.dlr");
  std::string bob;
  {
    auto db = sdk::backend::OpenSqlite(machine + "/services.db");
    auto rows = db->Query("SELECT player_id FROM players");
    ASSERT_EQ(rows.size(), 1u);
    bob = sdk::backend::AsText(rows[0][0]);
  }
  const std::string bobRecord = ReadAll(root_ + "/bob.dlr");
  PutOnLeaderboard(machine + "/services.db", bob, 9744);
  ASSERT_GT(AcceptGame(machine + "/services.db", bob, bobRecord, 9744), 0);

  // Three copies of that machine: Ann quits on the leaderboard; Ann watches Bob's game and the
  // process is killed while it plays; Ann watches, goes back and plays on.
  for (const char* copy : {"quit", "kill", "back"})
    std::filesystem::copy(machine, root_ + "/" + copy, std::filesystem::copy_options::recursive);
  const std::string ann = LoginScript("Ann");
  Play(root_ + "/quit", "ann", ann + "at 15 quit\n");
  const std::string killed = Play(root_ + "/kill", "ann", ann + "at 15 button Entry1\nat 29 kill\n", "", 128 + 9);
  EXPECT_NE(killed.find("watch: leaving the player's game to watch Bob's game"), std::string::npos) << killed;
  EXPECT_NE(killed.find("watch: Bob's game, 1 launch(es)"), std::string::npos) << killed;
  // By the kill, the watched game had made Bob's account again, in its own services.
  size_t made = 0;
  for (size_t at = killed.find("social: account "); at != std::string::npos; at = killed.find("social: account ", at + 1))
    ++made;
  EXPECT_EQ(made, 2u) << killed;  // Ann's, then the watched game's
  // Taken while Bob's game plays: what Ann's run left, as at a quit; the services untouched.
  EXPECT_EQ(StoreText(root_ + "/kill/profiles/ann"), StoreText(root_ + "/quit/profiles/ann"));
  EXPECT_EQ(ServicesSummary(root_ + "/kill"), ServicesSummary(root_ + "/quit"));
  EXPECT_EQ(ServicesSummary(root_ + "/quit").rfind("accounts: Ann Bob\nsocial_tokens: 2\nplayers: 2\n", 0), 0u)
      << ServicesSummary(root_ + "/quit");
  record::ReadResult annRecord = record::ReadRecordFile(root_ + "/kill/profiles/ann/record/game.dlr");
  ASSERT_TRUE(annRecord.ok) << annRecord.error;
  ASSERT_EQ(annRecord.sessions.size(), 1u);
  // Closed as her lost game ends (its end written when the run ended, before the watch began).
  EXPECT_EQ(annRecord.sessions[0].end.value("how", ""), "lose");
  EXPECT_EQ(annRecord.sessions[0].end.value("frames", uint64_t(0)), annRecord.sessions[0].frames.size());

  // The killed game's watch folder is left; the next watch removes it, and its own.
  EXPECT_EQ(Leftovers().size(), 1u);

  // Back (a tap on the band's button, under the heads-up display on the left), then Ann's game
  // again until a quit.
  const std::string back = Play(root_ + "/back", "ann", ann + "at 15 button Entry1\nat 28 tap 80 792\nat 32 quit\n",
                                "--dump-state " + root_ + "/back.json");
  EXPECT_NE(back.find("watch: back; back to the player's game"), std::string::npos) << back;
  EXPECT_NE(back.find("left by a game that ended without cleaning up"), std::string::npos) << back;
  EXPECT_TRUE(Leftovers().empty());
  const nlohmann::json state = nlohmann::json::parse(ReadAll(root_ + "/back.json"));
  EXPECT_TRUE(state["social"]["isLoggedOnFacebook"].get<bool>()) << state["social"].dump();
  EXPECT_EQ(state["ui"]["openPopups"], nlohmann::json::array()) << state["ui"].dump();
  // Two accounts and players, as before (Ann's next launch logged in again, with a session of
  // its own): the watched game's own login reached none of Ann's services.
  const std::string after = ServicesSummary(root_ + "/back");
  EXPECT_EQ(after.rfind("accounts: Ann Bob\n", 0), 0u) << after;
  EXPECT_NE(after.find("\nplayers: 2\n"), std::string::npos) << after;
  EXPECT_NE(after.find(" 1/accepted/9744"), std::string::npos) << after;
  // Ann's game records: the lost game as her run left it before the watch (the launch after it
  // starts a new game, which moves the last one aside as every launch after a loss does), and
  // the new game's one launch; nothing of Bob's.
  const record::ReadResult lost = record::ReadRecordFile(root_ + "/back/profiles/ann/record/previous.dlr");
  ASSERT_TRUE(lost.ok) << lost.error;
  ASSERT_EQ(lost.sessions.size(), 1u);
  EXPECT_TRUE(lost.sessions[0].frames == annRecord.sessions[0].frames);
  EXPECT_EQ(lost.sessions[0].end.value("score", -1), annRecord.sessions[0].end.value("score", -2));
  annRecord = record::ReadRecordFile(root_ + "/back/profiles/ann/record/game.dlr");
  ASSERT_TRUE(annRecord.ok) << annRecord.error;
  ASSERT_EQ(annRecord.sessions.size(), 1u);
  EXPECT_EQ(annRecord.sessions[0].end.value("how", ""), "quit");
}

// The same through a dorv-backend server: the games list and the record come over HTTP, and the
// watched game's login reaches neither the server nor the player's folder.
TEST_F(WatchExeTest, OverTheServerTheGameIsDownloadedAndWatchedAlike) {
  const std::string dir = root_ + "/server";
  std::filesystem::create_directories(dir);
  const std::string log = dir + "/server.log";
  ASSERT_EQ(std::system(("ASAN_OPTIONS=detect_leaks=0 " DORV_BACKEND_BIN " --listen 127.0.0.1:0 --db sqlite:" + dir +
                         "/db.sqlite --verify-workers 0 --no-access-log > " + log + " 2>&1 & echo $! > " + dir +
                         "/pid")
                            .c_str()),
            0);
  const pid_t pid = std::stoi(ReadAll(dir + "/pid"));
  struct StopServer {
    pid_t pid;
    ~StopServer() { ::kill(pid, SIGTERM); }
  } stop{pid};
  std::string port;
  for (int i = 0; i < 300 && port.empty(); ++i) {
    const std::string text = ReadAll(log);
    if (size_t at = text.find("\nlistening "); at != std::string::npos) {
      const size_t end = text.find('\n', at + 1);
      if (end != std::string::npos) port = text.substr(at + 11, end - at - 11);
    }
    if (port.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(port.empty()) << ReadAll(log);
  const std::string backend = "--backend http://127.0.0.1:" + port;

  Play(root_ + "/bob", "bob", LoginScript("Bob") + "at 16 quit\n", backend + " --record " + root_ + "/bob.dlr");
  std::string bob;
  {
    auto db = sdk::backend::OpenSqlite(dir + "/db.sqlite");
    auto rows = db->Query("SELECT player_id FROM players");
    ASSERT_EQ(rows.size(), 1u);
    bob = sdk::backend::AsText(rows[0][0]);
  }
  PutOnLeaderboard(dir + "/db.sqlite", bob, 9744);
  ASSERT_GT(AcceptGame(dir + "/db.sqlite", bob, ReadAll(root_ + "/bob.dlr"), 9744), 0);
  // Headless, the game's frames run far faster than the server's answers come: Ann taps Bob's
  // row until its game is there to watch (a tap before says so and changes nothing).
  std::string taps;
  for (int t = 15; t <= 45; t += 3) taps += "at " + std::to_string(t) + " button Entry1\n";
  const std::string out = Play(root_ + "/ann", "ann", LoginScript("Ann") + taps + "at 90 quit\n", backend);
  EXPECT_NE(out.find("watch: Bob's game, 1 launch(es)"), std::string::npos) << out;
  EXPECT_NE(out.find("watch: finished; back to the player's game"), std::string::npos) << out;
  // The record of a game played against the server holds its remote values; the watch plays
  // them where the record has them, as the verifier does.
  EXPECT_EQ(out.find("no longer matches its record"), std::string::npos) << out;
  size_t made = 0;
  for (size_t at = out.find("social: account "); at != std::string::npos; at = out.find("social: account ", at + 1))
    ++made;
  EXPECT_EQ(made, 1u) << out;  // the watched game's, in its own folder: Ann's account is the server's
  auto db = sdk::backend::OpenSqlite(dir + "/db.sqlite");
  EXPECT_EQ(db->Query("SELECT 1 FROM players").size(), 2u);
  EXPECT_EQ(db->Query("SELECT 1 FROM social_accounts").size(), 2u);
}

}  // namespace
}  // namespace watchtest
