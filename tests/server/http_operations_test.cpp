// dorv-backend as operators run it: health and metrics, the access log, --help and --version,
// the page's security headers, wrong methods, the picture cache, port sharing only within one
// deployment, the login limit per address and per account, and the cached top pages.
#include <gtest/gtest.h>

#include <libpq-fe.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "http_raw.h"
#include "backend/crypto.h"
#include "backend/pg_db.h"
#include "server_process.h"

namespace {

using namespace backend_test;
using namespace server_test;

// A file that cannot be opened reads as an empty string, so the caller sees the failure in its own
// checks on the text.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A figure of the metrics page ("name{labels}" as written there); -1 when it is not there.
double Figure(const std::string& metrics, const std::string& series) {
  std::istringstream in(metrics);
  for (std::string line; std::getline(in, line);) {
    // The series has to open the line and be followed by a space, so a longer name with the same
    // beginning does not match. For "dorv_open_connections 1" the series has 21 characters and
    // substr(22) leaves "1" for stod. Labels must be given in the order in which the server prints
    // them.
    if (line.rfind(series + " ", 0) == 0) return std::stod(line.substr(series.size() + 1));
  }
  return -1;
}

std::string Get(const ServerProcess& srv, const std::string& path, int* status = nullptr) {
  auto res = httplib::Client(srv.url()).Get(path.c_str());
  // Status 0 means that no HTTP answer came at all, which keeps a failed connection apart from
  // every real status.
  if (status) *status = res ? res->status : 0;
  return res ? res->body : "";
}

void AdminSql(const std::string& sql) {
  // Connects to the database named in DORV_TEST_PG, not to the one Store created, so statements
  // still get through while the test's own database refuses connections.
  PGconn* c = PQconnectdb(std::getenv("DORV_TEST_PG"));
  ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
  PGresult* r = PQexec(c, sql.c_str());
  // Both results count as success: ALTER DATABASE ends with PGRES_COMMAND_OK, while the SELECT
  // that calls pg_terminate_backend returns rows and ends with PGRES_TUPLES_OK.
  EXPECT_TRUE(PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK)
      << PQresultErrorMessage(r);
  PQclear(r);
  PQfinish(c);
}

TEST(HttpOperations, HealthCallsAndThePageTellAnUnreachableDatabaseAndComeBackWithIt) {
  Store store("postgres");
  REQUIRE_STORE(store);
  // A login limit of 0 switches the limit per address off. Everything here comes from loopback, so
  // a limit would count all the players of a test together.
  ServerProcess srv({"--db", store.spec(), "--login-limit", "0"});
  Caller call = HttpCaller(srv.url());
  Player p = NewPlayer(call, "Hal");
  int status = 0;
  EXPECT_EQ(Get(srv, "/healthz", &status), "ok\n");
  EXPECT_EQ(status, 200);
  EXPECT_NE(Get(srv, "/", &status).find("No scores yet."), std::string::npos);
  // The database goes away: new connections refused, the server's own ones ended.
  std::string name = store.spec().substr(store.spec().rfind('/') + 1);
  // New connections are refused before the old ones are ended. The other way round, the server
  // could reconnect between the two statements and stay healthy.
  AdminSql("ALTER DATABASE " + name + " ALLOW_CONNECTIONS false");
  AdminSql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + name + "'");
  Get(srv, "/healthz", &status);
  EXPECT_EQ(status, 503);
  std::string page = Get(srv, "/", &status);
  EXPECT_EQ(status, 503);
  EXPECT_NE(page.find("unavailable"), std::string::npos) << page;
  // An unreachable database must not look like an empty board, so the text seen on the healthy
  // page above may not appear here.
  EXPECT_EQ(page.find("No scores yet."), std::string::npos) << page;
  // Every call says when to come back, and so does a picture that is not in memory yet.
  for (const char* path : {"/v1/UpdatePlayerStatistics", "/v1/GetLeaderboard"}) {
    RawConn conn(srv.port());
    // One body serves both paths: it carries the StatisticName that a leaderboard call names as
    // well as the Statistics list that a score post sends.
    conn.Send(RawPost(path, R"({"StatisticName":"cube-highscore","Statistics":[{"StatisticName":"cube-highscore","Value":5}]})",
                      "Authorization: Bearer " + p.ticket + "\r\n"));
    RawAnswer a = conn.Read();
    EXPECT_EQ(a.status, 503) << path << ": " << a.body;
    // RawConn::Read stores header names in lower case, hence the spelling. A missing header comes
    // out of the map as an empty string and fails this check too.
    EXPECT_FALSE(a.headers["retry-after"].empty()) << path;
  }
  RawConn pic(srv.port());
  pic.Send("GET /v1/picture/" + p.socialId + ".png HTTP/1.1\r\nHost: x\r\n\r\n");
  RawAnswer a = pic.Read();
  EXPECT_EQ(a.status, 503);
  EXPECT_FALSE(a.headers["retry-after"].empty());
  std::string m = Get(srv, "/metrics");
  // The two calls and the picture make three. It is a lower bound because the health check and the
  // page also met the missing database and may have been counted.
  EXPECT_GE(Figure(m, R"(dorv_db_errors_total{kind="unavailable"})"), 3) << m;
  // Back: the same server answers again, without a restart.
  AdminSql("ALTER DATABASE " + name + " ALLOW_CONNECTIONS true");
  // The status is still 503 from the last page request, so the loop is entered. It polls up to 200
  // times with 50 ms between tries, about ten seconds of waiting, and stops at the first 200.
  for (int i = 0; i < 200 && status != 200; ++i) {
    Get(srv, "/healthz", &status);
    if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(status, 200);
  Response posted = Post(call, p, 42);
  // A good health check does not prove that the next call gets a working connection, so a 503 is
  // retried for about five seconds more. Any other status ends the loop at once and is judged by
  // the check below.
  for (int i = 0; i < 100 && posted.status == 503; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    posted = Post(call, p, 42);
  }
  EXPECT_EQ(posted.status, 200) << posted.body.dump();
  page = Get(srv, "/", &status);
  EXPECT_EQ(status, 200);
  EXPECT_NE(page.find(">Hal<"), std::string::npos) << page;
}

TEST(HttpOperations, MetricsCountRequestsByCallAndStatusWithLatencies) {
  Store store("sqlite");
  ServerProcess srv({"--db", store.spec(), "--login-limit", "0"});
  Caller call = HttpCaller(srv.url());
  Player p = NewPlayer(call, "M");
  for (int i = 0; i < 3; ++i) Post(call, p, 10 + i);
  // The refused call is made on purpose: it must be counted under its own call name with status
  // 401, apart from the successful posts.
  call("GetLeaderboard", {{"StatisticName", "cube-highscore"}}, "not-a-ticket");
  std::string m = Get(srv, "/metrics");
  EXPECT_EQ(Figure(m, R"(dorv_requests_total{call="UpdatePlayerStatistics",status="200"})"), 3) << m;
  EXPECT_EQ(Figure(m, R"(dorv_requests_total{call="GetLeaderboard",status="401"})"), 1) << m;
  EXPECT_EQ(Figure(m, R"(dorv_request_duration_seconds_count{call="UpdatePlayerStatistics"})"), 3);
  // Histogram buckets are cumulative, so the one for +Inf holds every request and must equal the
  // count checked above.
  EXPECT_EQ(Figure(m, R"(dorv_request_duration_seconds_bucket{call="UpdatePlayerStatistics",le="+Inf"})"), 3);
  // Lower bounds, since the calls made by NewPlayer pass through the server as well as the three
  // posts.
  EXPECT_GE(Figure(m, "dorv_db_pool_wait_seconds_count"), 3);
  EXPECT_GE(Figure(m, "dorv_handler_queue_wait_seconds_count"), 3);
  // Expecting 0 also demands that the series is printed before any error has happened, because
  // Figure gives -1 for one that is absent.
  EXPECT_EQ(Figure(m, R"(dorv_db_errors_total{kind="failed"})"), 0);
  // At least the connection that fetches this page is open while the figure is taken.
  EXPECT_GE(Figure(m, "dorv_open_connections"), 1);
  // Every line is a comment or "name{labels} number".
  std::regex sample(R"(^[a-z_]+(\{[a-z_]+="[^"]*"(,[a-z_]+="[^"]*")*\})? -?[0-9.e+]+$)");
  std::istringstream in(m);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    EXPECT_TRUE(std::regex_match(line, sample)) << line;
  }
}

TEST(HttpOperations, OneJsonAccessLogLinePerRequestAndNoSecretInTheLog) {
  Store store("sqlite");
  std::string log = harness::MakeTempDir("accesslog") + "/stderr.txt";
  auto srv = std::make_unique<ServerProcess>(std::vector<std::string>{"--db", store.spec(), "--login-limit", "0"}, log);
  Caller call = HttpCaller(srv->url());
  Player p = NewPlayer(call, "Log");  // 4 calls
  Post(call, p, 5);
  // The answer does not matter here. The request puts a real token into a query string, so that
  // the search for secrets below would find it if the query were logged.
  httplib::Client(srv->url()).Get("/v1/picture/1.png?access_token=" + p.token);
  // Stop waits for the process to end, so the log is complete before it is read.
  srv->Stop(SIGTERM);
  std::string text = ReadFile(log);
  std::vector<json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Parsing without exceptions turns a malformed line into a discarded value. It still counts as
    // a line and then fails the is_object check below instead of ending the test with a throw.
    if (!line.empty() && line[0] == '{') lines.push_back(json::parse(line, nullptr, false));
  }
  // Four calls from NewPlayer, one post and one picture make six. Indexes 0 to 3 are therefore the
  // player's calls, 4 is the post and 5 the picture.
  ASSERT_EQ(lines.size(), 6u) << text;
  EXPECT_EQ(lines[0].value("call", ""), "SocialCreateAccount");
  EXPECT_EQ(lines[4].value("path", ""), "/v1/UpdatePlayerStatistics");
  EXPECT_EQ(lines[5].value("path", ""), "/v1/picture/1.png");  // the query is left out
  for (auto& l : lines) {
    ASSERT_TRUE(l.is_object());
    for (const char* k : {"time", "remote", "method", "path", "status", "ms"}) EXPECT_TRUE(l.contains(k)) << k << l;
  }
  for (const std::string& secret : {p.secret, p.token, p.ticket}) {
    // An empty secret would be found at position 0 of any text, so the search below means
    // something only for a filled one.
    ASSERT_FALSE(secret.empty());
    EXPECT_EQ(text.find(secret), std::string::npos) << "a secret reached the log";
  }
}

TEST(HttpOperations, HelpAndVersionPrintAndCreateNothing) {
  // The runs below use this empty folder as their working directory, so a file created under a
  // relative path would show up in it.
  std::string dir = harness::MakeTempDir("help");
  std::string out;
  EXPECT_EQ(RunBackendToEnd({"--help"}, &out, dir), 0);
  EXPECT_NE(out.find("--reuse-port"), std::string::npos) << out;
  EXPECT_EQ(RunBackendToEnd({"--version"}, &out, dir), 0);
  EXPECT_EQ(out.rfind("dorv-backend ", 0), 0u) << out;
  EXPECT_TRUE(std::filesystem::is_empty(dir)) << "--help or --version wrote into the folder";
  // A refused argument has to end the process with code 2, and also before anything is written.
  EXPECT_EQ(RunBackendToEnd({"--threads", "0"}, &out, dir), 2);
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST(HttpOperations, ThePageIsServedWithSecurityHeadersAndWrongMethodsAre405) {
  Store store("sqlite");
  ServerProcess srv({"--db", store.spec(), "--login-limit", "0"});
  auto page = httplib::Client(srv.url()).Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  std::string csp = page->get_header_value("Content-Security-Policy");
  EXPECT_NE(csp.find("default-src 'none'"), std::string::npos) << csp;
  EXPECT_NE(csp.find("frame-ancestors 'none'"), std::string::npos) << csp;
  EXPECT_EQ(page->get_header_value("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(page->get_header_value("X-Frame-Options"), "DENY");
  struct Case {
    const char* method;
    const char* path;
    const char* allow;
  } cases[] = {{"DELETE", "/", "GET"},
               {"POST", "/", "GET"},
               {"GET", "/v1/GetLeaderboard", "POST"},
               {"PUT", "/v1/UpdatePlayerStatistics", "POST"},
               {"POST", "/healthz", "GET"},
               {"POST", "/v1/picture/1.png", "GET"}};
  for (auto& c : cases) {
    RawConn conn(srv.port());
    // Content-Length: 0 states that no body follows, so the server has nothing more to wait for
    // before it answers.
    conn.Send(std::string(c.method) + " " + c.path + " HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
    RawAnswer a = conn.Read();
    EXPECT_EQ(a.status, 405) << c.method << " " << c.path;
    EXPECT_EQ(a.headers["allow"], c.allow) << c.method << " " << c.path;
  }
  RawConn conn(srv.port());
  // An unknown path gives 404, whereas the cases above are known paths asked with the wrong
  // method.
  conn.Send("GET /nothing-here HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(conn.Read().status, 404);
}

TEST(HttpOperations, APictureIsDrawnOnceAndThenServedFromTheCache) {
  Store store("sqlite");
  ServerProcess srv({"--db", store.spec(), "--login-limit", "0"});
  Player p = NewPlayer(HttpCaller(srv.url()), "Pic");
  std::string path = "/v1/picture/" + p.socialId + "_1024x1024.png";
  httplib::Client cli(srv.url());
  auto first = cli.Get(path.c_str());
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 200);
  for (int i = 0; i < 3; ++i) {
    auto again = cli.Get(path.c_str());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->body, first->body);
  }
  std::string etag = first->get_header_value("ETag");
  auto unchanged = cli.Get(path.c_str(), httplib::Headers{{"If-None-Match", etag}});
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(unchanged->status, 304);
  // Five requests were made for this picture: the first, three repeats and the one with
  // If-None-Match. Only the first may have drawn it.
  EXPECT_EQ(Figure(Get(srv, "/metrics"), "dorv_pictures_drawn_total"), 1);
  // Unknown accounts and bad sizes are refused, and not drawn.
  int status = 0;
  Get(srv, "/v1/picture/123_2000x10.png", &status);
  EXPECT_EQ(status, 400);
  Get(srv, "/v1/picture/9999999999999999.png", &status);
  EXPECT_EQ(status, 404);
}

TEST(HttpOperations, APortIsSharedOnlyWhenAskedAndOnlyByProcessesOfOneDatabase) {
  // The variable is set in the test's own process before any server starts, because the servers
  // inherit their environment at fork. A fresh folder keeps them apart from servers running
  // elsewhere on the machine.
  std::string runtime = harness::MakeTempDir("runtime");
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  Store one("sqlite"), other("sqlite");
  ServerProcess first({"--db", one.spec(), "--reuse-port"});
  // The first server picked a free port itself. The others must name that port, or the helper
  // would let them pick their own.
  std::string listen = "127.0.0.1:" + std::to_string(first.port());
  std::string out;
  // Not asked: the address is in use, and the server says so.
  EXPECT_EQ(RunBackendToEnd({"--db", one.spec(), "--listen", listen}, &out), 1);
  EXPECT_NE(out.find("in use"), std::string::npos) << out;
  // Asked, with another database: refused before listening.
  EXPECT_EQ(RunBackendToEnd({"--db", other.spec(), "--listen", listen, "--reuse-port"}, &out), 2);
  EXPECT_NE(out.find("another database"), std::string::npos) << out;
  // Asked, with the same database: it joins.
  ServerProcess second({"--db", one.spec(), "--listen", listen, "--reuse-port"});
  EXPECT_TRUE(second.running());
  EXPECT_EQ(second.port(), first.port());
  // Once the group has ended, the address is free for another database.
  first.Stop(SIGTERM);
  // Both members have to be gone before the address is taken again, and Stop returns only after
  // the process has ended.
  second.Stop(SIGTERM);
  ServerProcess next({"--db", other.spec(), "--listen", listen, "--reuse-port"});
  EXPECT_TRUE(next.running());
  ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(HttpOperations, AGameLoginCountsOnceAndLoginsAreLimitedPerAccount) {
  Store store("sqlite");
  ServerProcess srv({"--db", store.spec(), "--login-limit", "3", "--account-login-limit", "2"});
  Caller call = HttpCaller(srv.url());
  // Three players log in from one address as the game does (create, login, backend login):
  // three attempts, not nine.
  std::vector<Player> players;
  for (int i = 0; i < 3; ++i) players.push_back(NewPlayer(call, "P" + std::to_string(i)));
  for (auto& p : players) EXPECT_FALSE(p.ticket.empty());
  // The three players used up the limit of 3, so creating a fourth account is the fourth attempt
  // from this address.
  Response over = call("SocialCreateAccount", {{"Name", "Fourth"}}, "");
  EXPECT_EQ(over.status, 429);

  // Per account: its third login in a minute is refused, whatever address it comes from; another
  // account still logs in (from another server with no address limit, to keep them apart).
  ServerProcess open({"--db", store.spec(), "--login-limit", "0", "--account-login-limit", "2"});
  Caller anywhere = HttpCaller(open.url());
  const Player& a = players[0];
  json login = {{"UserId", a.socialId}, {"DeviceSecret", a.secret}};
  EXPECT_EQ(anywhere("SocialLogin", login, "").status, 200);
  EXPECT_EQ(anywhere("SocialLogin", login, "").status, 200);
  Response third = anywhere("SocialLogin", login, "");
  EXPECT_EQ(third.status, 429);
  // The message has to name the account, which tells this refusal from the one for the address.
  EXPECT_NE(third.body.value("ErrorMessage", "").find("account"), std::string::npos);
  EXPECT_EQ(anywhere("SocialLogin", {{"UserId", players[1].socialId}, {"DeviceSecret", players[1].secret}}, "").status,
            200);
}

TEST(HttpOperations, BehindATrustedProxyTheForwardedAddressIsTheOneLimited) {
  Store store("sqlite");
  // Each call opens a new loopback connection, so the forwarded header is all that differs between
  // two attempts on one server.
  auto create = [](const ServerProcess& srv, const std::string& forwarded) {
    RawConn conn(srv.port());
    conn.Send(RawPost("/v1/SocialCreateAccount", R"({"Name":"Fwd"})", "X-Forwarded-For: " + forwarded + "\r\n"));
    return conn.Read().status;
  };
  ServerProcess proxied({"--db", store.spec(), "--login-limit", "1", "--trust-proxy"});
  EXPECT_EQ(create(proxied, "192.0.2.1"), 200);
  EXPECT_EQ(create(proxied, "192.0.2.1"), 429);
  EXPECT_EQ(create(proxied, "203.0.113.9, 192.0.2.2"), 200);  // the proxy's own entry is the last
  // The last entry was already counted by the call before, and the limit is 1. The differing first
  // entry does not make this a new address.
  EXPECT_EQ(create(proxied, "192.0.2.1, 192.0.2.2"), 429);
  // Not trusted: the header is the client's word and changes nothing.
  ServerProcess direct({"--db", store.spec(), "--login-limit", "1"});
  EXPECT_EQ(create(direct, "192.0.2.3"), 200);
  // Both attempts count for the loopback address they really come from, so the second exceeds the
  // limit of 1 despite its different header.
  EXPECT_EQ(create(direct, "192.0.2.4"), 429);
}

// A GetLeaderboard answer and whether the server's top-page cache gave it.
std::pair<std::vector<std::string>, bool> TopAndHit(const std::string& url, const std::string& ticket, int count) {
  httplib::Client cli(url);
  json body = {{"StatisticName", "cube-highscore"}, {"MaxResultsCount", count}};
  auto res = cli.Post("/v1/GetLeaderboard", httplib::Headers{{"Authorization", "Bearer " + ticket}}, body.dump(),
                      "application/json");
  // A failure is returned as a list with one text such as "status 401", so a test can compare a
  // refusal and a board with the same equality check.
  if (!res || res->status != 200) return {{"status " + std::to_string(res ? res->status : 0)}, false};
  bool hit = res->get_header_value("Server-Timing").find("cache;desc=hit") != std::string::npos;
  return {Names(json::parse(res->body).value("Leaderboard", json::array())), hit};
}

class CachedTopOnStore : public ::testing::TestWithParam<std::string> {};

TEST_P(CachedTopOnStore, ATopPageIsServedAgainUntilAPostThroughAnyProcessChangesIt) {
  Store store(GetParam());
  REQUIRE_STORE(store);
  // Two processes on one store, each with its own port and memory. What one writes can reach the
  // other's cached page only by way of the store.
  ServerProcess one({"--db", store.spec(), "--login-limit", "0"}), two({"--db", store.spec(), "--login-limit", "0"});
  Caller c1 = HttpCaller(one.url()), c2 = HttpCaller(two.url());
  Player a = NewPlayer(c1, "A"), b = NewPlayer(c1, "B"), c = NewPlayer(c2, "C");
  Post(c1, a, 300);
  Post(c1, b, 200);
  Post(c2, c, 100);
  std::vector<std::string> top2 = {a.socialId + "=300", b.socialId + "=200"};
  // Only the content is checked on the first request. The second one has to come from the cache.
  EXPECT_EQ(TopAndHit(one.url(), a.ticket, 2).first, top2);
  EXPECT_EQ(TopAndHit(one.url(), a.ticket, 2), std::make_pair(top2, true));
  // A post below the page (through the other process) leaves it as it is.
  Post(c2, c, 150);
  // The score of 150 stays under the 200 that closes the page, so the cached page remains valid.
  // It is also asked with another player's ticket, which shows that one cached page serves
  // different players.
  EXPECT_EQ(TopAndHit(one.url(), b.ticket, 2), std::make_pair(top2, true));
  // One that enters it, through the other process, is shown at once.
  Post(c2, c, 250);
  std::vector<std::string> now = {a.socialId + "=300", c.socialId + "=250"};
  // With 250 C passes B's 200 and pushes B off the page of two. The first request must therefore
  // miss the cache, and the next one hits it again.
  EXPECT_EQ(TopAndHit(one.url(), a.ticket, 2), std::make_pair(now, false));
  EXPECT_EQ(TopAndHit(one.url(), a.ticket, 2), std::make_pair(now, true));
  // A ticket that is not valid is refused, cached page or not, and so is an expired one.
  EXPECT_EQ(TopAndHit(one.url(), "forged-ticket", 2).first, std::vector<std::string>{"status 401"});
  // This player has no score, so the page stays the same and only the ticket decides the outcome.
  Player late = NewPlayer(c1, "Late");
  EXPECT_EQ(TopAndHit(one.url(), late.ticket, 2).first, now);
  {
    // The session is expired directly in the store, behind the server's back. The pool lives only
    // in this block and holds a single connection.
    auto pool = std::make_shared<sdk::backend::DbPool>([&] { return server::OpenStore(store.spec()); }, 1);
    // The sessions table is searched by the SHA-256 of the ticket, and the expiry of 1 lies far in
    // the past.
    pool->Take()->Query("UPDATE sessions SET expires_at = 1 WHERE ticket_hash = $1",
                        {sdk::backend::Sha256Hex(late.ticket)});
  }
  // The same ticket was accepted just before, so a ticket that once passed must not be taken as
  // good for later requests, even with the page in memory.
  EXPECT_EQ(TopAndHit(one.url(), late.ticket, 2).first, std::vector<std::string>{"status 401"});
  // The page at / follows the board the same way.
  std::string page = Get(one, "/");
  EXPECT_LT(page.find(">A<"), page.find(">B<")) << page;
  EXPECT_EQ(Get(one, "/"), page);
  Post(c2, b, 400);
  page = Get(one, "/");
  // B's 400, posted through the other process, now beats A's 300, so the two names change places.
  EXPECT_LT(page.find(">B<"), page.find(">A<")) << page;
}

// The store's name becomes the last part of the test name, so a run can be filtered to sqlite or
// postgres alone.
INSTANTIATE_TEST_SUITE_P(Stores, CachedTopOnStore, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
