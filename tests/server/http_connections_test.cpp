// dorv-backend's connections, byte for byte: bodies limited as they arrive, the time limit of
// each phase, many idle and slow connections not keeping a new player out, a full handler
// queue answered 503 with Retry-After, and a stop that answers the requests in flight.
#include <gtest/gtest.h>

#include <libpq-fe.h>

#include <future>
#include <thread>

#include "http_raw.h"
#include "server_process.h"

namespace {

using namespace backend_test;
using namespace server_test;

// Time limits no test waits for: a server that waited for a body would never answer.
const std::vector<std::string> kPatient = {"--body-timeout", "3600", "--header-timeout", "3600", "--login-limit", "0"};

std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& more) {
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

TEST(HttpConnections, BodiesAreLimitedAsTheyArriveAndAMissingLengthIsAnEmptyBody) {
  Store store("sqlite");
  ServerProcess srv(With({"--db", store.spec(), "--max-body", "4096"}, kPatient));
  struct Case {
    const char* what;
    std::string head;   // sent first
    std::string body;   // sent after (the request is never finished when the body is unbounded)
    int status;
  } cases[] = {
      // Chunks past the limit: refused at once, although the body never ends.
      {"chunked past the limit",
       "POST /v1/GetRemoteConfig HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n",
       "1000\r\n" + std::string(4096, 'a') + "\r\n1000\r\n" + std::string(4096, 'a') + "\r\n", 413},
      // A length of 10^12: refused before a byte of the body is sent.
      {"huge Content-Length", "POST /v1/GetRemoteConfig HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000000000\r\n\r\n",
       "", 413},
      // No length and not chunked: an empty body, answered without waiting for one.
      {"no length", "POST /v1/GetRemoteConfig HTTP/1.1\r\nHost: x\r\n\r\n", "", 503},
      // Within the limit in chunks: read whole and answered.
      {"small chunks", "POST /v1/GetRemoteConfig HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n",
       "2\r\n{}\r\n0\r\n\r\n", 503},
  };
  for (auto& c : cases) {
    RawConn conn(srv.port());
    ASSERT_TRUE(conn.ok());
    ASSERT_TRUE(conn.Send(c.head)) << c.what;
    if (!c.body.empty()) conn.Send(c.body);  // may fail once the server has refused it
    RawAnswer a = conn.Read();
    EXPECT_EQ(a.status, c.status) << c.what;
    // 503 here is the call's own answer: this server has no remote configuration values.
    const char* code = c.status == 503 ? "NoRemoteConfig" : "RequestTooLarge";
    EXPECT_NE(a.body.find(code), std::string::npos) << c.what << ": " << a.body;
  }
}

TEST(HttpConnections, EachPhaseHasItsTimeLimit) {
  Store store("sqlite");
  ServerProcess srv({"--db", store.spec(), "--header-timeout", "1", "--body-timeout", "1", "--idle-timeout", "1"});
  struct Case {
    const char* what;
    std::string sent;  // then nothing more
  } cases[] = {
      {"idle, nothing sent", ""},
      {"a header that never ends", "POST /v1/GetRemoteConfig HTTP/1.1\r\nHost: x\r\n"},
      {"a body that never comes", "POST /v1/GetRemoteConfig HTTP/1.1\r\nHost: x\r\nContent-Length: 50\r\n\r\n{"},
  };
  for (auto& c : cases) {
    RawConn conn(srv.port());
    ASSERT_TRUE(conn.ok());
    if (!c.sent.empty()) {
      ASSERT_TRUE(conn.Send(c.sent));
    }
    EXPECT_TRUE(conn.WaitClosed()) << c.what << ": the server kept the connection open";
  }
  // A kept-alive connection answers, then ends once idle past its limit.
  RawConn conn(srv.port());
  ASSERT_TRUE(conn.Send(RawPost("/v1/GetRemoteConfig", "{}")));
  EXPECT_EQ(conn.Read().status, 503);
  EXPECT_TRUE(conn.WaitClosed());
}

TEST(HttpConnections, ManyIdleAndSlowConnectionsDoNotKeepANewPlayerOut) {
  rlim_t limit = RaiseFileLimit();
  int idle = int(std::min<rlim_t>(3000, limit > 200 ? (limit - 200) / 2 : 0));
  ASSERT_GT(idle, 500) << "this process may open too few files";
  Store store("sqlite");
  ServerProcess srv({"--db", store.spec(), "--login-limit", "0", "--threads", "4"});
  std::vector<std::unique_ptr<RawConn>> open;
  for (int i = 0; i < idle; ++i) {
    open.push_back(std::make_unique<RawConn>(srv.port()));
    ASSERT_TRUE(open.back()->ok());
    // Every tenth one is slow: a request header that has begun and goes on a line at a time.
    if (i % 10 == 0) {
      ASSERT_TRUE(open.back()->Send("POST /v1/GetRemoteConfig HTTP/1.1\r\nHost: x\r\n"));
    }
  }
  // More connections open than handler threads (4) and the old server's threads (256): a new
  // player's calls are answered all the same.
  Caller call = HttpCaller(srv.url());
  Player p = NewPlayer(call, "New");
  EXPECT_EQ(Post(call, p, 77).status, 200);
  EXPECT_EQ(Names(Top(call, p)), std::vector<std::string>{p.socialId + "=77"});
  for (size_t i = 0; i < open.size(); i += 10) open[i]->Send("X-More: 1\r\n");
  EXPECT_EQ(call("GetRemoteConfig", json::object(), "").status, 503);  // answered (no values here)
}

// A PostgreSQL table lock held by the test: calls that need the table wait in the database, so
// the test knows which calls are in a handler thread and which wait for one.
class TableLock {
 public:
  TableLock(const std::string& db, const std::string& table) {
    c_ = PQconnectdb(db.c_str());
    EXPECT_EQ(PQstatus(c_), CONNECTION_OK) << PQerrorMessage(c_);
    Exec("BEGIN");
    Exec("LOCK TABLE " + table + " IN ACCESS EXCLUSIVE MODE");
  }
  ~TableLock() {
    Release();
    PQfinish(c_);
  }
  void Release() {
    if (!held_) return;
    held_ = false;
    Exec("COMMIT");
  }
  // Waits until `n` statements of other connections wait for a lock.
  void WaitForWaiters(int n) {
    for (int i = 0; i < 3000; ++i) {
      PGresult* r = PQexec(c_,
                           "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                           "AND datname = current_database()");
      int waiting = std::atoi(PQgetvalue(r, 0, 0));
      PQclear(r);
      if (waiting >= n) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "no call came to wait for the lock";
  }

 private:
  void Exec(const std::string& sql) {
    PGresult* r = PQexec(c_, sql.c_str());
    EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQresultErrorMessage(r);
    PQclear(r);
  }
  PGconn* c_;
  bool held_ = true;
};

std::future<RawAnswer> CallAsync(int port, const std::string& path, const std::string& body,
                                 const std::string& ticket) {
  return std::async(std::launch::async, [=] {
    RawConn conn(port);
    conn.Send(RawPost(path, body, "Authorization: Bearer " + ticket + "\r\n"));
    return conn.Read();
  });
}

const char* kTop = R"({"StatisticName":"cube-highscore","MaxResultsCount":10})";

TEST(HttpConnections, AFullHandlerQueueIsAnswered503WithRetryAfter) {
  Store store("postgres");
  REQUIRE_STORE(store);
  ServerProcess srv({"--db", store.spec(), "--login-limit", "0", "--threads", "1", "--queue", "1"});
  Caller call = HttpCaller(srv.url());
  Player p = NewPlayer(call, "Q");
  TableLock lock(store.spec(), "sessions");
  // The one handler thread waits in the database ...
  auto first = CallAsync(srv.port(), "/v1/GetLeaderboard", kTop, p.ticket);
  lock.WaitForWaiters(1);
  // ... one more call may wait for it; of two, one is told at once to come back later.
  auto second = CallAsync(srv.port(), "/v1/GetLeaderboard", kTop, p.ticket);
  auto third = CallAsync(srv.port(), "/v1/GetLeaderboard", kTop, p.ticket);
  std::future<RawAnswer>* early = nullptr;
  for (int i = 0; i < 3000 && !early; ++i) {
    for (auto* f : {&second, &third}) {
      if (!early && f->wait_for(std::chrono::milliseconds(5)) == std::future_status::ready) early = f;
    }
  }
  if (!early) {
    lock.Release();
    FAIL() << "neither call was answered while the handler thread was busy";
  }
  RawAnswer busy = early->get();
  EXPECT_EQ(busy.status, 503);
  EXPECT_EQ(busy.headers["retry-after"], "1");
  lock.Release();
  EXPECT_EQ(first.get().status, 200);
  EXPECT_EQ((early == &second ? third : second).get().status, 200);
}

TEST(HttpConnections, AStopAnswersTheRequestsInFlight) {
  Store store("postgres");
  REQUIRE_STORE(store);
  auto srv = std::make_unique<ServerProcess>(std::vector<std::string>{"--db", store.spec(), "--login-limit", "0"});
  Caller call = HttpCaller(srv->url());
  Player p = NewPlayer(call, "S");
  RawConn idle(srv->port());  // a kept-alive connection with nothing in flight: closed by the stop
  TableLock lock(store.spec(), "sessions");
  auto inFlight = CallAsync(srv->port(), "/v1/UpdatePlayerStatistics",
                            R"({"Statistics":[{"StatisticName":"cube-highscore","Value":1234}]})", p.ticket);
  lock.WaitForWaiters(1);
  ::kill(srv->pid(), SIGTERM);
  EXPECT_TRUE(idle.WaitClosed());
  lock.Release();
  RawAnswer a = inFlight.get();
  EXPECT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.headers["connection"], "close");
  int status = srv->Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The answered post is there for the next server.
  ServerProcess again({"--db", store.spec(), "--login-limit", "0"});
  EXPECT_EQ(Names(Top(HttpCaller(again.url()), p)), std::vector<std::string>{p.socialId + "=1234"});
}

}  // namespace
