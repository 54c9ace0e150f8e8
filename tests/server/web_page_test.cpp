// The leaderboard page as a player's browser shows it: headless Chromium, driven over its
// DevTools pipe, loads the page from a real dorv-backend at a phone's width (390 px) and a
// desktop's (1280 px) with a podium and a long name, an empty board, and a database that is
// away. Each load is checked for what can be checked (the medals of the first three drawn, the
// game's typeface loaded, nothing wider than the screen, scores clear of their row's edge, no
// policy refusal) and written as a PNG to $DORV_WEB_SHOTS (a temporary folder otherwise).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "server_process.h"

namespace {

using namespace backend_test;
using namespace server_test;

// One headless Chromium with the DevTools protocol on a pipe (fd 3 in, fd 4 out, messages
// ended by a NUL byte): no port, no websocket, nothing else on the machine can talk to it.
class Browser {
 public:
  Browser() {
    profile_ = harness::MakeTempDir("chromium");
    int toChrome[2], fromChrome[2];
    if (::pipe(toChrome) != 0 || ::pipe(fromChrome) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(toChrome[0], 3);
      ::dup2(fromChrome[1], 4);
      for (int fd : {toChrome[0], toChrome[1], fromChrome[0], fromChrome[1]}) {
        if (fd > 4) ::close(fd);
      }
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      std::vector<std::string> args = {"/usr/bin/chromium", "--headless", "--disable-gpu", "--no-first-run",
                                       "--disable-background-networking", "--disable-component-update",
                                       "--disable-sync", "--disable-dev-shm-usage", "--hide-scrollbars",
                                       "--remote-debugging-pipe", "--user-data-dir=" + profile_};
      if (::geteuid() == 0) args.push_back("--no-sandbox");  // Chromium's sandbox refuses to run as root
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      std::_Exit(127);
    }
    ::close(toChrome[0]);
    ::close(fromChrome[1]);
    in_ = toChrome[1];
    out_ = fromChrome[0];
    json target = Send("Target.createTarget", {{"url", "about:blank"}});
    json attached = Send("Target.attachToTarget", {{"targetId", target.value("targetId", "")}, {"flatten", true}});
    session_ = attached.value("sessionId", "");
    for (const char* domain : {"Page.enable", "Log.enable", "Runtime.enable"}) Send(domain, json::object(), true);
  }
  ~Browser() {
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(profile_, ec);
  }
  bool ok() const { return !session_.empty(); }

  // Loads `url` in a viewport `width` px wide (a phone's below 600 px), waits for the load and
  // the fonts, and returns what `expression` evaluates to in the page (DevTools' evaluation is
  // outside the page's policy, which allows no script at all).
  json Load(const std::string& url, int width, const std::string& expression) {
    Send("Emulation.setDeviceMetricsOverride",
         {{"width", width}, {"height", 844}, {"deviceScaleFactor", 1}, {"mobile", width < 600}}, true);
    consoleErrors_.clear();
    loaded_ = false;
    Send("Page.navigate", {{"url", url}}, true);
    while (!loaded_ && !Next().is_null()) {
    }
    Send("Runtime.evaluate", {{"expression", "document.fonts.ready.then(() => 1)"}, {"awaitPromise", true}}, true);
    json r = Send("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}, true);
    return r["result"].value("value", json());
  }
  // The whole page (not only the first screenful) as a PNG file.
  void Screenshot(int width, const std::string& file) {
    json m = Send("Page.getLayoutMetrics", json::object(), true);
    int height = int(m["cssContentSize"].value("height", 844.0) + 0.5);
    Send("Emulation.setDeviceMetricsOverride",
         {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", width < 600}}, true);
    json shot = Send("Page.captureScreenshot", {{"format", "png"}}, true);
    std::ofstream(file, std::ios::binary) << Base64Decode(shot.value("data", ""));
  }
  // What the page's console said as errors (a policy refusal says "Content Security Policy").
  const std::vector<std::string>& consoleErrors() const { return consoleErrors_; }

 private:
  json Send(const std::string& method, json params, bool inSession = false) {
    json msg = {{"id", ++id_}, {"method", method}, {"params", std::move(params)}};
    if (inSession) msg["sessionId"] = session_;
    std::string text = msg.dump() + '\0';
    if (::write(in_, text.data(), text.size()) != ssize_t(text.size())) return json::object();
    int want = id_;
    while (true) {
      json m = Next();
      if (m.is_null()) return json::object();
      if (m.value("id", -1) == want) {
        EXPECT_FALSE(m.contains("error")) << method << ": " << m.dump();
        return m.value("result", json::object());
      }
    }
  }
  // The next message from the browser (events are noted on the way); null when it is gone or
  // says nothing for a minute.
  json Next() {
    while (true) {
      size_t end = buffer_.find('\0');
      if (end != std::string::npos) {
        json m = json::parse(buffer_.substr(0, end), nullptr, false);
        buffer_.erase(0, end + 1);
        std::string method = m.is_object() ? m.value("method", "") : "";
        if (method == "Page.loadEventFired") loaded_ = true;
        if (method == "Log.entryAdded" && m["params"]["entry"].value("level", "") == "error") {
          consoleErrors_.push_back(m["params"]["entry"].value("text", ""));
        }
        if (method == "Runtime.exceptionThrown") consoleErrors_.push_back(m["params"].dump());
        return m.is_object() ? m : json::object();
      }
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 60000) <= 0) return json();
      char buf[65536];
      ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return json();
      buffer_.append(buf, size_t(n));
    }
  }
  static std::string Base64Decode(const std::string& in) {
    std::string out;
    int val = 0, bits = -8;
    for (char ch : in) {
      const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
      const char* at = std::strchr(digits, ch);
      if (!at || !ch) continue;
      val = (val << 6) + int(at - digits);
      bits += 6;
      if (bits >= 0) {
        out += char((val >> bits) & 0xff);
        bits -= 8;
      }
    }
    return out;
  }

  std::string profile_, session_, buffer_;
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, id_ = 0;
  bool loaded_ = false;
  std::vector<std::string> consoleErrors_;
};

std::string ShotsDir() {
  const char* d = std::getenv("DORV_WEB_SHOTS");
  if (d && *d) {
    std::filesystem::create_directories(d);
    return d;
  }
  return harness::MakeTempDir("web-shots");
}

// What the page shows, measured in the browser: the document's width against the screen's,
// medals drawn (images that loaded, from left to right), the typeface in use, and each score's room to the right
// edge of its row.
const char* kMeasure = R"js(JSON.stringify({
  scrollWidth: document.documentElement.scrollWidth,
  clientWidth: document.documentElement.clientWidth,
  podiumMedals: [...document.querySelectorAll('.podium img.medal')].filter(i => i.complete && i.naturalWidth > 0)
      .sort((a, b) => a.getBoundingClientRect().left - b.getBoundingClientRect().left).map(i => i.alt),
  rowMedals: [...document.querySelectorAll('.row img.medal')].filter(i => i.complete && i.naturalWidth > 0).map(i => i.alt),
  rows: document.querySelectorAll('.row').length,
  font: document.fonts.check('700 16px "Dorv Round"') && [...document.fonts].some(f => f.family.includes('Dorv Round') && f.status === 'loaded'),
  scoreRoom: Math.min(...[...document.querySelectorAll('.row')].map(r => r.getBoundingClientRect().right - r.querySelector('.score').getBoundingClientRect().right), 1e9),
  scoreGap: Math.min(...[...document.querySelectorAll('.row')].map(r => r.querySelector('.score').getBoundingClientRect().left - r.querySelector('.name').getBoundingClientRect().right), 1e9),
  nameCut: [...document.querySelectorAll('.row .name')].some(n => n.scrollWidth > n.clientWidth),
  text: document.body.innerText
}))js";

struct Shown {
  json m;
  std::vector<std::string> errors;
};

Shown LoadAndShoot(Browser& b, const std::string& url, int width, const std::string& name) {
  Shown s;
  json v = b.Load(url, width, kMeasure);
  s.m = json::parse(v.is_string() ? v.get<std::string>() : "{}", nullptr, false);
  s.errors = b.consoleErrors();
  b.Screenshot(width, ShotsDir() + "/webpage-" + name + "-" + std::to_string(width) + ".png");
  return s;
}

TEST(WebPage, APodiumWithMedalsAndRowsThatFitAPhoneAndADesktop) {
  Browser b;
  ASSERT_TRUE(b.ok()) << "headless Chromium did not start";
  Store store("sqlite");
  ServerProcess srv({"--db", store.spec(), "--login-limit", "0"});
  Caller call = HttpCaller(srv.url());
  struct Entry {
    const char* name;
    int64_t score;
  } entries[] = {{"Maximiliana Wolkensteiner", 2147483000}, {"Ann", 1500250}, {"<b>Bob</b> & co", 987654},
                 {"李小龍", 65536}, {"Zoë 🎲", 4096}, {"Cy", 800}};
  for (auto& e : entries) Post(call, NewPlayer(call, e.name), e.score);
  for (int width : {390, 1280}) {
    SCOPED_TRACE(width);
    Shown s = LoadAndShoot(b, srv.url() + "/", width, "podium");
    ASSERT_TRUE(s.m.is_object());
    EXPECT_LE(s.m.value("scrollWidth", 99999), s.m.value("clientWidth", 0)) << "wider than the screen";
    EXPECT_EQ(s.m["podiumMedals"], json({"2", "1", "3"}));  // second, first, third from the left
    EXPECT_EQ(s.m["rowMedals"], json({"1", "2", "3"}));
    EXPECT_EQ(s.m.value("rows", 0), 6);
    EXPECT_TRUE(s.m.value("font", false)) << "the game's typeface did not load";
    EXPECT_GE(s.m.value("scoreRoom", 0.0), 12.0) << "a score runs to its row's edge";
    EXPECT_GE(s.m.value("scoreGap", 0.0), 8.0) << "a score touches the name";
    EXPECT_TRUE(s.m.value("nameCut", false) || width > 600) << "the long name is not cut at 390 px";
    std::string text = s.m.value("text", "");
    for (const char* shown : {"<b>Bob</b> & co", "李小龍", "Zoë 🎲", "2,147,483,000", "1,500,250"}) {
      EXPECT_NE(text.find(shown), std::string::npos) << shown << " is not shown literally:\n" << text;
    }
    for (auto& e : s.errors) ADD_FAILURE() << "the browser said: " << e;
  }
}

TEST(WebPage, AnEmptyBoardShowsAVacantPodiumAndSaysSo) {
  Browser b;
  ASSERT_TRUE(b.ok()) << "headless Chromium did not start";
  Store store("sqlite");
  ServerProcess srv({"--db", store.spec(), "--login-limit", "0"});
  for (int width : {390, 1280}) {
    SCOPED_TRACE(width);
    Shown s = LoadAndShoot(b, srv.url() + "/", width, "empty");
    ASSERT_TRUE(s.m.is_object());
    EXPECT_LE(s.m.value("scrollWidth", 99999), s.m.value("clientWidth", 0));
    EXPECT_EQ(s.m["podiumMedals"], json({"2", "1", "3"}));
    EXPECT_EQ(s.m.value("rows", -1), 0);
    EXPECT_NE(s.m.value("text", "").find("No scores yet."), std::string::npos);
    for (auto& e : s.errors) ADD_FAILURE() << "the browser said: " << e;
  }
}

TEST(WebPage, ADatabaseAwayIsShownAsANoteThatTriesAgain) {
  Store store("postgres");
  REQUIRE_STORE(store);
  Browser b;
  ASSERT_TRUE(b.ok()) << "headless Chromium did not start";
  ServerProcess srv({"--db", store.spec(), "--login-limit", "0"});
  Caller call = HttpCaller(srv.url());
  Post(call, NewPlayer(call, "Hal"), 42);
  std::string name = store.spec().substr(store.spec().rfind('/') + 1);
  auto admin = [](const std::string& sql) {
    PGconn* c = PQconnectdb(std::getenv("DORV_TEST_PG"));
    ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
    PQclear(PQexec(c, sql.c_str()));
    PQfinish(c);
  };
  admin("ALTER DATABASE " + name + " ALLOW_CONNECTIONS false");
  admin("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + name + "'");
  for (int width : {390, 1280}) {
    SCOPED_TRACE(width);
    Shown s = LoadAndShoot(b, srv.url() + "/", width, "unavailable");
    ASSERT_TRUE(s.m.is_object());
    EXPECT_LE(s.m.value("scrollWidth", 99999), s.m.value("clientWidth", 0));
    std::string text = s.m.value("text", "");
    EXPECT_NE(text.find("unavailable"), std::string::npos) << text;
    EXPECT_EQ(text.find("No scores yet."), std::string::npos) << text;
    EXPECT_EQ(text.find("Hal"), std::string::npos) << text;
    EXPECT_TRUE(s.m.value("font", false));
    // The 503 itself is logged by the browser; nothing else may be.
    for (auto& e : s.errors) EXPECT_NE(e.find("503"), std::string::npos) << e;
  }
  admin("ALTER DATABASE " + name + " ALLOW_CONNECTIONS true");
}

// The policy the page is served with stays strict: no inline script or style by permission,
// nothing from elsewhere; the page's own font and medals are served here with their types.
TEST(WebPage, ThePolicyIsStrictAndThePagesOwnFilesAreServed) {
  Store store("sqlite");
  ServerProcess srv({"--db", store.spec(), "--login-limit", "0"});
  httplib::Client web(srv.url());
  auto page = web.Get("/");
  ASSERT_TRUE(page);
  std::string csp = page->get_header_value("Content-Security-Policy");
  for (const char* loose : {"unsafe-inline", "unsafe-eval", "unsafe-hashes", "script-src", "*", "data:", "http"}) {
    EXPECT_EQ(csp.find(loose), std::string::npos) << loose << " in " << csp;
  }
  EXPECT_NE(csp.find("font-src 'self'"), std::string::npos) << csp;
  EXPECT_NE(csp.find("style-src 'sha256-"), std::string::npos) << csp;
  EXPECT_EQ(page->body.find("<script"), std::string::npos);
  EXPECT_EQ(page->body.find(" style="), std::string::npos) << "an inline style attribute the policy refuses";
  struct Case {
    const char* path;
    int status;
    const char* type;
  } cases[] = {{"/web/comfortaa-bold.ttf", 200, "font/ttf"},
               {"/web/medal-1.svg", 200, "image/svg+xml"},
               {"/web/medal-3.svg", 200, "image/svg+xml"},
               {"/web/medal-4.svg", 404, nullptr},
               {"/web/../server.cpp", 404, nullptr},
               {"/web/", 404, nullptr}};
  for (auto& c : cases) {
    auto r = web.Get(c.path);
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->status, c.status) << c.path;
    if (c.type) {
      EXPECT_EQ(r->get_header_value("Content-Type"), c.type) << c.path;
      EXPECT_GT(r->body.size(), 500u) << c.path;
    }
  }
  EXPECT_EQ(web.Get("/web/comfortaa-bold.ttf")->body.substr(0, 4), std::string("\0\1\0\0", 4));  // TrueType
}

}  // namespace
