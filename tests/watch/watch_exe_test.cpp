// Watching in the game executable, scripted and headless, as a player would: Bob plays a game
// that ends on the leaderboard (his record is then verified), Ann loses, logs in and taps Bob's
// row; Bob's game, his login included, plays in the same process and Ann comes back. Against a
// run in which Ann simply quits at that moment: her store and the machine's services are the
// same, and the watched game's login made no account among hers.
#include <filesystem>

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
  void SetUp() override { root_ = harness::MakeTempDir("watch-exe"); }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // One launch of the game on machine folder `machine` as `profile`; returns its output.
  std::string Play(const std::string& machine, const std::string& profile, const std::string& script,
                   const std::string& extra = "", int expectRc = 0) {
    const std::string file = root_ + "/" + profile + "-" + std::to_string(++scripts_) + ".txt";
    WriteAll(file, script);
    std::string out;
    const int rc = RunGame("--headless --data-dir " + machine + " --profile " + profile + " --seed 3 --store-text " +
                               "'keyGamePlayData=" + LosingBoard() + "' --script " + file + " " + extra,
                           &out);
    EXPECT_EQ(rc, expectRc) << out;
    return out;
  }

  std::string root_;
  int scripts_ = 0;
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
  ASSERT_GT(AcceptGame(machine, bob, bobRecord, 9744), 0);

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
  EXPECT_EQ(ServicesSummary(root_ + "/quit"),
            "accounts: Ann Bob\nsocial_tokens: 2\nplayers: 2\nsessions: 2\nstatistics: 2\nverify_posts: 1\n"
            "values: 9744 9744\nposts: 1/accepted/9744");
  record::ReadResult annRecord = record::ReadRecordFile(root_ + "/kill/profiles/ann/record/game.dlr");
  ASSERT_TRUE(annRecord.ok) << annRecord.error;
  ASSERT_EQ(annRecord.sessions.size(), 1u);
  EXPECT_EQ(annRecord.sessions[0].end.value("how", ""), "quit");

  // Back (a tap on the band's button at the top left), then Ann's game again until a quit.
  const std::string back = Play(root_ + "/back", "ann", ann + "at 15 button Entry1\nat 28 tap 70 922\nat 32 quit\n",
                                "--dump-state " + root_ + "/back.json");
  EXPECT_NE(back.find("watch: back; back to the player's game"), std::string::npos) << back;
  const nlohmann::json state = nlohmann::json::parse(ReadAll(root_ + "/back.json"));
  EXPECT_TRUE(state["social"]["isLoggedOnFacebook"].get<bool>()) << state["social"].dump();
  EXPECT_EQ(state["ui"]["openPopups"], nlohmann::json::array()) << state["ui"].dump();
  // Two accounts and players, as before (Ann's next launch logged in again, with a session of
  // its own): the watched game's own login reached none of Ann's services.
  const std::string after = ServicesSummary(root_ + "/back");
  EXPECT_EQ(after.rfind("accounts: Ann Bob\n", 0), 0u) << after;
  EXPECT_NE(after.find("\nplayers: 2\n"), std::string::npos) << after;
  EXPECT_NE(after.find("\nposts: 1/accepted/9744"), std::string::npos) << after;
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

}  // namespace
}  // namespace watchtest
