// Reads from a PostgreSQL streaming replica (--db-read): the leaderboard pages and the web page
// come from the replica, the writes go to the primary, and a score posted on the primary shows
// on the replica's pages at once. scripts/test.sh starts the replica (DORV_TEST_PG_REPLICA).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "server_process.h"

namespace {

using namespace server_test;
using backend_test::NewPlayer;
using backend_test::Player;
using backend_test::Post;
using backend_test::Top;

// The same database on the replica: the address of DORV_TEST_PG_REPLICA with the database's name.
std::string OnReplica(const std::string& primarySpec) {
  const char* replica = std::getenv("DORV_TEST_PG_REPLICA");
  if (!replica || !*replica) return {};
  std::string base = replica;
  return base.substr(0, base.rfind('/') + 1) + primarySpec.substr(primarySpec.rfind('/') + 1);
}

int ReadConnections(const std::string& replicaSpec) {
  PGconn* c = PQconnectdb(replicaSpec.c_str());
  int n = -1;
  if (PQstatus(c) == CONNECTION_OK) {
    PGresult* r = PQexec(c, "SELECT count(*) FROM pg_stat_activity WHERE application_name = 'dorv-backend read'");
    if (PQresultStatus(r) == PGRES_TUPLES_OK) n = std::atoi(PQgetvalue(r, 0, 0));
    PQclear(r);
  }
  PQfinish(c);
  return n;
}

TEST(DbReplica, AScorePostedOnThePrimaryIsOnTheReplicasPagesWithinASecond) {
  Store primary("postgres");
  REQUIRE_STORE(primary);
  std::string replica = OnReplica(primary.spec());
  if (replica.empty()) GTEST_SKIP() << "no replica (DORV_TEST_PG_REPLICA); run scripts/test.sh";
  // The new database reaches the replica like any other change.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ReadConnections(replica) < 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GE(ReadConnections(replica), 0) << "the database never reached the replica";

  ServerProcess srv({"--db", primary.spec(), "--db-read", replica});
  ASSERT_TRUE(srv.running());
  Caller call = HttpCaller(srv.url());
  Player ann = NewPlayer(call, "Ann");
  // A session made a moment ago on the primary is good at once, replica or not.
  EXPECT_TRUE(Top(call, ann).empty());
  ASSERT_EQ(Post(call, ann, 4321).status, 200);

  httplib::Client web(srv.url());
  auto posted = std::chrono::steady_clock::now();
  bool onPage = false, onBoard = false;
  while (!(onPage && onBoard) && std::chrono::steady_clock::now() - posted < std::chrono::seconds(1)) {
    if (!onPage) {
      auto page = web.Get("/");
      onPage = page && page->status == 200 && page->body.find("data-value=\"4321\"") != std::string::npos;
    }
    if (!onBoard) {
      json rows = Top(call, ann);
      onBoard = rows.size() == 1 && rows[0].value("StatValue", 0) == 4321;
    }
  }
  EXPECT_TRUE(onPage) << "the web page did not show the score within a second";
  EXPECT_TRUE(onBoard) << "the leaderboard page did not show the score within a second";
  // They were read on the replica: the server holds connections there.
  EXPECT_GE(ReadConnections(replica), 1);
  // Writes go to the primary only (the replica refuses them): the post above succeeded.
  Response again = Post(call, ann, 5000);
  EXPECT_EQ(again.status, 200) << again.body.dump();
}

TEST(DbReplica, AReplicaAddressThatIsNotPostgresIsRefused) {
  for (const char* bad : {"sqlite:/tmp/x.db", "mysql://h/db", ""}) {
    std::string cmd = std::string(DORV_BACKEND_BIN) + " --listen 127.0.0.1:0 --db-read '" + bad + "' >/dev/null 2>&1";
    int status = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << bad;
  }
}

}  // namespace
