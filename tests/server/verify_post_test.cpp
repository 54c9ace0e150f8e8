// A score post that carries its game's record goes onto the leaderboard only after the server
// has replayed the record with the game's own code and the replay ends with that score. Runs
// the services on a real SQLite database and the real verifier (the game executable).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "backend/crypto.h"
#include "backend/services.h"
#include "backend/verify_queue.h"
#include "record/format.h"
#include "sdk/backend/service_calls.h"
#include "server/verify_workers.h"
#include "verify_records.h"

namespace fs = std::filesystem;
using namespace backend_test;
using namespace verify_test;
using sdk::backend::Services;

namespace {

// Drives the services directly through call_ and works the verify queue by calling VerifyOne, so a
// post stays waiting until the test asks for its replay. Services and workers share one pool on
// one database: what a service call queues is what the worker takes, and its verdict is what
// GetScorePost and the leaderboard then report. Records come from one genuine game, played once
// per process and edited in memory for each test. A record is accepted only if its nonce was given
// to the poster, so a test that expects acceptance calls BindGenuineNonce before VerifyOne.
class VerifyPost : public ::testing::Test {
 protected:
  // Plays the genuine game before the first test. It is kept in a function static, so later uses
  // cost no second run, and a game executable that cannot play shows up here and not inside some
  // unrelated test.
  static void SetUpTestSuite() { ASSERT_GT(GenuineGame().sessions.size(), 0u); }

  void SetUp() override {
    // One folder per test name. Clearing it first gives each test an empty database, without
    // nonces or posts of another test.
    dir_ = TestDir() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const std::string path = dir_ + "/db.sqlite";
    // The path is captured by value, so it is still valid when the pool opens a connection after
    // SetUp has returned.
    pool_ = std::make_shared<sdk::backend::DbPool>([path] { return sdk::backend::OpenSqlite(path); }, 4);
    sdk::backend::ServicesConfig cfg;
    // BadPostsAreRefusedBeforeTheyAreQueued depends on this: with it off, a post that has no
    // record gets RecordRequired.
    cfg.acceptUnverified = false;  // as dorv-backend runs by default
    services_ = std::make_unique<Services>(cfg, pool_);
    // Looks up services_ at each call, so call_ must not be used once TearDown has reset it.
    call_ = [this](const std::string& c, const json& b, const std::string& cred) { return services_->Handle(c, b, cred); };
    server::VerifyWorkersOptions o;
    // The same executable plays the genuine game and replays it, so the build named in an unedited
    // record is one the verifier knows.
    o.verifier = DORV_LANE_EXE;
    o.workDir = dir_;
    workers_ = std::make_unique<server::VerifyWorkers>(o, pool_, *services_);  // no threads: VerifyOne drives it
  }
  void TearDown() override {
    // The workers were built with a reference to the services and with the pool, so they go first,
    // and the pool last.
    workers_.reset();
    services_.reset();
    pool_.reset();
  }

  // Read from the end of the played record, so the expected score follows the game when its rules
  // or its script change.
  static int64_t Score() { return GenuineScore(); }
  // The server issued the genuine game's nonce to `p` (as StartGame would have).
  void BindGenuineNonce(const Player& p) {
    auto db = pool_->Take();
    // The nonce is the same constant in all tests. That works because each test has its own
    // database, where nobody else holds it yet.
    db->Query("INSERT INTO game_nonces (nonce, player_id, issued_at) VALUES ($1, $2, 0)",
              {sdk::backend::DbValue(std::string(kGenuineNonce)), sdk::backend::DbValue(p.playFabId)});
  }
  // The posted value is separate from the score inside the record, so a test can make the two
  // disagree. The record is binary and travels as Base64 inside the JSON body.
  Response PostWithRecord(const Player& p, int64_t value, const std::string& rec) {
    return call_("UpdatePlayerStatistics",
                 {{"Statistics", json::array({{{"StatisticName", "cube-highscore"}, {"Value", value}}})},
                  {"Record", sdk::backend::Base64Encode(rec)}},
                 p.ticket);
  }
  json Status(const Player& p, int64_t id) {
    Response r = call_("GetScorePost", {{"PostId", id}}, p.ticket);
    // EXPECT and not ASSERT, since an ASSERT can only return from a void function. After a failure
    // the caller still gets the body, and its own checks on "Status" fail too.
    EXPECT_EQ(r.status, 200) << r.body.dump();
    return r.body;
  }

  std::string dir_;
  std::shared_ptr<sdk::backend::DbPool> pool_;
  std::unique_ptr<Services> services_;
  std::unique_ptr<server::VerifyWorkers> workers_;
  Caller call_;
};

}  // namespace

TEST_F(VerifyPost, AGenuineGameIsVerifyingUntilReplayedThenOnTheLeaderboard) {
  Player p = NewPlayer(call_, "Ann");
  BindGenuineNonce(p);
  // GameOf writes the player's id into the record's end. Both that name and the nonce bound above
  // must point to p for the post to be accepted.
  Response r = PostWithRecord(p, Score(), record::EncodeRecord(GameOf(p.playFabId)));
  ASSERT_EQ(r.status, 200) << r.body.dump();
  EXPECT_TRUE(r.body.value("Verifying", false));
  const int64_t id = r.body.value("PostId", int64_t(0));
  EXPECT_EQ(Status(p, id).value("Status", ""), "verifying");
  EXPECT_TRUE(Top(call_, p).empty()) << "a score is not on the board before its record is replayed";
  // True means a post was taken and settled, not that it was accepted: the refused posts in the
  // tests below return true as well.
  ASSERT_TRUE(workers_->VerifyOne());
  EXPECT_FALSE(workers_->VerifyOne()) << "the queue is empty once the post is verified";
  EXPECT_EQ(Status(p, id).value("Status", ""), "accepted");
  json top = Top(call_, p);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0].value("StatValue", int64_t(-1)), Score());
  // The game is offered to watch, with its length, and its record downloads as posted.
  auto db = pool_->Take();
  auto games = sdk::backend::TopVerifiedGames(*db, "cube-highscore", 10);
  ASSERT_EQ(games.size(), 1u);
  EXPECT_EQ(games[0].id, id);
  // PlayGame asks for 12 seconds of play; the tolerance allows a recorded length slightly off
  // that.
  EXPECT_NEAR(games[0].gameSeconds, 12.0, 0.1);
  auto bytes = sdk::backend::AcceptedRecord(*db, id);
  ASSERT_TRUE(bytes);
  // Compares with a fresh encoding, so this also relies on EncodeRecord giving the same bytes for
  // the same game each time.
  EXPECT_EQ(*bytes, record::EncodeRecord(GameOf(p.playFabId)));
  EXPECT_NE(workers_->MetricsText().find("dorv_verify_accepted_total 1"), std::string::npos);
}

// No nonce is bound here, which alone would give "other player". The cases that expect "score
// mismatch" or "unknown build" therefore also pin down that those reasons win over the nonce's.
TEST_F(VerifyPost, EachCheatIsRefusedWithItsReasonAndCounted) {
  Player p = NewPlayer(call_, "Cheat");
  Player other = NewPlayer(call_, "Other");
  struct Case {
    const char* what;
    std::function<std::string()> record;
    int64_t value;
    const char* reason;
  };
  // The five records must differ in their bytes, because a record already posted is answered with
  // 409 and never reaches the queue. Here each has its own edit, or another player's name.
  const std::vector<Case> cases = {
      {"a record edited to a higher score",
       [&] {
         auto r = GameOf(p.playFabId);
         // The record and the posted value are raised by the same 100000, so they agree with each
         // other and only the replay can tell.
         r.sessions.back().end["score"] = Score() + 100000;
         return record::EncodeRecord(r);
       },
       Score() + 100000, "score mismatch"},
      {"a genuine record posted with a higher score", [&] { return record::EncodeRecord(GameOf(p.playFabId)) + ""; },
       Score() + 1, "score mismatch"},
      {"a record with an input removed",
       [&] {
         auto r = GameOf(p.playFabId);
         for (record::Frame& f : r.sessions[0].frames) {
           bool release = false;
           // A frame may hold several pointer events; one of kind 2 is enough to mark it.
           for (auto& [kind, pt] : f.input.pointer) release |= kind == 2;
           if (release) {
             // Drops the input of the first such frame only. In the script that is the release at
             // 1.2 s, which ends the first drag, so the replay plays on differently while the
             // posted score stays the genuine one.
             f.input.pointer.clear();
             break;
           }
         }
         return record::EncodeRecord(r);
       },
       Score(), "score mismatch"},
      {"a record from another build (not one this server accepts)",
       [&] {
         auto r = GameOf(p.playFabId);
         // Score and frames stay genuine, so the build in the header is the only edit that can
         // explain the refusal.
         r.sessions[0].header["build"] = "0123456789abcdef0123";
         return record::EncodeRecord(r);
       },
       Score(), "unknown build"},
      {"a record of another player", [&] { return record::EncodeRecord(GameOf(other.playFabId)); }, Score(), "other player"},
  };
  // Each post is settled before the next is sent. The queue thus holds one post at a time, and
  // VerifyOne is sure to take the one whose id is checked.
  for (const Case& c : cases) {
    Response r = PostWithRecord(p, c.value, c.record());
    ASSERT_EQ(r.status, 200) << c.what << ": " << r.body.dump();
    const int64_t id = r.body.value("PostId", int64_t(0));
    ASSERT_TRUE(workers_->VerifyOne()) << c.what;
    json s = Status(p, id);
    EXPECT_EQ(s.value("Status", ""), "refused") << c.what;
    EXPECT_EQ(s.value("Reason", ""), c.reason) << c.what;
  }
  EXPECT_TRUE(Top(call_, p).empty()) << "no refused score reaches the leaderboard";
  const std::string m = workers_->MetricsText();
  // The three are the edited score, the value one too high and the removed input. The counts start
  // from zero because SetUp makes new workers for each test.
  EXPECT_NE(m.find("dorv_verify_refused_total{reason=\"score mismatch\"} 3"), std::string::npos) << m;
  EXPECT_NE(m.find("dorv_verify_refused_total{reason=\"unknown build\"} 1"), std::string::npos) << m;
  EXPECT_NE(m.find("dorv_verify_refused_total{reason=\"other player\"} 1"), std::string::npos) << m;
}

TEST_F(VerifyPost, ARecordPostedTwiceIsRefusedTheSecondTime) {
  Player p = NewPlayer(call_, "Twice");
  Player q = NewPlayer(call_, "Thief");
  const std::string rec = record::EncodeRecord(GameOf(p.playFabId));
  ASSERT_EQ(PostWithRecord(p, Score(), rec).status, 200);
  // The repeat is recognised by the record and not by who sends it: the second player gets the
  // same 409 as the first, even while the first post still waits.
  for (const Player* who : {&p, &q}) {
    Response again = PostWithRecord(*who, Score(), rec);
    EXPECT_EQ(again.status, 409) << again.body.dump();
    EXPECT_EQ(again.body.value("error", ""), "RecordAlreadyPosted") << again.body.dump();
  }
  ASSERT_TRUE(workers_->VerifyOne());
  EXPECT_FALSE(workers_->VerifyOne()) << "only the first post was queued";
}

TEST_F(VerifyPost, BadPostsAreRefusedBeforeTheyAreQueued) {
  Player p = NewPlayer(call_, "Bad");
  Response none = Post(call_, p, 100);
  EXPECT_EQ(none.status, 400);
  EXPECT_EQ(none.body.value("error", ""), "RecordRequired") << none.body.dump();
  // The space and the exclamation mark are outside the Base64 alphabet, so decoding fails before
  // there is any record to look at.
  Response notBase64 = call_("UpdatePlayerStatistics",
                             {{"Statistics", json::array({{{"StatisticName", "cube-highscore"}, {"Value", 5}}})},
                              {"Record", "not base64!"}},
                             p.ticket);
  EXPECT_EQ(notBase64.status, 400);
  EXPECT_EQ(notBase64.body.value("error", ""), "InvalidRecord") << notBase64.body.dump();
  // False means that neither bad post left anything in the queue.
  EXPECT_FALSE(workers_->VerifyOne());
  EXPECT_TRUE(Top(call_, p).empty());
}

// A worker killed in the middle of a replay loses no post: the claim runs out and another
// worker takes the post again; a fresh claim is not taken by a second worker meanwhile.
// A record counts only for the player the server issued its game's nonce to, once: the nonce
// steers the game's random stream, so it cannot be swapped for another in a record.
TEST_F(VerifyPost, ARecordIsBoundToThePlayerItsNonceWasIssuedTo) {
  Player owner = NewPlayer(call_, "Owner");
  Player thief = NewPlayer(call_, "Thief");
  BindGenuineNonce(owner);
  struct Case {
    const char* what;
    const Player* poster;
    std::function<std::string()> record;
    const char* status;
    const char* reason;
  };
  // The order matters. The renamed game comes first and must not use up the nonce, or the owner's
  // game would fail; the owner's game must be accepted before its copy can be refused as "nonce
  // reused". The copy splits the frames into two chunks, so its bytes are new and it gets past the
  // 409 for repeated records.
  const std::vector<Case> cases = {
      {"another player's game, renamed to the poster's", &thief, [&] { return record::EncodeRecord(GameOf(thief.playFabId)); },
       "refused", "other player"},
      {"the owner's game", &owner, [&] { return record::EncodeRecord(GameOf(owner.playFabId)); }, "accepted", ""},
      {"the same game again in other bytes", &owner, [&] { return RebuildSplit(GameOf(owner.playFabId)); }, "refused",
       "nonce reused"},
      {"a game whose nonce the server never issued", &owner,
       [&] {
         // A game really played with this nonce, so it replays to its own score; what it lacks is
         // a row in game_nonces.
         auto r = PlayedGame("a-nonce-nobody-issued");
         r.sessions.back().end["player"] = owner.playFabId;
         return record::EncodeRecord(r);
       },
       "refused", "other player"},
  };
  for (const Case& c : cases) {
    const std::string rec = c.record();
    // Taken from each record, since a game with another nonce may end with another score. The
    // posted value then always matches the record, and the nonce alone decides.
    const int64_t score = record::ReadRecordBytes(rec).sessions.back().end.value("score", int64_t(0));
    Response r = PostWithRecord(*c.poster, score, rec);
    ASSERT_EQ(r.status, 200) << c.what << ": " << r.body.dump();
    ASSERT_TRUE(workers_->VerifyOne()) << c.what;
    json s = Status(*c.poster, r.body.value("PostId", int64_t(0)));
    EXPECT_EQ(s.value("Status", ""), c.status) << c.what << ": " << s.dump();
    EXPECT_EQ(s.value("Reason", ""), c.reason) << c.what;
  }
  json top = Top(call_, owner);
  ASSERT_EQ(top.size(), 1u) << "only the owner's game is on the board";
  EXPECT_EQ(top[0].value("PlayFabId", ""), owner.playFabId);
}

// The server hands out a fresh nonce per game, to a logged-in player only.
TEST_F(VerifyPost, StartGameIssuesAFreshNonceToALoggedInPlayer) {
  Player p = NewPlayer(call_, "Nonce");
  Response a = call_("StartGame", json::object(), p.ticket);
  Response b = call_("StartGame", json::object(), p.ticket);
  ASSERT_EQ(a.status, 200) << a.body.dump();
  ASSERT_EQ(b.status, 200) << b.body.dump();
  // An absent nonce reads as an empty string and fails here too.
  EXPECT_GE(a.body.value("GameNonce", "").size(), 32u);
  EXPECT_NE(a.body.value("GameNonce", ""), b.body.value("GameNonce", ""));
  EXPECT_EQ(call_("StartGame", json::object(), "").status, 401);
}

TEST_F(VerifyPost, AClaimThatRunsOutIsTakenAgain) {
  Player p = NewPlayer(call_, "Kill");
  Response r = PostWithRecord(p, Score(), record::EncodeRecord(GameOf(p.playFabId)));
  ASSERT_EQ(r.status, 200);
  const int64_t id = r.body.value("PostId", int64_t(0));
  auto db = pool_->Take();
  // The clock is an argument, in milliseconds, so a 60-second claim can run out without any
  // waiting. Taken at 1,000,000, it still holds at 1,059,000 and has run out at 1,061,000.
  const int64_t t = 1'000'000;
  auto first = sdk::backend::ClaimVerifyJob(*db, t, 60000);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->id, id);
  EXPECT_FALSE(sdk::backend::ClaimVerifyJob(*db, t + 59000, 60000)) << "a live claim is not taken twice";
  auto again = sdk::backend::ClaimVerifyJob(*db, t + 61000, 60000);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, id);
  // The claim that ran out counts as an attempt, so the second taking reports 2.
  EXPECT_EQ(again->attempts, 2);
  EXPECT_EQ(again->record, first->record);
  EXPECT_TRUE(sdk::backend::FinishVerifyJob(*db, id, false, "test", "", 0, 0, t + 62000));
  // The second call brings the opposite verdict, so a late worker cannot turn a settled refusal
  // into an acceptance.
  EXPECT_FALSE(sdk::backend::FinishVerifyJob(*db, id, true, "", "", 0, 0, t + 63000)) << "finished once only";
}

// A record of more frames than the server's bound is refused before it costs a replay.
TEST_F(VerifyPost, ARecordLongerThanTheBoundIsRefusedUnreplayed) {
  Player p = NewPlayer(call_, "Long");
  Response r = PostWithRecord(p, Score(), record::EncodeRecord(GameOf(p.playFabId)));
  ASSERT_EQ(r.status, 200) << r.body.dump();
  server::VerifyWorkersOptions o;
  o.verifier = "/nonexistent/verifier";  // never reached
  o.workDir = dir_;
  // The 12-second game has more frames than this. A bound checked only after the replay would run
  // into the verifier path above, which does not exist, and the reason would not be "too long".
  o.maxFrames = 100;
  server::VerifyWorkers bounded(o, pool_, *services_);
  ASSERT_TRUE(bounded.VerifyOne());
  json s = Status(p, r.body.value("PostId", int64_t(0)));
  EXPECT_EQ(s.value("Status", ""), "refused");
  EXPECT_EQ(s.value("Reason", ""), "too long");
}
