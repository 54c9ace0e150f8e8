// The whole way of a score, as a player meets it, with the game executable: a first game lost
// before logging in (Connect after it: the game is not posted, it was played logged out), then,
// in the next run of the app, a game played logged in, lost and declined: its score goes out
// with its record, shows "verifying" until the record is replayed, then "verified", and is on
// the leaderboard. A player who edited the stored board to a huge score before playing sees the
// game refused. Once with the services embedded in the game (it verifies the posts itself) and
// once against a dorv-backend on SQLite started by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/ScoreManager.h"
#include "server_process.h"
#include "verify_records.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace verify_test;

namespace {

// A player who launches every quarter second towards the right of the lane (where the cubes
// pile up until the lane is lost), declines the continue, closes interstitials and, in the first
// run, connects with a new account "Ann" once the game is over.
std::string Script(double from, double to, bool connect) {
  std::ostringstream o;
  int i = 0;
  for (double t = from; t < to; t += 0.25, ++i) {
    o << "at " << t << " press 270 300\nat " << t + 0.03 << " drag 480 300\nat " << t + 0.06 << " release 480 300\n";
    if (i % 8 == 0) o << "at " << t + 0.1 << " button btnNoThanks\n";
    if (i % 8 == 2) o << "at " << t + 0.1 << " button btnAdClose\n";
    if (connect && i % 8 == 4) o << "at " << t + 0.1 << " button btnConnect\n";
    if (connect && i % 8 == 6) o << "at " << t + 0.1 << " type Ann\nat " << t + 0.15 << " button btnSocialCreate\n";
  }
  o << "at " << to + 0.5 << " quit\n";
  return o.str();
}

int RunGame(const std::string& args, const std::string& log) {
  const std::string cmd =
      "ASAN_OPTIONS=detect_leaks=0 " + std::string(DORV_LANE_EXE) + " --headless " + args + " > " + log + " 2>&1";
  const int st = std::system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

json Dump(const std::string& path) { return json::parse(ReadFile(path), nullptr, false); }

// The texts of the open popup `name` in a state dump.
std::vector<std::string> Texts(const json& dump, const std::string& name) {
  for (const json& p : dump["view"]["popups"])
    if (p.value("name", "") == name) return p.value("texts", std::vector<std::string>{});
  return {};
}

bool Has(const std::vector<std::string>& texts, const std::string& t) {
  return std::find(texts.begin(), texts.end(), t) != texts.end();
}

class GamePostFlow : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    dir_ = TestDir() + "/flow-" + GetParam();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream(dir_ + "/a.txt") << Script(1.0, 200.0, true);
    std::ofstream(dir_ + "/b.txt") << Script(3.0, 600.0, false);  // every game tried was lost by 220 s
    if (std::string(GetParam()) == "backend") {
      store_ = std::make_unique<server_test::Store>("sqlite");
      server_ = std::make_unique<server_test::ServerProcess>(
          std::vector<std::string>{"--db", store_->spec(), "--login-limit", "0", "--verifier", DORV_LANE_EXE,
                                   "--require-records"});
      backend_ = " --backend " + server_->url();
    }
  }
  std::string Args(const std::string& script, const std::string& dump, int seed) const {
    return "--data-dir " + dir_ + "/d --seed " + std::to_string(seed) + " --script " + dir_ + "/" + script +
           " --dump-state " + dir_ + "/" + dump + backend_;
  }
  std::string dir_, backend_;
  std::unique_ptr<server_test::Store> store_;
  std::unique_ptr<server_test::ServerProcess> server_;
};

}  // namespace

TEST_P(GamePostFlow, ALoggedInGameIsPostedWithItsRecordVerifiedAndOnTheLeaderboard) {
  // First run: a game lost logged out, then Connect: it is not posted.
  ASSERT_EQ(RunGame(Args("a.txt", "a.json", 7), dir_ + "/a.log"), 0) << ReadFile(dir_ + "/a.log");
  json a = Dump(dir_ + "/a.json");
  ASSERT_TRUE(a.is_object()) << ReadFile(dir_ + "/a.log");
  ASSERT_TRUE(a["social"].value("isLoggedOnPlayFab", false)) << ReadFile(dir_ + "/a.log");
  EXPECT_TRUE(a["social"]["leaderboardRows"].empty()) << "a game played logged out went onto the board";
  EXPECT_NE(ReadFile(dir_ + "/a.log").find("played before the player logged in"), std::string::npos);

  // Second run: logged in from the start, the game gets the server's nonce, is lost and declined.
  ASSERT_EQ(RunGame(Args("b.txt", "b.json", 8), dir_ + "/b.log"), 0) << ReadFile(dir_ + "/b.log");
  const std::string log = ReadFile(dir_ + "/b.log");
  json b = Dump(dir_ + "/b.json");
  ASSERT_TRUE(b.is_object()) << log;
  record::ReadResult rec = record::ReadRecordFile(dir_ + "/d/record/game.dlr");
  ASSERT_TRUE(rec.ok) << rec.error;
  ASSERT_EQ(rec.sessions.back().end.value("how", ""), "lose") << "the game record ends at the declined continue";
  const int64_t score = rec.sessions.back().end.value("score", int64_t(0));
  ASSERT_GT(score, 0);
  bool nonce = false;
  for (const auto& f : rec.sessions.back().frames)
    for (const auto& an : f.answers) nonce |= an.service == "game" && an.key == "nonce";
  EXPECT_TRUE(nonce) << "the record holds no nonce of the server's";
  EXPECT_NE(log.find("is verifying"), std::string::npos) << "the post was not queued for verification:\n" << log;
  EXPECT_NE(log.find("verified, " + std::to_string(score) + " is on the leaderboard"), std::string::npos) << log;
  // On screen: the leaderboard with the game's score, the player's row marked verified.
  const auto texts = Texts(b, "PopupLeaderBoard");
  EXPECT_TRUE(Has(texts, "Ann (verified)")) << b["view"]["popups"].dump();
  ASSERT_FALSE(b["social"]["leaderboardRows"].empty()) << b["social"].dump();
  EXPECT_EQ(b["social"]["leaderboardRows"][0].value("name", ""), "Ann");
  EXPECT_EQ(b["social"]["leaderboardRows"][0].value("score", ""), ScoreManager::FormatNumber(double(score)));
}

TEST_P(GamePostFlow, AGameFromAnEditedBoardIsRefusedAndShownAsRefused) {
  ASSERT_EQ(RunGame(Args("a.txt", "a.json", 7), dir_ + "/a.log"), 0) << ReadFile(dir_ + "/a.log");
  // The player writes a board of a huge score into the store, then plays it to its end.
  const std::string board =
      R"({"score":1000000000,"data":[{"p":{"x":0.0,"y":0.5,"z":8.0},"r":{"x":0.0,"y":0.0,"z":0.0},"v":2}],"gunValue":2})";
  ASSERT_EQ(RunGame(Args("b.txt", "b.json", 8) + " --store-text 'keyGamePlayData=" + board + "'", dir_ + "/b.log"), 0)
      << ReadFile(dir_ + "/b.log");
  const std::string log = ReadFile(dir_ + "/b.log");
  json b = Dump(dir_ + "/b.json");
  ASSERT_TRUE(b.is_object()) << log;
  EXPECT_NE(log.find("refused: not a new game"), std::string::npos) << log;
  EXPECT_TRUE(Has(Texts(b, "PopupLeaderBoard"), "Ann (refused)")) << b["view"]["popups"].dump();
  EXPECT_TRUE(b["social"]["leaderboardRows"].empty()) << "a refused score reached the board";
}

INSTANTIATE_TEST_SUITE_P(Services, GamePostFlow, ::testing::Values("embedded", "backend"));
