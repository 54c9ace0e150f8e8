// A server accepts the records of the builds its operator lists, each replayed by that build's
// own verifier; a record of a build not listed is refused "unknown build". Two real builds: the
// game executable, and a copy of it stamped with another build id (where the build's id is held,
// as a build of other sources would carry), which writes records of its own build and refuses
// the first build's records as the first refuses its.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "backend/crypto.h"
#include "backend/services.h"
#include "backend/verify_queue.h"
#include "record/format.h"
#include "sdk/backend/service_calls.h"
#include "server/verify_workers.h"
#include "server_process.h"
#include "verify_records.h"

namespace fs = std::filesystem;
using namespace backend_test;
using namespace verify_test;

namespace {

struct SecondBuild {
  std::string exe, id;
  record::ReadResult game;  // a genuine game it played
};

// The copy of the game with another build id. Made once per build (its debug sections left out:
// the sanitizer build's executable is large) in a folder every test process of the build shares,
// where a copy for an earlier build is removed; each process plays its own game with it.
const SecondBuild& Second() {
  static const SecondBuild second = [] {
    SecondBuild b;
    const std::string mine = record::BuildId();
    b.id = sdk::backend::Sha256Hex(mine + " second build").substr(0, mine.size());
    const char* base = std::getenv("DORV_TEST_TMP");
    const fs::path shared = fs::path(base && *base ? base : fs::temp_directory_path().string()) / "second-build";
    fs::create_directories(shared);
    b.exe = (shared / b.id).string();
    if (!fs::exists(b.exe)) {
      std::error_code ec;
      for (const auto& old : fs::directory_iterator(shared, ec))
        if (old.path().filename().string().rfind(b.id, 0) != 0) fs::remove_all(old.path(), ec);
      std::string bytes = ReadFile(DORV_LANE_EXE);
      size_t stamped = 0;
      for (size_t at = bytes.find(mine); at != std::string::npos; at = bytes.find(mine, at + mine.size())) {
        bytes.replace(at, mine.size(), b.id);
        ++stamped;
      }
      EXPECT_GE(stamped, 1u) << "the executable holds its build id";
      const std::string tmp = b.exe + "." + std::to_string(::getpid());
      std::ofstream(tmp + ".full", std::ios::binary) << bytes;
      bytes.clear();
      const std::string strip = "objcopy --strip-debug " + tmp + ".full " + tmp;
      EXPECT_EQ(std::system(strip.c_str()), 0) << strip;
      fs::remove(tmp + ".full", ec);
      ::chmod(tmp.c_str(), 0755);
      fs::rename(tmp, b.exe, ec);  // another process may have put its own there meanwhile: the same bytes
      if (ec) fs::remove(tmp, ec);
    }
    b.game = PlayGame(b.exe, TestDir() + "/second-build-game", "second-build-nonce");
    EXPECT_EQ(b.game.sessions.front().header.value("build", ""), b.id);
    return b;
  }();
  return second;
}

class VerifyBuilds : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_GT(GenuineGame().sessions.size(), 0u);
    ASSERT_GT(Second().game.sessions.size(), 0u);
  }
  void SetUp() override {
    dir_ = TestDir() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const std::string path = dir_ + "/db.sqlite";
    pool_ = std::make_shared<sdk::backend::DbPool>([path] { return sdk::backend::OpenSqlite(path); }, 4);
    services_ = std::make_unique<sdk::backend::Services>(sdk::backend::ServicesConfig{}, pool_);
    call_ = [this](const std::string& c, const json& b, const std::string& cred) { return services_->Handle(c, b, cred); };
  }
  server::VerifyWorkersOptions Options() const {
    server::VerifyWorkersOptions o;
    o.workDir = dir_;
    return o;
  }
  // Posts `game` as `p`'s, lets `workers` take it, and answers the post's status.
  json PostAndVerify(server::VerifyWorkers& workers, const Player& p, record::ReadResult game) {
    game.sessions.back().end["player"] = p.playFabId;
    const int64_t score = game.sessions.back().end.value("score", int64_t(0));
    // The server issued the game's nonce to `p` (each case's player, in turn).
    pool_->Take()->Query(
        "INSERT INTO game_nonces (nonce, player_id, issued_at) VALUES ($1, $2, 0) "
        "ON CONFLICT (nonce) DO UPDATE SET player_id = excluded.player_id, post_id = NULL",
        {sdk::backend::DbValue(NonceOf(game)), sdk::backend::DbValue(p.playFabId)});
    Response r = call_("UpdatePlayerStatistics",
                       {{"Statistics", json::array({{{"StatisticName", "cube-highscore"}, {"Value", score}}})},
                        {"Record", sdk::backend::Base64Encode(record::EncodeRecord(game))}},
                       p.ticket);
    EXPECT_EQ(r.status, 200) << r.body.dump();
    EXPECT_TRUE(workers.VerifyOne());
    return call_("GetScorePost", {{"PostId", r.body.value("PostId", int64_t(0))}}, p.ticket).body;
  }

  std::string dir_;
  std::shared_ptr<sdk::backend::DbPool> pool_;
  std::unique_ptr<sdk::backend::Services> services_;
  Caller call_;
};

}  // namespace

TEST_F(VerifyBuilds, EachListedBuildsRecordIsReplayedByItsOwnVerifierAndAnUnlistedOneIsRefused) {
  record::ReadResult unknown = GenuineGame();
  unknown.sessions[0].header["build"] = "0123456789abcdef0123";
  record::ReadResult forgedLog = GenuineGame();  // a build id that would write a line of its own in the log
  forgedLog.sessions[0].header["build"] = "x\n[info] verify: post 1 accepted";
  record::ReadResult mixed = GenuineGame();  // a game resumed after the app was updated
  mixed.sessions.push_back(Second().game.sessions.front());
  struct Case {
    const char* what;
    bool listSecond;
    record::ReadResult game;
    const char* status;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"this build's game", true, GenuineGame(), "accepted", ""},
      {"the second build's game, its build listed", true, Second().game, "accepted", ""},
      {"the second build's game, its build not listed", false, Second().game, "refused", "unknown build"},
      {"a game of a build nobody lists", true, unknown, "refused", "unknown build"},
      {"a game of a build id with a line break", true, forgedLog, "refused", "unknown build"},
      {"a game whose sessions two builds played", true, mixed, "refused", "other build"},
  };
  int n = 0;
  for (const Case& c : cases) {
    server::VerifyWorkersOptions o = Options();
    o.verifier = DORV_LANE_EXE;
    if (c.listSecond) o.verifiers[Second().id] = Second().exe;
    server::VerifyWorkers workers(o, pool_, *services_);
    Player p = NewPlayer(call_, "Builds " + std::to_string(++n));
    json s = PostAndVerify(workers, p, c.game);
    EXPECT_EQ(s.value("Status", ""), c.status) << c.what << ": " << s.dump();
    EXPECT_EQ(s.value("Reason", ""), c.reason) << c.what << ": " << s.dump();
    size_t onBoard = 0;
    for (const json& row : Top(call_, p)) onBoard += row.value("PlayFabId", "") == p.playFabId;
    EXPECT_EQ(onBoard, std::string(c.status) == "accepted" ? 1u : 0u) << c.what;
  }
  auto db = pool_->Take();
  for (auto& row : db->Query("SELECT detail FROM verify_posts"))
    EXPECT_EQ(sdk::backend::AsText(row[0]).find('\n'), std::string::npos) << "a refusal's detail is one line";
}

// A list that names the wrong executable for a build is the server's fault, not the player's:
// the genuine game stays verifying (it is not refused "other build"), and the check an operator's
// list gets at the start tells each executable's build.
TEST_F(VerifyBuilds, AVerifierListedForTheWrongBuildRefusesNoGenuineGame) {
  server::VerifyWorkersOptions o = Options();
  o.verifiers[Second().id] = DORV_LANE_EXE;
  server::VerifyWorkers workers(o, pool_, *services_);
  Player p = NewPlayer(call_, "Wrong list");
  json s = PostAndVerify(workers, p, Second().game);
  EXPECT_EQ(s.value("Status", ""), "verifying") << s.dump();
  EXPECT_TRUE(Top(call_, p).empty());

  EXPECT_EQ(server::CheckVerifier(o, DORV_LANE_EXE, record::BuildId()), "");
  EXPECT_EQ(server::CheckVerifier(o, Second().exe, Second().id), "");
  EXPECT_NE(server::CheckVerifier(o, DORV_LANE_EXE, Second().id).find("not the verifier of build"), std::string::npos);
  EXPECT_NE(server::CheckVerifier(o, Second().exe, record::BuildId()).find("not the verifier of build"),
            std::string::npos);
  EXPECT_NE(server::CheckVerifier(o, dir_ + "/none", Second().id), "");
}

// The operator's flags: --verifier BUILD=FILE and a folder of verifiers named by their build id
// add builds beside the server's own; a wrong pair stops the start with its reason.
TEST_F(VerifyBuilds, TheServerAcceptsTheBuildsItsFlagsListAndStopsOnAWrongList) {
  const std::string folder = dir_ + "/verifiers";
  fs::create_directories(folder);
  fs::create_symlink(Second().exe, folder + "/" + Second().id);
  std::ofstream(folder + "/notes.txt") << "not a verifier\n";  // left out, with a log line
  const std::vector<std::vector<std::string>> lists = {
      {"--verifier", std::string(DORV_LANE_EXE), "--verifier", Second().id + "=" + Second().exe},
      {"--verifier", std::string(DORV_LANE_EXE), "--verifier-dir", folder},
  };
  int n = 0;
  for (const auto& list : lists) {
    // The games' nonces were issued by no server: this test is about the builds, not the player.
    std::vector<std::string> args = {"--db", "sqlite:" + dir_ + "/server" + std::to_string(++n) + ".db", "--login-limit", "0",
                                     "--unbound-records"};
    args.insert(args.end(), list.begin(), list.end());
    server_test::ServerProcess srv(args, dir_ + "/server.log");
    Caller call = server_test::HttpCaller(srv.url());
    for (const record::ReadResult* g : {&GenuineGame(), &Second().game}) {
      Player p = NewPlayer(call, "Flags");
      record::ReadResult game = *g;
      game.sessions.back().end["player"] = p.playFabId;
      const int64_t score = game.sessions.back().end.value("score", int64_t(0));
      Response r = call("UpdatePlayerStatistics",
                        {{"Statistics", json::array({{{"StatisticName", "cube-highscore"}, {"Value", score}}})},
                         {"Record", sdk::backend::Base64Encode(record::EncodeRecord(game))}},
                        p.ticket);
      ASSERT_EQ(r.status, 200) << r.body.dump();
      std::string status;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      do {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        status = call("GetScorePost", {{"PostId", r.body.value("PostId", int64_t(0))}}, p.ticket).body.value("Status", "");
      } while (status == "verifying" && std::chrono::steady_clock::now() < until);
      EXPECT_EQ(status, "accepted") << list.back() << ": " << ReadFile(dir_ + "/server.log");
    }
  }
  // An operator learns a build's id from its server.
  const std::string version = dir_ + "/version.txt";
  ASSERT_EQ(std::system((std::string(DORV_BACKEND_BIN) + " --version > " + version).c_str()), 0);
  EXPECT_NE(ReadFile(version).find("(game build " + std::string(record::BuildId()) + ")"), std::string::npos)
      << ReadFile(version);
  // The real game listed as the second build's verifier: the server does not start.
  const std::string log = dir_ + "/wrong.log";
  const std::string cmd = std::string(DORV_BACKEND_BIN) + " --listen 127.0.0.1:0 --db sqlite:" + dir_ +
                          "/wrong.db --verifier " + Second().id + "=" + DORV_LANE_EXE + " > " + log + " 2>&1";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2) << ReadFile(log);
  EXPECT_NE(ReadFile(log).find("is not the verifier of build " + Second().id), std::string::npos) << ReadFile(log);
}
