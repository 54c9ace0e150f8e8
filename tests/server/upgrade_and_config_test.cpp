// dorv-backend against both stores: a database of schema version 1 (before the rank bands) is
// upgraded by the current server with every rank right; the rank around a player agrees with
// the rows it comes with while other players' posts land; and the game, started with --backend,
// takes its remote configuration from the server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "ads/AdsManager.h"
#include "content/content.h"
#include "core/DorvGun.h"
#include "engine/gui/gui.h"
#include "harness/harness.h"
#include "backend/crypto.h"
#include "sdk/backend/embedded.h"
#include "backend/services.h"
#include "sdk/firebase/standin.h"
#include "backend/pg_db.h"
#include "server_process.h"
#include "services/MyFireBaseRemoteConfig.h"
#include "ui/ManagerUI.h"

namespace {

using namespace backend_test;
using namespace server_test;
using sdk::backend::AsInt;
using sdk::backend::DbValue;

class UpgradeOnStore : public ::testing::TestWithParam<std::string> {};

std::vector<std::string> Args(const Store& s) { return {"--db", s.spec(), "--login-limit", "0"}; }

// A version-1 database, as the first server release left it: players with sessions and scores,
// ties among them, and no band counts.
TEST_P(UpgradeOnStore, AVersionOneDatabaseIsUpgradedWithEveryRankRight) {
  Store store(GetParam());
  REQUIRE_STORE(store);
  struct Row {
    std::string player, ticket;
    int64_t value;
  };
  std::vector<Row> rows;
  {
    auto db = server::OpenStore(store.spec());
    for (auto& sql : sdk::backend::SchemaStatements(1, db->dialect())) db->Query(sql);
    db->Query("CREATE TABLE schema_version (version BIGINT NOT NULL)");
    db->Query("INSERT INTO schema_version (version) VALUES (1)");
    // Values across bands, within one band, equal values (the earlier post ranks first), a
    // negative one and the 32-bit ends.
    const int64_t values[] = {5,   64,        65,      64,      1000,       1001,       1000,       123456789,
                              -7,  2147483647, 0,      524288,  524289,     530000,     1000,       2};
    int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                      std::chrono::system_clock::now().time_since_epoch()).count();
    int64_t seq = 0;
    for (int64_t v : values) {
      Row r{sdk::backend::RandomHex(16), sdk::backend::RandomToken(), v};
      db->Query("INSERT INTO players (player_id, title_id, social_id, display_name, created_at) VALUES ($1, $2, $3, $4, $5)",
                {r.player, std::string(sdk::backend::kDefaultTitleId), sdk::backend::RandomDigits(16), r.player, now});
      db->Query("INSERT INTO sessions (ticket_hash, player_id, expires_at) VALUES ($1, $2, $3)",
                {sdk::backend::Sha256Hex(r.ticket), r.player, now + 3600});
      ++seq;
      if (db->dialect() == sdk::backend::Db::Dialect::Postgres) db->Query("SELECT nextval('statistics_reach_seq')");
      db->Query("UPDATE counters SET value = $1 WHERE name = 'reach'", {seq});
      db->Query("INSERT INTO statistics (player_id, name, value, reached_seq, sort_key) VALUES ($1, 'cube-highscore', $2, $3, $4)",
                {r.player, v, seq, sdk::backend::StatSortKey(v, seq)});
      rows.push_back(r);
    }
  }
  ServerProcess srv(Args(store));
  Caller call = HttpCaller(srv.url());
  Player asker;
  asker.ticket = rows[0].ticket;
  // Each player's own rank is where the board shows it, and the same for every page size.
  auto checkRanks = [&](const char* when) {
    json board = Top(call, asker, 100);
    ASSERT_EQ(board.size(), rows.size()) << when;
    for (size_t i = 0; i < board.size(); ++i) {
      const std::string id = board[i]["PlayFabId"];
      const Row& r = *std::find_if(rows.begin(), rows.end(), [&](const Row& x) { return x.player == id; });
      for (int count : {1, 5}) {
        Response mine = call("GetLeaderboardAroundPlayer", {{"StatisticName", "cube-highscore"}, {"MaxResultsCount", count}},
                             r.ticket);
        ASSERT_EQ(mine.status, 200) << mine.body.dump();
        bool found = false;
        for (auto& e : mine.body["Leaderboard"]) {
          EXPECT_EQ(e["PlayFabId"], board[e["Position"].get<size_t>()]["PlayFabId"]) << when << " count " << count;
          if (e["PlayFabId"] == id) {
            found = true;
            EXPECT_EQ(e["Position"], int(i)) << when << ": value " << r.value << " count " << count;
          }
        }
        EXPECT_TRUE(found) << when;
      }
    }
  };
  checkRanks("after the upgrade");
  // The upgraded band counts move with later posts: the bottom player jumps into a band held by
  // others, a middle one to the top.
  Player low, mid;
  low.ticket = rows[8].ticket;   // -7
  mid.ticket = rows[4].ticket;   // 1000
  ASSERT_EQ(Post(call, low, 1000).status, 200);
  ASSERT_EQ(Post(call, mid, 2147483647).status, 200);
  rows[8].value = 1000;
  rows[4].value = 2147483647;
  checkRanks("after two posts");
  // The board's order: value, then who reached it first.
  json board = Top(call, asker, 3);
  EXPECT_EQ(board[0]["PlayFabId"], rows[9].player);  // 2147483647 reached before the later post
  EXPECT_EQ(board[1]["PlayFabId"], rows[4].player);

  if (GetParam() == "postgres") {
    // The database's band function is StatBand's twin.
    auto db = server::OpenStore(store.spec());
    for (int64_t v : {int64_t(-5), int64_t(0), int64_t(1), int64_t(2), int64_t(63), int64_t(64), int64_t(65),
                      int64_t(127), int64_t(128), int64_t(1000), int64_t(524289), int64_t(123456789),
                      int64_t(2147483647)}) {
      EXPECT_EQ(AsInt(db->Query("SELECT dorv_stat_band($1)", {v})[0][0]), sdk::backend::StatBand(v)) << v;
    }
  }
}

// One player in the middle, a fixed top, and others rising past the middle player while the
// middle player reads the rows around itself: every answer must be one picture of the board (the
// page starts at the top while the player is near it, holds the top row, and every position
// follows the one before).
TEST_P(UpgradeOnStore, TheRankAroundAPlayerAgreesWithItsRowsWhilePostsLand) {
  Store store(GetParam());
  REQUIRE_STORE(store);
  ServerProcess srv(Args(store));
  Caller call = HttpCaller(srv.url());
  Player top = NewPlayer(call, "Top"), me = NewPlayer(call, "Me");
  ASSERT_EQ(Post(call, top, 2000000000).status, 200);
  ASSERT_EQ(Post(call, me, 1000000).status, 200);
  std::vector<Player> others;
  for (int i = 0; i < 24; ++i) others.push_back(NewPlayer(call, "O" + std::to_string(i)));
  std::atomic<bool> done{false};
  std::vector<std::thread> posters;
  for (int t = 0; t < 3; ++t) {
    posters.emplace_back([&, t] {
      Caller mine = HttpCaller(srv.url());
      for (int64_t v = 900000; v <= 1100000; v += 20000) {
        for (size_t i = size_t(t); i < others.size(); i += 3) EXPECT_EQ(Post(mine, others[i], v + int64_t(i)).status, 200);
      }
    });
  }
  std::thread reader([&] {
    Caller mine = HttpCaller(srv.url());
    int reads = 0;
    while (!done || reads < 20) {
      ++reads;
      Response r = mine("GetLeaderboardAroundPlayer", {{"StatisticName", "cube-highscore"}, {"MaxResultsCount", 100}},
                        me.ticket);
      ASSERT_EQ(r.status, 200) << r.body.dump();
      const json& rows = r.body["Leaderboard"];
      ASSERT_FALSE(rows.empty());
      // Everyone with a row fits in the page, so the page is the whole board.
      EXPECT_EQ(rows[0]["Position"], 0) << rows.dump();
      EXPECT_EQ(rows[0]["PlayFabId"], top.playFabId) << rows.dump();
      for (size_t i = 1; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]["Position"].get<int>(), rows[i - 1]["Position"].get<int>() + 1);
        EXPECT_LE(rows[i]["StatValue"].get<int64_t>(), rows[i - 1]["StatValue"].get<int64_t>());
      }
      int64_t withRows = 0;
      for (auto& e : rows) withRows += e["PlayFabId"] == me.playFabId ? 0 : 1;
      EXPECT_EQ(rows.size(), size_t(withRows + 1));
    }
  });
  for (auto& p : posters) p.join();
  done = true;
  reader.join();
  EXPECT_EQ(Top(call, me).size(), others.size() + 2);
}

INSTANTIATE_TEST_SUITE_P(Stores, UpgradeOnStore, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

// The game against a real dorv-backend: with --backend its remote configuration comes from the
// server's values file (the game's own folder has none); with the server gone the fetch fails
// and the cached values apply; the embedded services serve the same file format.
class RemoteConfigOverTheBackend : public ::testing::Test {
 protected:
  void SetUp() override {
    static bool scenes = false;
    if (!scenes) content::RegisterScenes();
    scenes = true;
    MyFireBaseRemoteConfig::RegisterSettings();
    sdk::backend::RegisterBackendSettings();
    dir_ = harness::MakeTempDir("rconfig-backend");
  }
  void TearDown() override { h_.reset(); }

  void Launch(const std::string& url) {
    h_.reset();
    harness::Harness::Options o;
    o.dataDir = dir_;
    o.keepData = true;
    o.args = {"--backend", url, "--firebase-latency", "0", "--remote-config-fetch-limit", "0"};
    h_ = std::make_unique<harness::Harness>(o);
    eng::InstallScreenLayer(h_->app());
    h_->LoadScene("main");
  }
  // Frames until the apply step has run (the server answers in real time, so this takes as many
  // frames as the answer needs); false if it never does.
  bool FramesUntilApplied() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      h_->Frame();
      eng::json::Json dump = RemoteConfigDump();
      if (dump.is_object() && dump.value("state", "") == "applied") return true;
      std::this_thread::yield();
    }
    return false;
  }
  int32_t adsGap() { return Singleton<AdsManager>::instance()->distanceTimeShowInter(); }
  int32_t maxCube() { return DorvGun::instance->maxCubeValue; }

  std::string dir_;
  std::unique_ptr<harness::Harness> h_;
};

TEST_F(RemoteConfigOverTheBackend, TheGameTakesTheServersValuesAndKeepsThemWhenItIsGone) {
  std::string serverDir = harness::MakeTempDir("server");
  std::string values = serverDir + "/remote_config.json";
  std::ofstream(values) << R"({"inter_frequency": 35, "max_cube_value": "8"})";
  ASSERT_FALSE(std::filesystem::exists(dir_ + "/remote_config.json"));
  std::string url;
  {
    ServerProcess srv({"--db", "sqlite:" + serverDir + "/s.db", "--remote-config", values});
    url = srv.url();
    Launch(url);
    ASSERT_TRUE(FramesUntilApplied());
    EXPECT_EQ(adsGap(), 35);
    EXPECT_EQ(maxCube(), 8);
    auto v = RemoteConfigDump()["values"];
    EXPECT_EQ(v["inter_frequency"]["source"], "remote");
    h_.reset();  // the game quits before the server goes
  }
  // The server is gone: the fetch fails and the values cached from the server apply.
  Launch(url);
  ASSERT_TRUE(FramesUntilApplied());
  EXPECT_EQ(adsGap(), 35);
  EXPECT_EQ(maxCube(), 8);
  auto v = RemoteConfigDump()["values"];
  EXPECT_EQ(v["inter_frequency"]["source"], "cache");
}

// A server started without values, or whose file cannot be read, fails the fetch instead of
// answering an empty set (which would be cached as empty texts and wipe the defaults); an edit
// of the file is served at once.
TEST(RemoteConfigServer, NoValuesFailTheFetchAndAnEditIsServedAtOnce) {
  std::string dir = harness::MakeTempDir("server");
  ServerProcess bare({"--db", "sqlite:" + dir + "/a.db"});
  auto source = sdk::firebase::BackendValues(sdk::backend::MakeHttpTransport(bare.url(), 10));
  auto fetch = [](const sdk::firebase::ValuesSource& src) {
    std::promise<std::pair<bool, std::map<std::string, std::string>>> p;
    auto f = p.get_future();
    src([&p](bool ok, std::map<std::string, std::string> values, std::string) { p.set_value({ok, std::move(values)}); });
    return f.get();
  };
  EXPECT_FALSE(fetch(source).first);

  std::string values = dir + "/remote_config.json";
  std::ofstream(values) << R"({"inter_frequency": "25"})";
  ServerProcess srv({"--db", "sqlite:" + dir + "/b.db", "--remote-config", values});
  auto fromServer = sdk::firebase::BackendValues(sdk::backend::MakeHttpTransport(srv.url(), 10));
  auto got = fetch(fromServer);
  EXPECT_TRUE(got.first);
  EXPECT_EQ(got.second, (std::map<std::string, std::string>{{"inter_frequency", "25"}}));
  std::ofstream(values, std::ios::trunc) << R"({"inter_frequency": "40", "max_cube_value": null})";
  got = fetch(fromServer);
  EXPECT_EQ(got.second, (std::map<std::string, std::string>{{"inter_frequency", "40"}, {"max_cube_value", ""}}));
  std::ofstream(values, std::ios::trunc) << "not json";
  EXPECT_FALSE(fetch(fromServer).first);

  // The embedded services read the same file format, from the file the game's remote
  // configuration reads.
  std::ofstream(values, std::ios::trunc) << R"({"inter_frequency": 40})";
  sdk::backend::ServicesConfig cfg;
  cfg.remoteConfigFile = values;
  sdk::backend::EmbeddedDriver embedded(dir + "/machine", cfg);
  Response r = embedded.CallNow("GetRemoteConfig", json::object());
  EXPECT_EQ(r.body["Values"], json({{"inter_frequency", "40"}}));
}

}  // namespace
