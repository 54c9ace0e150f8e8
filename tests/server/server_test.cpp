// dorv-backend against both stores: credentials and bad inputs refused with nothing changed,
// limits, two games and two server processes seeing one order, a SIGKILL losing no
// acknowledged post, the game's HTTP transport offline and back, and a short load run.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <future>
#include <regex>
#include <mutex>
#include <thread>

#include <sys/socket.h>
#include <netinet/in.h>

#include "sdk/backend/embedded.h"
#include "server/load.h"
#include "server_process.h"

namespace {

using namespace backend_test;
using namespace server_test;

class ServerOnStore : public ::testing::TestWithParam<std::string> {};

std::vector<std::string> Args(const Store& s, std::vector<std::string> more = {}) {
  std::vector<std::string> a = {"--db", s.spec(), "--login-limit", "0"};
  for (auto& m : more) a.push_back(m);
  return a;
}

TEST_P(ServerOnStore, CredentialsAndBadInputsAreRefusedAndChangeNothing) {
  Store store(GetParam());
  REQUIRE_STORE(store);
  ServerProcess srv(Args(store, {"--max-body", "4096"}));
  Caller call = HttpCaller(srv.url());
  Player p = NewPlayer(call, "Pat");
  ASSERT_EQ(Post(call, p, 42).status, 200);
  CheckCredentialsRefused(call, p);
  CheckBadInputsRefused(call, p);

  // What only HTTP can get wrong: the body itself and the header.
  std::string before = Snapshot(call, p);
  httplib::Client cli(srv.url());
  httplib::Headers auth{{"Authorization", "Bearer " + p.ticket}};
  std::string big = R"({"Statistics":[{"StatisticName":"cube-highscore","Value":2000000000}],"pad":")" +
                    std::string(5000, 'x') + "\"}";
  struct Case {
    const char* what;
    std::string body;
    httplib::Headers headers;
    int status;
  } cases[] = {
      {"oversized body", big, auth, 413},
      {"bad JSON", R"({"Statistics": [)", auth, 400},
      {"body not an object", R"([1,2,3])", auth, 400},
      {"ticket not as a bearer", R"({"Statistics":[{"StatisticName":"cube-highscore","Value":2000000000}]})",
       {{"Authorization", p.ticket}}, 401},
  };
  for (auto& c : cases) {
    auto res = cli.Post("/v1/UpdatePlayerStatistics", c.headers, c.body, "application/json");
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, c.status) << c.what;
    json err = json::parse(res->body, nullptr, false);
    EXPECT_TRUE(err.is_object() && !err.value("ErrorMessage", "").empty()) << c.what << ": " << res->body;
  }
  EXPECT_EQ(Snapshot(call, p), before);
}

TEST_P(ServerOnStore, TwoGamesOnTwoServerProcessesSeeOneOrder) {
  Store store(GetParam());
  REQUIRE_STORE(store);
  ServerProcess one(Args(store)), two(Args(store));
  // Each game through the game's own HTTP transport, one per server process.
  auto t1 = sdk::backend::MakeHttpTransport(one.url(), 10), t2 = sdk::backend::MakeHttpTransport(two.url(), 10);
  auto through = [](std::shared_ptr<sdk::backend::Transport> t) -> Caller {
    return [t](const std::string& c, const json& b, const std::string& cred) {
      std::promise<Response> p;
      auto f = p.get_future();
      t->Call(c, b, cred, [&p](Response r) { p.set_value(std::move(r)); });
      return f.get();
    };
  };
  Caller g1 = through(t1), g2 = through(t2);
  Player a = NewPlayer(g1, "Ann"), b = NewPlayer(g2, "Bob");
  EXPECT_EQ(Post(g1, a, 300).status, 200);
  EXPECT_EQ(Post(g2, b, 300).status, 200);  // a tie: Ann reached it first
  EXPECT_EQ(Post(g2, b, 120).status, 200);  // lower later score: no change
  auto order = std::vector<std::string>{a.socialId + "=300", b.socialId + "=300"};
  EXPECT_EQ(Names(Top(g1, a)), order);
  EXPECT_EQ(Names(Top(g2, b)), order);
  EXPECT_EQ(Post(g2, b, 301).status, 200);
  EXPECT_EQ(Names(Top(g1, a)), (std::vector<std::string>{b.socialId + "=301", a.socialId + "=300"}));
  // The web download of the picture address Graph gives.
  Response url = g1("SocialGraph", {{"Path", "/" + b.socialId + "/picture?type=square&height=140&width=140&redirect=false"}},
                    a.token);
  std::string u = url.body["data"].value("url", "");
  ASSERT_EQ(u.rfind(one.url() + "/v1/picture/", 0), 0u) << u;
  auto res = httplib::Client(one.url()).Get(u.substr(one.url().size()).c_str());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "image/png");
  EXPECT_EQ(res->body.substr(1, 3), "PNG");
}

TEST_P(ServerOnStore, AKilledServerLosesNoAcknowledgedPost) {
  Store store(GetParam());
  REQUIRE_STORE(store);
  auto srv = std::make_unique<ServerProcess>(Args(store));
  int port = srv->port();
  Caller call = HttpCaller(srv->url());
  Player p = NewPlayer(call, "Kim");
  // A stream of rising posts from four clients; the server dies under them after 200 acks.
  std::atomic<int64_t> acked{0};
  std::atomic<int64_t> bestAcked{0};
  std::atomic<int> acks{0};
  std::atomic<bool> killed{false};
  std::atomic<int64_t> next{1};
  std::vector<std::thread> clients;
  for (int c = 0; c < 4; ++c) {
    clients.emplace_back([&] {
      Caller mine = HttpCaller("http://127.0.0.1:" + std::to_string(port));
      for (;;) {
        int64_t v = next++;
        Response r = Post(mine, p, v);
        if (r.status != 200) {
          if (killed) return;
          continue;
        }
        int64_t cur = bestAcked;
        while (v > cur && !bestAcked.compare_exchange_weak(cur, v)) {
        }
        if (++acks == 200) {
          killed = true;
          srv->Stop(SIGKILL);
        }
      }
    });
  }
  for (auto& t : clients) t.join();
  ASSERT_TRUE(killed);
  acked = bestAcked.load();
  ServerProcess again(Args(store, {"--listen", "127.0.0.1:" + std::to_string(port)}));
  Caller after = HttpCaller(again.url());
  Response mine = after("GetLeaderboardAroundPlayer", {{"StatisticName", "cube-highscore"}, {"MaxResultsCount", 1}},
                        p.ticket);
  ASSERT_EQ(mine.status, 200) << mine.body.dump();
  ASSERT_EQ(mine.body["Leaderboard"].size(), 1u);
  EXPECT_GE(mine.body["Leaderboard"][0]["StatValue"].get<int64_t>(), acked.load());
}

TEST_P(ServerOnStore, LoadOfTwoHundredClientsLosesNothing) {
  Store store(GetParam());
  REQUIRE_STORE(store);
  ServerProcess one(Args(store)), two(Args(store));
  server::LoadOptions o;
  o.urls = {one.url(), two.url()};
  o.clients = 200;
  o.seconds = 5;
  server::LoadFigures f = server::RunLoad(o);
  std::printf("%s on two processes:\n%s", GetParam().c_str(), f.Describe().c_str());
  EXPECT_EQ(f.loginErrors, 0);
  EXPECT_EQ(f.lost, 0);
  // Under a loaded sanitizer build a rare read may fail; a failed post is never counted as
  // acknowledged, so what matters is that nothing acknowledged is lost.
  int64_t total = f.post.count + f.top.count + f.around.count;
  EXPECT_LE(f.post.errors + f.top.errors + f.around.errors, std::max<int64_t>(2, total / 1000));
  EXPECT_GT(f.post.count, 0);
}

INSTANTIATE_TEST_SUITE_P(Stores, ServerOnStore, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

TEST(Server, LoginAttemptsAreLimitedPerAddress) {
  Store store("sqlite");
  ServerProcess srv({"--db", store.spec(), "--login-limit", "3"});
  Caller call = HttpCaller(srv.url());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(call("SocialCreateAccount", {{"Name", "N" + std::to_string(i)}}, "").status, 200);
  Response r = call("SocialCreateAccount", {{"Name", "Fourth"}}, "");
  EXPECT_EQ(r.status, 429);
  EXPECT_FALSE(r.body.value("ErrorMessage", "").empty());
  EXPECT_EQ(call("SocialLogin", {{"UserId", "1"}, {"DeviceSecret", "x"}}, "").status, 429);
  EXPECT_NE(call("GetRemoteConfig", json::object(), "").status, 429);  // other calls go on
}

TEST(Server, RemoteConfigValuesAreServed) {
  std::string dir = harness::MakeTempDir("server");
  {
    std::ofstream f(dir + "/remote_config.json");
    f << R"({"inter_frequency": 3, "popup_cube_timestep": "30"})";
  }
  ServerProcess srv({"--db", "sqlite:" + dir + "/s.db", "--remote-config", dir + "/remote_config.json"});
  Response r = HttpCaller(srv.url())("GetRemoteConfig", json::object(), "");
  EXPECT_EQ(r.body["Values"], json({{"inter_frequency", "3"}, {"popup_cube_timestep", "30"}}));
}

// The game's HTTP transport: a server that is down answers status 0 at once, a silent one
// within the time limit, and the same transport is online again once the server is back.
TEST(Server, TheGamesTransportGoesOfflineAndComesBack) {
  Store store("sqlite");
  int port;
  {
    ServerProcess first({"--db", store.spec()});
    port = first.port();
  }
  std::string url = "http://127.0.0.1:" + std::to_string(port);
  auto t = sdk::backend::MakeHttpTransport(url, 1.0f);
  auto callNow = [&](const std::string& c) {
    std::promise<Response> p;
    auto f = p.get_future();
    t->Call(c, json::object(), "", [&p](Response r) { p.set_value(std::move(r)); });
    return f.get();
  };
  Response down = callNow("GetRemoteConfig");
  EXPECT_EQ(down.status, 0);
  EXPECT_EQ(down.body.value("error", ""), "ServiceUnavailable");
  ServerProcess back({"--db", store.spec(), "--listen", url.substr(7)});
  Response up = callNow("GetRemoteConfig");  // answered (this server has no values to give)
  EXPECT_EQ(up.status, 503);
  EXPECT_EQ(up.body.value("error", ""), "NoRemoteConfig");
  t.reset();  // its kept-alive connection would hold the server's stop

  // A peer that takes the connection and never answers.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(s, 4), 0);
  socklen_t len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  auto silent = sdk::backend::MakeHttpTransport("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)), 0.3f);
  std::promise<Response> p;
  auto f = p.get_future();
  silent->Call("GetRemoteConfig", json::object(), "", [&p](Response r) { p.set_value(std::move(r)); });
  EXPECT_EQ(f.get().status, 0);
  ::close(s);
}

// The page at / in a real browser: headless Chromium loads it and the rows it shows are the
// board's, in order, names escaped, with each player's picture.
TEST(Server, TheWebPageShowsTheLeaderboardInABrowser) {
  Store store("sqlite");
  ServerProcess srv({"--db", store.spec(), "--login-limit", "0"});
  Caller call = HttpCaller(srv.url());
  Player a = NewPlayer(call, "Ann"), b = NewPlayer(call, "<b>Bob</b> & co"), c = NewPlayer(call, "Cy");
  Post(call, a, 1500);
  Post(call, b, 2500000);
  Post(call, c, 800);
  std::string profile = harness::MakeTempDir("chromium");
  std::string cmd = "chromium --headless";
  if (::geteuid() == 0) cmd += " --no-sandbox";  // Chromium's sandbox refuses to run as root
  cmd += " --disable-gpu --disable-dev-shm-usage --no-first-run --user-data-dir=" + profile +
         " --dump-dom " + srv.url() + "/ 2>/dev/null";
  FILE* f = ::popen(cmd.c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::string dom;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) dom.append(buf, n);
  int rc = ::pclose(f);
  ASSERT_EQ(rc, 0) << "chromium failed: " << cmd;
  // A row: its rank (a medal for the first three), picture, name, score.
  std::regex row(R"re(<li class="row[^"]*"><span class="rank">(?:<img class="medal" alt="(\d+)" src="/web/medal-\d\.svg">|(\d+))</span><img class="pic" alt="" src="([^"]+)"><span class="name" title="[^"]*">(.*?)</span><span class="score" data-value="(\d+)">([^<]*)</span></li>)re");
  std::vector<std::string> seen;
  for (auto it = std::sregex_iterator(dom.begin(), dom.end(), row); it != std::sregex_iterator(); ++it) {
    auto& m = *it;
    seen.push_back(m[1].str() + m[2].str() + " " + m[4].str() + " " + m[5].str() + " " + m[6].str() + " " + m[3].str());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "1 &lt;b&gt;Bob&lt;/b&gt; &amp; co 2500000 2,500,000 /v1/picture/" + b.socialId + ".png",
                      "2 Ann 1500 1,500 /v1/picture/" + a.socialId + ".png",
                      "3 Cy 800 800 /v1/picture/" + c.socialId + ".png"}))
      << dom;
  EXPECT_NE(dom.find("name=\"viewport\""), std::string::npos);  // laid out for a phone
}

}  // namespace
