// The services and the server through a PostgreSQL outage: calls answer 503 with a retry time
// while the database is away, nothing acknowledged is lost, the log tells the outage once, and
// the service recovers without a restart.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "backend/pg_db.h"
#include "backend/services.h"
#include "db_cluster.h"
#include "server_process.h"

namespace {

using namespace server_test;
using backend_test::NewPlayer;
using backend_test::Player;
using backend_test::Post;
using backend_test::Top;
using sdk::backend::DbPool;
using sdk::backend::DbUnavailable;
using sdk::backend::Services;

// Polls `ok` every 20 ms until it holds, for at most `limit`.
template <typename F>
bool Eventually(F ok, std::chrono::seconds limit = std::chrono::seconds(30)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (ok()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return ok();
}

TEST(DbOutage, TheServicesAnswer503WhileTheDatabaseIsAwayAndRecoverWithoutARestart) {
  OwnCluster pg;
  REQUIRE_OWN_CLUSTER(pg);
  std::string url = pg.url();
  auto pool = std::make_shared<DbPool>([url] { return server::OpenStore(url); }, 4);
  Services services(sdk::backend::ServicesConfig{}, pool);
  Caller call = [&](const std::string& name, const json& body, const std::string& cred) {
    return services.Handle(name, body, cred);
  };
  Player ann = NewPlayer(call, "Ann");
  ASSERT_EQ(Post(call, ann, 10).status, 200);
  EXPECT_TRUE(services.Healthy());

  pg.Down();
  // Every kind of call, on a connection of the pool (now broken) or a new one (refused).
  for (int i = 0; i < 6; ++i) {
    Response r = Post(call, ann, 20 + i);
    EXPECT_EQ(r.status, 503) << r.body.dump();
    EXPECT_EQ(r.body.value("error", ""), "ServiceUnavailable");
    EXPECT_GE(r.body.value("RetryAfterSeconds", 0), 1);
    Response top = call("GetLeaderboard", {{"StatisticName", "cube-highscore"}, {"MaxResultsCount", 10}}, ann.ticket);
    EXPECT_EQ(top.status, 503) << top.body.dump();
  }
  EXPECT_FALSE(services.Healthy());
  // The page and the pictures are told apart from an empty leaderboard.
  EXPECT_THROW(services.TopRows("cube-highscore", 10), DbUnavailable);
  EXPECT_THROW(services.PicturePng(ann.socialId, 50, 50), DbUnavailable);

  ASSERT_EQ(pg.Up().substr(0, url.rfind('/')), url.substr(0, url.rfind('/'))) << "the cluster came back on another port";
  ASSERT_TRUE(Eventually([&] { return services.Healthy(); }));
  Response r = Post(call, ann, 30);
  EXPECT_EQ(r.status, 200) << r.body.dump();
  json rows = Top(call, ann);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].value("StatValue", 0), 30);
  EXPECT_EQ(services.TopRows("cube-highscore", 10).size(), 1u);
}

// The server's standard error into a file while it runs (the child inherits it).
class StderrTo {
 public:
  explicit StderrTo(const std::string& file) {
    saved_ = ::dup(2);
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~StderrTo() {
    ::dup2(saved_, 2);
    ::close(saved_);
  }

 private:
  int saved_;
};

int CountLines(const std::string& file, const std::string& part) {
  std::ifstream f(file);
  int n = 0;
  for (std::string line; std::getline(f, line);) n += line.find(part) != std::string::npos;
  return n;
}

TEST(DbOutage, TheServerUnderLoadLosesNothingAcknowledgedThroughARestartOfItsDatabase) {
  OwnCluster pg;
  REQUIRE_OWN_CLUSTER(pg);
  std::string log = harness::MakeTempDir("outage") + "/server.log";
  std::unique_ptr<ServerProcess> srv;
  {
    StderrTo redirect(log);
    srv = std::make_unique<ServerProcess>(std::vector<std::string>{"--db", pg.url(), "--db-connections", "4"});
  }
  ASSERT_TRUE(srv->running());
  constexpr int kClients = 6;
  std::vector<Player> players;
  for (int i = 0; i < kClients; ++i) players.push_back(NewPlayer(HttpCaller(srv->url()), "P" + std::to_string(i)));

  std::atomic<bool> stop{false};
  std::atomic<int> ok{0}, unavailable{0}, other{0}, retryAfterMissing{0};
  std::vector<int64_t> acknowledged(kClients, 0);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      Caller call = HttpCaller(srv->url());
      for (int64_t value = 1; !stop; ++value) {
        Response r = Post(call, players[size_t(i)], value);
        if (r.status == 200) {
          acknowledged[size_t(i)] = value;
          ++ok;
        } else if (r.status == 503) {
          ++unavailable;
          if (r.body.value("RetryAfterSeconds", 0) < 1) ++retryAfterMissing;
        } else {
          ++other;
        }
      }
    });
  }
  ASSERT_TRUE(Eventually([&] { return ok > 200; }));
  pg.Down();
  ASSERT_TRUE(Eventually([&] { return unavailable > 50; }));
  // The operators' view meanwhile: the health probe fails, the page says so (not "No scores").
  httplib::Client web(srv->url());
  auto health = web.Get("/healthz");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 503);
  auto page = web.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 503);
  EXPECT_NE(page->body.find("unavailable"), std::string::npos);
  EXPECT_TRUE(page->has_header("Retry-After"));
  int okBeforeUp = ok;
  pg.Up();
  // Recovered without a restart: posts are acknowledged again.
  EXPECT_TRUE(Eventually([&] { return ok > okBeforeUp + 200; }));
  health = web.Get("/healthz");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  page = web.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  stop = true;
  for (auto& t : clients) t.join();

  EXPECT_EQ(other, 0) << "answers other than 200 and 503";
  EXPECT_EQ(retryAfterMissing, 0);
  // Every acknowledged post is in the database (a player's statistic keeps the maximum, and
  // each client posts rising values).
  Caller call = HttpCaller(srv->url());
  json rows = Top(call, players[0], 100);
  std::map<std::string, int64_t> stored;
  for (auto& r : rows) stored[r.value("PlayFabId", "")] = r.value("StatValue", 0);
  for (int i = 0; i < kClients; ++i) {
    EXPECT_GE(stored[players[size_t(i)].playFabId], acknowledged[size_t(i)]) << "player " << i;
    EXPECT_GT(acknowledged[size_t(i)], 0);
  }
  srv->Stop(SIGTERM);
  // One outage, told once: not a line per failed call.
  EXPECT_LE(CountLines(log, "lost the connection"), 1);
  EXPECT_LE(CountLines(log, "cannot reach the database"), 1);
  EXPECT_EQ(CountLines(log, "reachable again"), 1);
  EXPECT_EQ(CountLines(log, "[error] services:"), 0);
  EXPECT_GE(CountLines(log, "lost the connection") + CountLines(log, "cannot reach the database"), 1);
}

}  // namespace
