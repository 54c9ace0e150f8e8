// dorv-backend verifies score posts that carry their game's record: over HTTP, on SQLite and
// PostgreSQL, with the game executable as the verifier. A post is "verifying" until replayed; a
// server killed in the middle loses no post; the page and /v1/games offer the verified games.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "backend/crypto.h"
#include "backend/verify_queue.h"
#include "backend/pg_db.h"
#include "server_process.h"
#include "verify_records.h"

using namespace backend_test;
using namespace verify_test;
using namespace server_test;

namespace {

// Starts real server processes on the store named by the test parameter and talks to them as a
// game would: log in, get a nonce from StartGame, play with it, post the record, then poll until
// the post settles. The servers' own workers do the replays, so the tests wait for a verdict
// before they read the leaderboard, the metrics or the page. Where a test runs several processes,
// the store is what carries posts and claims between them. A test whose store is not available is
// skipped.
class VerifyServer : public ::testing::TestWithParam<std::string> {};

// Takes the caller as an argument, so that a test with several servers chooses which one gets the
// post. The value is passed apart from the record, which lets a forged score be posted.
Response PostWithRecord(const Caller& call, const Player& p, int64_t value, const std::string& rec) {
  return call("UpdatePlayerStatistics",
              {{"Statistics", json::array({{{"StatisticName", "cube-highscore"}, {"Value", value}}})},
               {"Record", sdk::backend::Base64Encode(rec)}},
              p.ticket);
}

// The post's status once it is no longer "verifying" (or "verifying" after `patience`).
std::string Settled(const Caller& call, const Player& p, int64_t id, json* last, int patienceSeconds = 120) {
  // The steady clock keeps the limit right when the system time is changed during the wait.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(patienceSeconds);
  for (;;) {
    Response r = call("GetScorePost", {{"PostId", id}}, p.ticket);
    *last = r.body;
    const std::string s = r.body.value("Status", "");
    // Anything but "verifying" ends the wait, including the empty string of a reply without a
    // status. A failed call therefore shows at once in the caller's comparison, and `last` holds
    // the reply to print.
    if (s != "verifying" || std::chrono::steady_clock::now() > until) return s;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string Get(const std::string& url, const std::string& path, int* status = nullptr) {
  httplib::Client cli(url);
  auto res = cli.Get(path.c_str());
  // No answer at all gives status 0 and an empty body, which no real HTTP status can be mistaken
  // for.
  if (status) *status = res ? res->status : 0;
  return res ? res->body : "";
}

// A genuine game of `p`'s: played with a nonce the server issued to `p`.
struct OwnGame {
  // Kept decoded beside its bytes, so that a test can copy it, change a field and encode a forged
  // version.
  record::ReadResult rec;
  std::string bytes;
  int64_t score = 0;
};
OwnGame GameFor(const Caller& call, const Player& p) {
  Response n = call("StartGame", json::object(), p.ticket);
  EXPECT_EQ(n.status, 200) << n.body.dump();
  OwnGame g;
  // PlayedGame keeps one game per nonce. StartGame gives a new nonce each time, so each call here
  // runs the game executable once more.
  g.rec = PlayedGame(n.body.value("GameNonce", ""));
  // Must come before the encoding below, or the posted bytes would not name p and the post would
  // be refused.
  g.rec.sessions.back().end["player"] = p.playFabId;
  g.bytes = record::EncodeRecord(g.rec);
  g.score = g.rec.sessions.back().end.value("score", int64_t(0));
  return g;
}

}  // namespace

TEST_P(VerifyServer, PostsAreVerifiedThenOfferedToWatchAndCheatsAreRefusedAndCounted) {
  Store store(GetParam());
  if (!store.available()) GTEST_SKIP() << "no PostgreSQL (DORV_TEST_PG)";
  // --require-records is what makes the post without a record below fail with RecordRequired.
  ServerProcess srv({"--db", store.spec(), "--login-limit", "0", "--verifier", DORV_LANE_EXE, "--require-records"});
  Caller call = HttpCaller(srv.url());
  Player p = NewPlayer(call, "Ann");
  Response none = Post(call, p, 10);
  EXPECT_EQ(none.status, 400);
  EXPECT_EQ(none.body.value("error", ""), "RecordRequired") << none.body.dump();

  const OwnGame own = GameFor(call, p);
  const std::string rec = own.bytes;
  Response ok = PostWithRecord(call, p, own.score, rec);
  ASSERT_EQ(ok.status, 200) << ok.body.dump();
  EXPECT_TRUE(ok.body.value("Verifying", false));
  // Differs from the genuine record only in its final score. That is enough to give it other
  // bytes, so it is queued where an exact repeat gets 409.
  auto forged = own.rec;
  forged.sessions.back().end["score"] = 2147483647;
  Response cheat = PostWithRecord(call, p, 2147483647, record::EncodeRecord(forged));
  ASSERT_EQ(cheat.status, 200) << cheat.body.dump();
  // Sent without waiting for the first post, so the 409 must come whether that one is still
  // waiting, being replayed or already accepted.
  Response twice = PostWithRecord(call, p, own.score, rec);
  EXPECT_EQ(twice.status, 409) << twice.body.dump();

  json last;
  // Both posts have to settle before the leaderboard, the counters and the game list are read;
  // until then those may still change.
  EXPECT_EQ(Settled(call, p, ok.body.value("PostId", int64_t(0)), &last), "accepted") << last.dump();
  EXPECT_EQ(Settled(call, p, cheat.body.value("PostId", int64_t(0)), &last), "refused") << last.dump();
  // The forged record carries the same nonce as the genuine one, yet the reason must be the score,
  // whichever of the two is replayed first.
  EXPECT_EQ(last.value("Reason", ""), "score mismatch") << last.dump();
  json top = Top(call, p);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0].value("StatValue", int64_t(-1)), own.score);

  const std::string metrics = Get(srv.url(), "/metrics");
  EXPECT_NE(metrics.find("dorv_verify_accepted_total 1"), std::string::npos) << metrics;
  EXPECT_NE(metrics.find("dorv_verify_refused_total{reason=\"score mismatch\"} 1"), std::string::npos) << metrics;

  // Parsing without exceptions turns a bad body into a value that is not an object, so the next
  // line reports it and the test does not throw.
  json games = json::parse(Get(srv.url(), "/v1/games"), nullptr, false);
  ASSERT_TRUE(games.is_object()) << games.dump();
  ASSERT_EQ(games["Games"].size(), 1u) << games.dump();
  EXPECT_EQ(games["Games"][0].value("Value", int64_t(0)), own.score);
  EXPECT_NEAR(games["Games"][0].value("GameSeconds", 0.0), 12.0, 0.1);
  // The link from the list is used as it stands, both to download the record and to find it on the
  // page, so the two must offer the same address.
  const std::string link = games["Games"][0].value("Record", "");
  int status = 0;
  // Compares with the bytes as posted: the download is the raw record, not its Base64 text.
  EXPECT_EQ(Get(srv.url(), link, &status), rec);
  EXPECT_EQ(status, 200);
  Get(srv.url(), "/v1/game/999999.dlr", &status);
  EXPECT_EQ(status, 404);
  const std::string page = Get(srv.url(), "/");
  EXPECT_NE(page.find("<section class=\"games\">"), std::string::npos);
  EXPECT_NE(page.find("href=\"" + link + "\""), std::string::npos);
  // Twelve seconds of play, shown as minutes and seconds.
  EXPECT_NE(page.find("0:12"), std::string::npos) << "the game's length";
}

// A server killed while its posts wait loses none of them: another process on the database takes
// them once their claims run out.
TEST_P(VerifyServer, AKilledServersPostsAreVerifiedByAnother) {
  Store store(GetParam());
  if (!store.available()) GTEST_SKIP() << "no PostgreSQL (DORV_TEST_PG)";
  // Declared outside the block because they outlive the first server: the second one is asked
  // about the same player and post.
  Player p;
  int64_t id = 0, score = 0;
  {
    // No verifier here: its posts stay verifying.
    ServerProcess first({"--db", store.spec(), "--login-limit", "0", "--verify-workers", "0"});
    Caller call = HttpCaller(first.url());
    p = NewPlayer(call, "Kim");
    const OwnGame own = GameFor(call, p);
    score = own.score;
    Response r = PostWithRecord(call, p, own.score, own.bytes);
    ASSERT_EQ(r.status, 200) << r.body.dump();
    id = r.body.value("PostId", int64_t(0));
    // SIGKILL cannot be caught, so the server gets no chance to hand anything over. Whatever the
    // second server knows of the post comes from the store.
    first.Stop(SIGKILL);
  }
  ServerProcess second({"--db", store.spec(), "--login-limit", "0", "--verifier", DORV_LANE_EXE,
                        "--verify-claim-timeout", "1"});
  Caller call = HttpCaller(second.url());
  json last;
  // The ticket in p was issued by the first server, so this also needs the second to honour it.
  EXPECT_EQ(Settled(call, p, id, &last), "accepted") << last.dump();
  json top = Top(call, p);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0].value("StatValue", int64_t(-1)), score);
}

// Two server processes on one database share the queue: every post is verified, once.
TEST_P(VerifyServer, TwoServersShareTheQueueAndVerifyEachPostOnce) {
  Store store(GetParam());
  if (!store.available()) GTEST_SKIP() << "no PostgreSQL (DORV_TEST_PG)";
  ServerProcess a({"--db", store.spec(), "--login-limit", "0", "--verifier", DORV_LANE_EXE, "--verify-workers", "2"});
  ServerProcess b({"--db", store.spec(), "--login-limit", "0", "--verifier", DORV_LANE_EXE, "--verify-workers", "2"});
  Caller callA = HttpCaller(a.url()), callB = HttpCaller(b.url());
  std::vector<std::pair<Player, int64_t>> posts;
  for (int i = 0; i < 6; ++i) {
    // Even posts go to the first server and odd ones to the second, three each.
    const Caller& call = i % 2 ? callB : callA;
    Player p = NewPlayer(call, "P" + std::to_string(i));
    const OwnGame own = GameFor(call, p);
    Response r = PostWithRecord(call, p, own.score, own.bytes);
    ASSERT_EQ(r.status, 200) << r.body.dump();
    posts.emplace_back(p, r.body.value("PostId", int64_t(0)));
  }
  json last;
  // All six are asked for through the first server, including the three posted to the second, so
  // status and tickets must be readable across processes.
  for (auto& [p, id] : posts) EXPECT_EQ(Settled(callA, p, id, &last), "accepted") << last.dump();
  // Six different players with one accepted score each give six entries.
  EXPECT_EQ(Top(callA, posts[0].first).size(), 6u);
  auto accepted = [](const std::string& metrics) {
    // The leading line break makes the match start at the beginning of a line, so a comment line
    // that mentions the same metric is not taken for its value.
    const std::string key = "\ndorv_verify_accepted_total ";
    const size_t at = metrics.find(key);
    // std::stoi stops at the first character after the digits, so the rest of the metrics text
    // does no harm. A counter that is not found gives -1, which upsets the sum below.
    return at == std::string::npos ? -1 : std::stoi(metrics.substr(at + key.size()));
  };
  // Each process counts only its own replays, and how they divide the work is open: 4 and 2 is as
  // good as 3 and 3. A post accepted by both would make the sum 7.
  EXPECT_EQ(accepted(Get(a.url(), "/metrics")) + accepted(Get(b.url(), "/metrics")), 6)
      << "each post replayed once, by one of the two";
}

// The queue is shown while posts wait (on /metrics and on the page, every server of the database
// counting the same queue), and the games to watch show each record's player, length and size.
TEST_P(VerifyServer, TheQueueAndEachGamesRecordShowOnTheMetricsAndThePage) {
  Store store(GetParam());
  if (!store.available()) GTEST_SKIP() << "no PostgreSQL (DORV_TEST_PG)";
  std::vector<std::pair<Player, std::string>> posts;
  {
    // Without workers nothing leaves the queue, so the counts below hold still while they are
    // read.
    ServerProcess idle({"--db", store.spec(), "--login-limit", "0", "--verify-workers", "0"});
    Caller call = HttpCaller(idle.url());
    // The second name contains markup, to check further down that the page escapes it.
    for (const char* name : {"Noor", "Ugo <b>"}) {
      Player p = NewPlayer(call, name);
      const OwnGame own = GameFor(call, p);
      ASSERT_EQ(PostWithRecord(call, p, own.score, own.bytes).status, 200);
      posts.emplace_back(p, own.bytes);
    }
    std::string m = Get(idle.url(), "/metrics");
    // The line break at the end keeps the 2 from matching a longer number such as 20.
    EXPECT_NE(m.find("dorv_verify_posts{state=\"waiting\"} 2\n"), std::string::npos) << m;
    EXPECT_NE(m.find("dorv_verify_posts{state=\"replaying\"} 0\n"), std::string::npos) << m;
    EXPECT_NE(Get(idle.url(), "/").find("Being verified: 0 scores replaying now, 2 scores waiting"), std::string::npos);
    // A worker elsewhere takes one: the kept page is made again with the new counts.
    {
      auto db = server::OpenStore(store.spec());
      // The real time is needed here, unlike in a test that passes its own clock throughout,
      // because the running server judges by its own clock whether the claim is live.
      const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
      // Claimed straight on the store for two minutes, so the claim is still live when the server
      // counts it as replaying.
      ASSERT_TRUE(sdk::backend::ClaimVerifyJob(*db, now, 120000));
    }
    m = Get(idle.url(), "/metrics");
    EXPECT_NE(m.find("dorv_verify_posts{state=\"waiting\"} 1\n"), std::string::npos) << m;
    EXPECT_NE(m.find("dorv_verify_posts{state=\"replaying\"} 1\n"), std::string::npos) << m;
    // A count of one must read "1 score", where the counts of zero and two above read "scores".
    EXPECT_NE(Get(idle.url(), "/").find("Being verified: 1 score replaying now, 1 score waiting"), std::string::npos);
  }
  ServerProcess srv({"--db", store.spec(), "--login-limit", "0", "--verifier", DORV_LANE_EXE,
                     "--verify-claim-timeout", "1"});
  Caller call = HttpCaller(srv.url());
  json last;
  auto db = server::OpenStore(store.spec());
  // The ids were not kept when posting, so they are read from the store and matched to the players
  // by player_id.
  for (auto& row : db->Query("SELECT id, player_id FROM verify_posts")) {
    for (auto& [p, rec] : posts) {
      if (sdk::backend::AsText(row[1]) == p.playFabId)
        EXPECT_EQ(Settled(call, p, sdk::backend::AsInt(row[0]), &last), "accepted") << last.dump();
    }
  }
  const std::string m = Get(srv.url(), "/metrics");
  EXPECT_NE(m.find("dorv_verify_posts{state=\"waiting\"} 0\n"), std::string::npos) << m;
  const std::string page = Get(srv.url(), "/");
  // The line disappears when the queue is empty; it does not show zeros.
  EXPECT_EQ(page.find("Being verified"), std::string::npos) << "no post waits";
  json games = json::parse(Get(srv.url(), "/v1/games"), nullptr, false);
  ASSERT_EQ(games["Games"].size(), 2u) << games.dump();
  for (auto& [p, rec] : posts) {
    // The list is searched by player id, since its order is not relied on. Without this flag a
    // game absent from the list would skip the checks inside the loop and pass unnoticed.
    bool listed = false;
    for (const json& g : games["Games"]) {
      if (g.value("PlayFabId", "") != p.playFabId) continue;
      listed = true;
      // The size of the record itself, not of the longer Base64 text it was posted as.
      EXPECT_EQ(g.value("RecordBytes", int64_t(0)), int64_t(rec.size()));
      EXPECT_EQ(g.value("DisplayName", ""), p.socialId);  // the name the game sets
      EXPECT_EQ(g.value("Name", ""), p.name);
      // The page names the player as its leaderboard does: by the social account's name.
      EXPECT_NE(page.find("<td class=\"name\">" + (p.name == "Ugo <b>" ? "Ugo &lt;b&gt;" : p.name) + "</td>"), std::string::npos) << p.name;
    }
    EXPECT_TRUE(listed) << p.playFabId;
    char size[32];
    // Builds the size as the page must show it: 1023 bytes read "1023 B", 1536 bytes read "1.5
    // KB".
    if (rec.size() < 1024) {
      std::snprintf(size, sizeof size, "%zu B", rec.size());
    } else {
      std::snprintf(size, sizeof size, "%.1f KB", double(rec.size()) / 1024.0);
    }
    EXPECT_NE(page.find(std::string("<span class=\"size\">") + size + "</span>"), std::string::npos) << size;
  }
  EXPECT_NE(page.find("0:12"), std::string::npos) << "the game's length";
}

// The value is both the store to open and the suffix of the test's name, so a new one may hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Stores, VerifyServer, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });
