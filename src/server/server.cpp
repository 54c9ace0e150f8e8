// The HTTP side of dorv-backend: routes, limits, caches, health, metrics, the access log, the
// picture address and the leaderboard page, on the event-driven server of http/http_server.h.
#include "server/server.h"

#include <sys/time.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <set>
#include <unistd.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "engine/base/log.h"
#include "backend/crypto.h"
#include "backend/pg_db.h"
#include "backend/services.h"
#include "server/db_seam.h"
#include "server/html.h"
#include "server/http/http_server.h"
#include "server/login_limiter.h"
#include "server/metrics.h"
#include "server/verify_page.h"
#include "server/verify_workers.h"
#include "server/port_lock.h"
#include "server/web/web_assets.h"
#include "server/web_cache.h"
#include "record/format.h"

#ifndef DORV_VERSION
#define DORV_VERSION "unknown"
#endif

namespace server {

using nlohmann::json;
using sdk::backend::Response;
using http::Reply;
using http::Request;

namespace {

std::mutex gServerMutex;
http::HttpServer* gServer = nullptr;  // under gServerMutex
bool gStopRequested = false;          // under gServerMutex

const char* kPageStatistic = "cube-highscore";

const std::set<std::string>& KnownCalls() {
  static const std::set<std::string> calls(sdk::backend::Services::CallNames().begin(),
                                           sdk::backend::Services::CallNames().end());
  return calls;
}

// What a request is, for the metrics and the access log: a fixed set of names, never outside text.
std::string Label(const std::string& path) {
  if (path == "/") return "page";
  if (path.rfind("/web/", 0) == 0) return "page_file";
  if (path == "/healthz") return "healthz";
  if (path == "/metrics") return "metrics";
  if (path.rfind("/v1/picture/", 0) == 0) return "picture";
  if (path.rfind("/v1/", 0) == 0) {
    std::string call = path.substr(4);
    return KnownCalls().count(call) ? call : "unknown_call";
  }
  return "other";
}

Reply JsonReply(int status, const json& body) {
  Reply r;
  r.status = status;
  r.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  r.Set("Cache-Control", "no-store");
  return r;
}

Reply ErrorReply(int status, const std::string& code, const std::string& message) {
  return JsonReply(status, sdk::backend::ErrorResponse(status, code, message).body);
}

Reply WrongMethod(const char* allowed) {
  Reply r = ErrorReply(405, "MethodNotAllowed", std::string("This address takes ") + allowed);
  r.Set("Allow", allowed);
  return r;
}

// The three medals of the game's leaderboard (gold, silver, bronze), drawn as the game draws
// them: a two-coloured ribbon, a shaded disc with a ring and a star, a gloss. Served as
// /web/medal-N.svg; only presentation attributes, so the page's policy needs no inline style.
const std::string& MedalSvg(int place) {
  struct Colours {
    const char *light, *mid, *dark, *outline, *ribbonA, *ribbonB;
  };
  static const Colours kColours[3] = {{"#fff3a6", "#ffc93c", "#d08a12", "#875a0c", "#f0433f", "#c92c2c"},
                                      {"#ffffff", "#d3dae6", "#8d98ab", "#5c636f", "#3f8ce8", "#2c6bc9"},
                                      {"#ffd2a6", "#e0925a", "#9c5427", "#653719", "#36b865", "#278c4b"}};
  static const std::array<std::string, 3> svgs = [] {
    std::string star;
    for (int i = 0; i < 10; ++i) {
      double a = -1.5707963267948966 + i * 0.6283185307179586, r = i % 2 ? 4.75 : 11.0;
      char pt[40];
      std::snprintf(pt, sizeof pt, "%s%.2f,%.2f", i ? " " : "", 32 + r * std::cos(a), 40.5 + r * std::sin(a));
      star += pt;
    }
    std::string out[3];
    for (int k = 0; k < 3; ++k) {
      const Colours& c = kColours[k];
      std::string o = c.outline;
      out[k] = std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 64 64\" width=\"64\" height=\"64\">") +
               "<defs><radialGradient id=\"d\" cx=\"0.36\" cy=\"0.3\" r=\"0.6\"><stop offset=\"0\" stop-color=\"" +
               c.light + "\"/><stop offset=\"0.6\" stop-color=\"" + c.mid + "\"/><stop offset=\"1\" stop-color=\"" +
               c.dark + "\"/></radialGradient></defs>"
               "<g stroke=\"" + o + "\" stroke-width=\"1.5\" stroke-linejoin=\"round\">"
               "<polygon points=\"15.5,2.5 28,2.5 37.5,29.5 26,32.5\" fill=\"" + c.ribbonA + "\"/>"
               "<polygon points=\"36,2.5 48.5,2.5 38,32.5 26.5,29.5\" fill=\"" + c.ribbonB + "\"/>"
               "<circle cx=\"32\" cy=\"40\" r=\"20.5\" fill=\"url(#d)\"/></g>"
               "<circle cx=\"32\" cy=\"40\" r=\"15.5\" fill=\"none\" stroke=\"" + c.dark +
               "\" stroke-opacity=\"0.7\" stroke-width=\"1.5\"/>"
               "<polygon points=\"" + star + "\" fill=\"" + c.light + "\" stroke=\"" + c.dark +
               "\" stroke-opacity=\"0.6\" stroke-width=\"1\" stroke-linejoin=\"round\"/>"
               "<ellipse cx=\"23\" cy=\"30\" rx=\"4.5\" ry=\"2.5\" transform=\"rotate(-46 23 30)\" fill=\"#fff\" "
               "fill-opacity=\"0.7\"/></svg>";
    }
    return std::array<std::string, 3>{out[0], out[1], out[2]};
  }();
  return svgs[std::clamp(place, 1, 3) - 1];
}

const char* PageStyle() { return web::PageCss(); }

// The page's security policy: nothing but its own pictures, its one style block (by hash) and
// the game's typeface from this server; no scripts, no frames around it.
const std::string& PagePolicy() {
  static const std::string policy = [] {
    std::string hex = sdk::backend::Sha256Hex(PageStyle()), raw;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) raw += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return "default-src 'none'; img-src 'self'; style-src 'sha256-" + sdk::backend::Base64Encode(raw) +
           "'; font-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
  }();
  return policy;
}

// A cube of the game's, asleep: the picture of the "unavailable" note.
const char* kResting =
    "<svg width=\"104\" height=\"92\" viewBox=\"0 0 104 92\" aria-hidden=\"true\">"
    "<g stroke=\"#2a1850\" stroke-width=\"3\" stroke-linejoin=\"round\">"
    "<polygon points=\"48,10 88,30 48,50 8,30\" fill=\"#9fe8ff\"/>"
    "<polygon points=\"8,30 48,50 48,88 8,68\" fill=\"#3fa2f5\"/>"
    "<polygon points=\"48,50 88,30 88,68 48,88\" fill=\"#2b72c8\"/></g>"
    "<g stroke=\"#fff\" stroke-width=\"3\" fill=\"none\" stroke-linecap=\"round\">"
    "<path d=\"M14 50 q4 5 9 4.5\"/><path d=\"M31 58.5 q4 5 9 4.5\"/><path d=\"M22 68 q3 2 6 3\"/></g>"
    "<g fill=\"#27305a\" font-family=\"sans-serif\" font-weight=\"700\">"
    "<text x=\"80\" y=\"22\" font-size=\"15\">z</text><text x=\"92\" y=\"10\" font-size=\"11\">z</text></g>"
    "</svg>";

// The whole page in one place: the global leaderboard (a podium for the first three, then one
// row per player as the game's leaderboard shows them), or why it cannot be shown.
std::string LeaderboardPage(const std::vector<sdk::backend::Services::WebRow>& rows, bool unavailable) {
  std::string html =
      "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<meta http-equiv=\"refresh\" content=\"" + std::string(unavailable ? "10" : "30") + "\">"
      "<title>Dorv Lane - leaderboard</title><link rel=\"icon\" type=\"image/svg+xml\" href=\"/web/medal-1.svg\">"
      "<style>" +
      std::string(PageStyle()) +
      "</style></head><body><main class=\"card\">"
      "<p class=\"brand\"><span>D</span><span>o</span><span>r</span><span>v</span> "
      "<span>L</span><span>a</span><span>n</span><span>e</span></p>"
      "<h1>Leaderboard</h1>";
  auto medal = [](int rank) {
    return "<img class=\"medal\" alt=\"" + std::to_string(rank) + "\" src=\"/web/medal-" + std::to_string(rank) +
           ".svg\">";
  };
  auto shown = [](const sdk::backend::Services::WebRow& r) { return HtmlEscape(r.name.empty() ? "Player" : r.name); };
  if (unavailable) {
    html += "<div class=\"note down\">" + std::string(kResting) +
            "<p class=\"big\">The leaderboard is unavailable right now</p>"
            "<p class=\"small\">The server cannot reach its database just now. This page tries again by itself in a few seconds.</p></div>";
  } else {
    // The podium, in rank order; the style sheet shows second, first, third from left to right,
    // as on the game's screen.
    html += "<div class=\"podium\">";
    for (int place : {1, 2, 3}) {
      const auto* r = size_t(place) <= rows.size() ? &rows[size_t(place) - 1] : nullptr;
      std::string p = std::to_string(place);
      html += "<div class=\"place p" + p + (r ? "" : " vacant") + "\"><div class=\"face\">";
      if (r) html += "<img class=\"pic\" alt=\"\" src=\"/v1/picture/" + HtmlEscape(r->socialId) + ".png\">";
      html += medal(place) + "</div>";
      if (r) {
        html += "<div class=\"who\" title=\"" + shown(*r) + "\">" + shown(*r) + "</div><div class=\"pts\">" +
                Thousands(r->value) + "</div>";
      } else {
        html += "<div class=\"who\">&mdash;</div><div class=\"pts\">&nbsp;</div>";
      }
      html += "<div class=\"step\">" + p + "</div></div>";
    }
    html += "</div>";
    if (rows.empty()) {
      html += "<div class=\"note empty\"><p class=\"big\">No scores yet.</p>"
              "<p class=\"small\">Play a game, then press Connect after it: the first score takes the gold.</p></div>";
    } else {
      html += "<ol class=\"rows\" id=\"board\">";
      for (auto& r : rows) {
        int rank = r.position + 1;
        html += "<li class=\"row" + std::string(rank <= 3 ? " top" + std::to_string(rank) : "") + "\">";
        html += "<span class=\"rank\">" + (rank <= 3 ? medal(rank) : std::to_string(rank)) + "</span>";
        html += "<img class=\"pic\" alt=\"\" src=\"/v1/picture/" + HtmlEscape(r.socialId) + ".png\">";
        html += "<span class=\"name\" title=\"" + shown(r) + "\">" + shown(r) + "</span>";
        html += "<span class=\"score\" data-value=\"" + std::to_string(r.value) + "\">" + Thousands(r.value) +
                "</span></li>";
      }
      html += "</ol>";
    }
  }
  html += TakePageGames();  // the verified games to watch (verify_page.h)
  // Below the rows: room for more sections of the page (styled by the same sheet).
  html += "<footer>" + std::string(unavailable ? "Trying again every 10 seconds" : "Refreshes every 30 seconds") +
          "</footer></main></body></html>";
  return html;
}

bool AllDigits(const std::string& s, size_t lo, size_t hi) {
  if (s.size() < lo || s.size() > hi) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "/v1/picture/<id>.png" or "/v1/picture/<id>_<w>x<h>.png".
bool ParsePicturePath(const std::string& path, std::string* id, int* w, int* h) {
  std::string rest = path.substr(12);
  if (rest.size() < 5 || rest.compare(rest.size() - 4, 4, ".png") != 0) return false;
  rest.resize(rest.size() - 4);
  size_t us = rest.find('_');
  *id = rest.substr(0, us);
  *w = *h = 140;
  if (!AllDigits(*id, 1, 32)) return false;
  if (us == std::string::npos) return true;
  std::string size = rest.substr(us + 1);
  size_t x = size.find('x');
  if (x == std::string::npos) return false;
  std::string ws = size.substr(0, x), hs = size.substr(x + 1);
  if (!AllDigits(ws, 1, 4) || !AllDigits(hs, 1, 4)) return false;
  *w = std::stoi(ws);
  *h = std::stoi(hs);
  return true;
}

bool IsCallName(const std::string& s) {
  if (s.empty() || s.size() > 64) return false;
  for (char c : s) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

bool IsLoopback(const std::string& a) { return a.rfind("127.", 0) == 0 || a == "::1" || a.rfind("::ffff:127.", 0) == 0; }

// Who sent a request: the peer, or behind a trusted proxy on this machine the last address its
// X-Forwarded-For names (the one the proxy itself saw; the ones before it are the client's word).
std::string ClientAddress(const Request& req, bool trustProxy) {
  if (!trustProxy || !IsLoopback(req.remoteAddress)) return req.remoteAddress;
  std::string f = req.Header("X-Forwarded-For");
  size_t comma = f.rfind(',');
  std::string last = comma == std::string::npos ? f : f.substr(comma + 1);
  size_t a = last.find_first_not_of(" \t"), b = last.find_last_not_of(" \t");
  if (a == std::string::npos) return req.remoteAddress;
  last = last.substr(a, b - a + 1);
  if (last.size() > 64) return req.remoteAddress;
  for (char c : last) {
    if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == '.' || c == ':')) return req.remoteAddress;
  }
  return last;
}

// One access log line: JSON, on standard error, in one write. The path only (a query may hold
// anything a client put there), never a header or a body.
void AccessLog(const http::Answered& a, bool trustProxy) {
  timeval tv{};
  ::gettimeofday(&tv, nullptr);
  std::tm tm{};
  ::gmtime_r(&tv.tv_sec, &tm);
  char when[64];
  std::snprintf(when, sizeof when, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, int(tv.tv_usec / 1000));
  const Request& r = *a.request;
  json line = {{"time", when},
               {"remote", ClientAddress(r, trustProxy)},
               {"method", r.method.substr(0, 16)},
               {"path", eng::log::Clip(r.path, 200)},
               {"call", Label(r.path)},
               {"status", a.status},
               {"ms", std::round(a.totalMs * 1000) / 1000},
               {"queue_ms", std::round(r.queueWaitMs * 1000) / 1000},
               {"bytes", a.bytesOut}};
  std::string text = eng::log::Redact(line.dump(-1, ' ', false, json::error_handler_t::replace)) + "\n";
  ssize_t ignored = ::write(2, text.data(), text.size());
  (void)ignored;
}

}  // namespace

// With the build id of the game sources it holds: the records its bundled dorv-lane verifies, and
// the name to give that dorv-lane in another server's --verifier-dir.
std::string ServerVersion() {
  return std::string("dorv-backend ") + DORV_VERSION + " (game build " + record::BuildId() + ")";
}

const char* ServerUsage() {
  return "dorv-backend: the Dorv Lane services (social network, game backend, remote configuration) over HTTP\n"
         "  --listen HOST:PORT       address to listen on (default 127.0.0.1:8080; port 0: any free port)\n"
         "  --reuse-port             share the address with other dorv-backend processes of this deployment\n"
         "                           (the kernel shares the connections out); they must serve the same --db,\n"
         "                           a process with another one refuses to start (exit 2)\n"
         "  --db STORE               sqlite:FILE (default sqlite:dorv-backend.db) or postgresql://USER@HOST:PORT/DB\n"
         "  --db-read STORE          a streaming replica of --db (postgresql://...) for leaderboard pages, the web\n"
         "                           page and pictures; the rest goes to --db\n"
         "  --public-url URL         how players reach this server, for picture addresses (default http://HOST:PORT)\n"
         "  --remote-config FILE     remote configuration values to serve (the game's remote_config.json format;\n"
         "                           read at every request, so edits are served at once)\n"
         "  --title-id ID            the title id the backend knows (default the game's)\n"
         "  --max-body BYTES         largest request body accepted (default 393216: room for a game record)\n"
         "  --login-limit N          logins and account creations per address per minute (default 30; 0: no limit)\n"
         "  --account-login-limit N  logins per account per minute (default 10; 0: no limit)\n"
         "  --threads N              handler threads: requests run at once (default 32)\n"
         "  --queue N                requests that may wait for a handler thread; more are answered 503 with\n"
         "                           Retry-After (default 1024)\n"
         "  --io-threads N           threads holding the open connections (default 4)\n"
         "  --db-connections N       database connections (default 16)\n"
         "  --header-timeout S       seconds a request's header may take to arrive (default 10)\n"
         "  --body-timeout S         seconds a request's body may take to arrive (default 10)\n"
         "  --idle-timeout S         seconds a kept-alive connection may wait for its next request (default 60)\n"
         "  --verify-workers N       threads replaying the game records of score posts (default 2; 0: none here)\n"
         "  --verifier FILE          the game executable that replays the records of this server's own build\n"
         "                           (default: dorv-lane beside this one, accepted whenever it is there)\n"
         "  --verifier BUILD=FILE    also accept the records of build BUILD, replayed by FILE (repeatable); a\n"
         "                           record of a build not accepted is refused \"unknown build\"\n"
         "  --verifier-dir DIR       also accept the builds of the executables in DIR, each named by its build id\n"
         "  --verify-claim-timeout S seconds after which a post whose replay did not finish is taken again\n"
         "                           (default 120)\n"
         "  --accept-unverified      put score posts without their game's record (old clients) on the leaderboard\n"
         "                           unverified; by default they are refused (400 RecordRequired)\n"
         "  --require-records        refuse score posts without their game's record (the default; kept for old\n"
         "                           command lines)\n"
         "  --unbound-records        accept a record without a nonce this server issued to its poster (records\n"
         "                           played without a server, for load runs); by default it is refused\n"
         "  --no-access-log          no JSON access log line per request on standard error\n"
         "  --trust-proxy            behind a reverse proxy on this machine: a request from a loopback address\n"
         "                           is from the last address its X-Forwarded-For header names (login limit, log)\n"
         "  --version                print the version\n"
         "  --help                   print this\n";
}

bool ParseServerArgs(int argc, char** argv, ServerOptions* o, std::string* error, bool* help) {
  *help = false;
  auto number = [&](const std::string& v, long lo, long hi, long* out) {
    try {
      size_t used = 0;
      long n = std::stol(v, &used);
      if (used != v.size() || n < lo || n > hi) return false;
      *out = n;
      return true;
    } catch (...) {
      return false;
    }
  };
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      *help = true;
      return true;
    }
    if (a == "--version") {
      o->showVersion = true;
      return true;
    }
    if (a == "--reuse-port") {
      o->reusePort = true;
      continue;
    }
    if (a == "--no-access-log") {
      o->accessLog = false;
      continue;
    }
    if (a == "--trust-proxy") {
      o->trustProxy = true;
      continue;
    }
    if (a == "--require-records") {
      o->acceptUnverified = false;
      continue;
    }
    if (a == "--accept-unverified") {
      o->acceptUnverified = true;
      continue;
    }
    if (a == "--unbound-records") {
      o->unboundRecords = true;
      continue;
    }
    if (i + 1 >= argc) {
      *error = a + " needs a value (see --help)";
      return false;
    }
    std::string v = argv[++i];
    long n = 0;
    if (a == "--listen") {
      size_t colon = v.rfind(':');
      if (colon == std::string::npos || colon == 0 || !number(v.substr(colon + 1), 0, 65535, &n)) {
        *error = "--listen must be HOST:PORT";
        return false;
      }
      o->host = v.substr(0, colon);
      if (o->host.size() > 2 && o->host.front() == '[' && o->host.back() == ']') {
        o->host = o->host.substr(1, o->host.size() - 2);
      }
      o->port = int(n);
    } else if (a == "--db") {
      if (std::string why = CheckStore(v); !why.empty()) {
        *error = "--db: " + why;
        return false;
      }
      o->db = v;
    } else if (a == "--db-read") {
      if (v.rfind("postgresql://", 0) != 0 && v.rfind("postgres://", 0) != 0) {
        *error = "--db-read must be postgresql://... (a streaming replica of --db)";
        return false;
      }
      o->dbRead = v;
    } else if (a == "--public-url") {
      o->publicUrl = v;
    } else if (a == "--remote-config") {
      o->remoteConfig = v;
    } else if (a == "--title-id") {
      o->titleId = v;
    } else if (a == "--max-body" && number(v, 256, 16 << 20, &n)) {
      o->maxBodyBytes = size_t(n);
    } else if (a == "--login-limit" && number(v, 0, 1000000000, &n)) {
      o->loginsPerMinute = int(n);
    } else if (a == "--account-login-limit" && number(v, 0, 1000000000, &n)) {
      o->accountLoginsPerMinute = int(n);
    } else if (a == "--threads" && number(v, 1, 4096, &n)) {
      o->threads = int(n);
    } else if (a == "--queue" && number(v, 1, 1000000, &n)) {
      o->queueLimit = int(n);
    } else if (a == "--io-threads" && number(v, 1, 256, &n)) {
      o->ioThreads = int(n);
    } else if (a == "--db-connections" && number(v, 1, 1000, &n)) {
      o->dbConnections = int(n);
    } else if (a == "--header-timeout" && number(v, 1, 3600, &n)) {
      o->headerTimeoutMs = int(n * 1000);
    } else if (a == "--body-timeout" && number(v, 1, 3600, &n)) {
      o->bodyTimeoutMs = int(n * 1000);
    } else if (a == "--idle-timeout" && number(v, 1, 86400, &n)) {
      o->idleTimeoutMs = int(n * 1000);
    } else if (a == "--verify-workers" && number(v, 0, 256, &n)) {
      o->verifyWorkers = int(n);
    } else if (a == "--verifier" && !v.empty()) {
      // BUILD=FILE when what comes before the first '=' can be a build id; a path otherwise.
      const size_t eq = v.find('=');
      const std::string build = eq == std::string::npos ? "" : v.substr(0, eq);
      if (!build.empty() && IsBuildId(build)) {
        if (eq + 1 >= v.size()) {
          *error = "--verifier " + v + ": no executable after the '='";
          return false;
        }
        o->verifiers.emplace_back(build, v.substr(eq + 1));
      } else {
        o->verifier = v;
      }
    } else if (a == "--verifier-dir" && !v.empty()) {
      o->verifierDir = v;
    } else if (a == "--verify-claim-timeout" && number(v, 1, 86400, &n)) {
      o->verifyClaimTimeoutMs = int(n * 1000);
    } else {
      *error = "unknown or bad setting: " + a + " " + v + " (see --help)";
      return false;
    }
  }
  return true;
}

void StopServer() {
  std::lock_guard<std::mutex> lock(gServerMutex);
  gStopRequested = true;
  if (gServer) gServer->Stop();
}

namespace {

// Everything a request may touch, alive from before listening until every handler is done.
struct App {
  const ServerOptions& o;
  std::shared_ptr<sdk::backend::DbPool> pool, readPool;
  std::unique_ptr<sdk::backend::Services> services;
  LoginLimiter limiter;
  Metrics metrics;
  PictureCache pictures{64u << 20};
  BoardCache boards{std::chrono::milliseconds(2000)};
  http::HttpServer* http = nullptr;
  std::unique_ptr<VerifyWorkers> verifyWorkers;  // stopped before the services they post to

  explicit App(const ServerOptions& opts)
      : o(opts), limiter(opts.loginsPerMinute, opts.accountLoginsPerMinute) {}

  Reply Route(Request& req) {
    const std::string& p = req.path;
    if (p == "/") return req.method == "GET" ? Page() : WrongMethod("GET");
    if (p.rfind("/web/", 0) == 0) return req.method == "GET" ? PageFile(p) : WrongMethod("GET");
    if (p == "/healthz") return req.method == "GET" ? Health() : WrongMethod("GET");
    if (p == "/metrics") return req.method == "GET" ? MetricsPage() : WrongMethod("GET");
    if (p.rfind("/v1/picture/", 0) == 0) return req.method == "GET" ? Picture(req) : WrongMethod("GET");
    if (p == "/v1/games") return req.method == "GET" ? Games() : WrongMethod("GET");
    if (p.rfind("/v1/game/", 0) == 0) return req.method == "GET" ? GameRecord(p) : WrongMethod("GET");
    if (p.rfind("/v1/", 0) == 0 && IsCallName(p.substr(4))) {
      return req.method == "POST" ? Call(req, p.substr(4)) : WrongMethod("POST");
    }
    return ErrorReply(404, "NotFound", "No such address");
  }

  // The page's own files: the game's typeface and the three medals, built into the server.
  Reply PageFile(const std::string& p) {
    Reply r;
    if (p == "/web/comfortaa-bold.ttf" && !web::FontTtf().empty()) {
      r.contentType = "font/ttf";
      r.body = std::string(web::FontTtf());
    } else if (p.size() == 16 && p.rfind("/web/medal-", 0) == 0 && p[11] >= '1' && p[11] <= '3' &&
               p.compare(12, 4, ".svg") == 0) {
      r.contentType = "image/svg+xml";
      r.body = MedalSvg(p[11] - '0');
      r.Set("Content-Security-Policy", "default-src 'none'");
    } else {
      return ErrorReply(404, "NotFound", "No such address");
    }
    r.Set("Cache-Control", "public, max-age=86400");
    return r;
  }

  Reply Page() {
    const std::string key = "page";
    Reply r;
    r.contentType = "text/html; charset=utf-8";
    r.Set("Cache-Control", "no-cache");
    r.Set("Content-Security-Policy", PagePolicy());
    r.Set("X-Frame-Options", "DENY");
    r.Set("Referrer-Policy", "no-referrer");
    // The games section shows the verification queue's counts: they are part of what the kept
    // page was made from.
    const auto queue = QueueCounts();
    auto withQueue = [&](std::optional<BoardCheck> c) {
      if (c) c->fingerprint += queue ? " q" + std::to_string(queue->waiting) + "/" + std::to_string(queue->replaying) : " q?";
      return c;
    };
    auto before = withQueue(CheckBoard(kPageStatistic, 100, ""));
    if (auto hit = boards.Get(key); hit && before && hit->fingerprint == before->fingerprint) {
      metrics.CacheAnswer("page", true);
      r.body = hit->body;
      return r;
    }
    metrics.CacheAnswer("page", false);
    uint64_t generation = boards.Generation();
    std::vector<sdk::backend::Services::WebRow> rows;
    bool unavailable = false;
    int retry = 5;
    try {
      rows = services->TopRows(kPageStatistic, 100);
    } catch (const sdk::backend::DbUnavailable& e) {
      unavailable = true;
      retry = e.retryAfterSeconds;
    } catch (const std::exception& e) {
      eng::log::Error("dorv-backend: the leaderboard page: ", e.what());
      unavailable = true;
    }
    if (!unavailable) {
      try {
        SetPageGames(GamesSection(TopGames(), queue.value_or(sdk::backend::VerifyQueueCounts{})));
      } catch (const std::exception& e) {
        eng::log::Warn("dorv-backend: the page's verified games: ", e.what());
      }
    }
    r.body = LeaderboardPage(rows, unavailable);
    if (unavailable) {
      r.status = 503;
      r.Set("Retry-After", std::to_string(retry));
      metrics.DbError("unavailable");
      return r;
    }
    auto after = before ? withQueue(CheckBoard(kPageStatistic, 100, "")) : std::nullopt;
    if (after && after->fingerprint == before->fingerprint) {
      boards.Put(key, BoardCache::Page{r.body, after->fingerprint, generation, BoardCache::Clock::now()});
    }
    return r;
  }

  // The rows a top page is made of, in one short text: how many, and the sum and the lowest of
  // their sort keys, read from the statistic's rank index alone. Sort keys are unique per post,
  // so the same fingerprint means the same players with the same values in the same order. With
  // a session ticket, also whether the ticket is valid now (one round trip for both). Nothing
  // when the database does not answer.
  struct BoardCheck {
    bool ticketValid = false;
    std::string fingerprint;
  };
  std::optional<BoardCheck> CheckBoard(const std::string& statistic, int64_t rows, const std::string& ticket) {
    try {
      // Where the pages are read: the replica when there is one (a fingerprint from the primary
      // could be newer than a page read on the replica, and keep it stale).
      auto db = (readPool ? readPool : pool)->Take();
      auto r = db->Query(
          "SELECT (SELECT expires_at FROM sessions WHERE ticket_hash = $1), COUNT(*), SUM(k % 1000000007), MIN(k) "
          "FROM (SELECT sort_key AS k FROM statistics WHERE name = $2 ORDER BY sort_key DESC LIMIT $3) t",
          {ticket.empty() ? std::string() : sdk::backend::Sha256Hex(ticket), statistic, rows});
      if (r.empty() || r[0].size() < 4) return std::nullopt;
      BoardCheck c;
      c.ticketValid = !ticket.empty() && !std::holds_alternative<std::nullptr_t>(r[0][0]) &&
                      sdk::backend::AsInt(r[0][0]) > int64_t(std::time(nullptr));
      c.fingerprint = sdk::backend::AsText(r[0][1]) + " " + sdk::backend::AsText(r[0][2]) + " " +
                      sdk::backend::AsText(r[0][3]);
      return c;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }

  Reply Health() {
    bool ok = DatabaseAnswers(*services);
    Reply r;
    r.status = ok ? 200 : 503;
    r.contentType = "text/plain; charset=utf-8";
    r.body = ok ? "ok\n" : "the database does not answer\n";
    r.Set("Cache-Control", "no-store");
    if (!ok) r.Set("Retry-After", "5");
    return r;
  }

  // The verification queue of the database (every server's posts); nothing when it does not answer.
  std::optional<sdk::backend::VerifyQueueCounts> QueueCounts() {
    try {
      auto db = pool->Take();
      const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
      return sdk::backend::CountVerifyQueue(*db, now, o.verifyClaimTimeoutMs);
    } catch (const sdk::backend::DbUnavailable&) {
      return std::nullopt;  // the pool has logged the outage
    } catch (const std::exception& e) {
      eng::log::Warn("dorv-backend: the verification queue's counts: ", e.what());
      return std::nullopt;
    }
  }

  std::vector<sdk::backend::VerifiedGame> TopGames() {
    auto db = pool->Take();
    return sdk::backend::TopVerifiedGames(*db, kPageStatistic, 10);
  }

  Reply Games() {
    try {
      Reply r = JsonReply(200, GamesJson(TopGames()));
      r.Set("Cache-Control", "no-cache");
      return r;
    } catch (const sdk::backend::DbUnavailable&) {
      metrics.DbError("unavailable");
      return ErrorReply(503, "ServiceUnavailable", "The service's database is unavailable; try again shortly");
    }
  }

  Reply GameRecord(const std::string& path) {
    auto id = ParseGamePath(path);
    if (!id) return ErrorReply(404, "NotFound", "No such address");
    std::optional<std::string> bytes;
    try {
      auto db = pool->Take();
      bytes = sdk::backend::AcceptedRecord(*db, *id);
    } catch (const sdk::backend::DbUnavailable&) {
      metrics.DbError("unavailable");
      return ErrorReply(503, "ServiceUnavailable", "The service's database is unavailable; try again shortly");
    }
    if (!bytes) return ErrorReply(404, "GameNotFound", "No verified game with this id");
    Reply r;
    r.contentType = "application/octet-stream";
    r.body = std::move(*bytes);
    r.Set("Content-Disposition", "attachment; filename=\"dorv-lane-game-" + std::to_string(*id) + ".dlr\"");
    r.Set("Cache-Control", "public, max-age=86400");  // an accepted record never changes
    return r;
  }

  Reply MetricsPage() {
    Metrics::Now now;
    now.openConnections = http->openConnections();
    now.queuedRequests = http->queuedRequests();
    now.busyHandlers = http->busyHandlers();
    now.handlerThreads = o.threads;
    now.queueLimit = o.queueLimit;
    Reply r;
    r.contentType = "text/plain; version=0.0.4; charset=utf-8";
    r.body = metrics.Text(now);
    if (auto queue = QueueCounts()) r.body += QueueMetricsText(*queue);
    if (verifyWorkers) r.body += verifyWorkers->MetricsText();
    r.Set("Cache-Control", "no-store");
    return r;
  }

  Reply Picture(Request& req) {
    std::string id;
    int w = 0, h = 0;
    if (!ParsePicturePath(req.path, &id, &w, &h)) return ErrorReply(404, "NotFound", "No such address");
    if (w < 1 || h < 1 || w > 1024 || h > 1024) return ErrorReply(400, "InvalidParams", "Picture sizes are 1 to 1024");
    std::string key = id + "_" + std::to_string(w) + "x" + std::to_string(h);
    std::string etag = "\"" + key + "\"";
    Reply r;
    r.contentType = "image/png";
    r.Set("Cache-Control", "public, max-age=3600");
    r.Set("ETag", etag);
    if (req.Header("If-None-Match") == etag) {
      r.status = 304;
      return r;
    }
    auto png = pictures.Get(key);
    metrics.CacheAnswer("picture", png != nullptr);
    if (!png) {
      std::optional<std::string> made;
      try {
        made = services->PicturePng(id, w, h);
      } catch (const sdk::backend::DbUnavailable& e) {
        metrics.DbError("unavailable");
        Reply u = ErrorReply(503, "ServiceUnavailable", "The service's database is unavailable; try again shortly");
        u.Set("Retry-After", std::to_string(e.retryAfterSeconds));
        return u;
      }
      if (!made) return ErrorReply(404, "UnknownUser", "No such user");
      metrics.PictureDrawn();
      png = std::make_shared<const std::string>(std::move(*made));
      pictures.Put(key, png);
    }
    r.body = *png;
    return r;
  }

  Reply Call(Request& req, const std::string& call) {
    json body = req.body.empty() ? json::object() : json::parse(req.body, nullptr, false);
    if (body.is_discarded()) return ErrorReply(400, "InvalidJson", "The request body is not valid JSON");
    if (LoginLimiter::Counts(call)) {
      std::string account;
      if (body.is_object()) {
        auto it = body.find("UserId");
        if (it != body.end() && it->is_string()) account = it->get<std::string>().substr(0, 64);
      }
      std::string over = limiter.Allow(call, ClientAddress(req, o.trustProxy), account);
      if (!over.empty()) {
        metrics.LoginRefused(over);
        Reply r = ErrorReply(429, "TooManyRequests",
                             over == "address" ? "Too many login attempts from this address; try again in a minute"
                                               : "Too many login attempts for this account; try again in a minute");
        r.Set("Retry-After", "60");
        return r;
      }
    }
    std::string credential;
    std::string auth = req.Header("Authorization");
    if (auth.rfind("Bearer ", 0) == 0) {
      credential = auth.substr(7);
    } else if (!auth.empty()) {
      return ErrorReply(401, "NotAuthenticated", "The Authorization header must be 'Bearer <credential>'");
    }

    // The top pages: the same answer for every caller, served again while their rows are the same.
    std::string boardKey;
    int64_t boardRows = 0;
    std::optional<BoardCheck> before;
    uint64_t generation = 0;
    if (call == "GetLeaderboard" && body.is_object() && !credential.empty()) {
      boardKey = BoardKey(body, &boardRows);
      if (!boardKey.empty()) {
        std::string statistic = body["StatisticName"].get<std::string>();
        before = CheckBoard(statistic, boardRows, credential);
        auto hit = boards.Get(boardKey);
        bool served = hit && before && before->ticketValid && hit->fingerprint == before->fingerprint;
        metrics.CacheAnswer("board", served);
        if (served) {
          Reply r;
          r.body = std::move(hit->body);
          r.Set("Cache-Control", "no-store");
          r.Set("Server-Timing", Timing(req, sdk::backend::ThreadDbTimes()) + ", cache;desc=hit");
          return r;
        }
        generation = boards.Generation();
      }
    }

    sdk::backend::ThreadDbTimes() = {};
    Response res = services->Handle(call, body, credential);
    const sdk::backend::DbTimes& times = sdk::backend::ThreadDbTimes();
    metrics.DbPoolWait(times.poolWaitMs / 1000);
    metrics.HandlerQueueWait(req.queueWaitMs / 1000);
    std::string timing = Timing(req, times);
    if (res.status == 200) Changed(call, body, res, ClientAddress(req, o.trustProxy));
    Reply r = JsonReply(res.status, res.body);
    r.Set("Server-Timing", timing);
    if (int retry = DbUnavailableRetryAfter(res)) {
      metrics.DbError("unavailable");
      r.Set("Retry-After", std::to_string(retry));
    } else if (res.status == 503) {
      r.Set("Retry-After", "1");
    } else if (res.status == 500) {
      metrics.DbError("failed");
    }
    if (before && res.status == 200) {
      // Kept only when the rows did not change while the answer was made.
      auto after = CheckBoard(body["StatisticName"].get<std::string>(), boardRows, "");
      if (after && after->fingerprint == before->fingerprint) {
        boards.Put(boardKey, BoardCache::Page{r.body, after->fingerprint, generation, BoardCache::Clock::now()});
      }
    }
    return r;
  }

  // How long the call took inside the server (waits for a database connection included), so a
  // load run can tell the server's time from the time spent in the network and the scheduler.
  static std::string Timing(const Request& req, const sdk::backend::DbTimes& times) {
    char timing[160];
    std::snprintf(timing, sizeof timing, "app;dur=%.3f, pool;dur=%.3f, writer;dur=%.3f, commit;dur=%.3f",
                  std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - req.received).count(),
                  times.poolWaitMs, times.writerWaitMs, times.commitMs);
    return timing;
  }

  // "statistic start count" for a GetLeaderboard body the cache may answer, with the rows its
  // fingerprint covers (those above the page too, which would shift it); "" otherwise (the
  // services then check the body and answer the error).
  static std::string BoardKey(const json& body, int64_t* rows) {
    auto stat = body.find("StatisticName");
    if (stat == body.end() || !stat->is_string()) return "";
    int64_t count = 10, start = 0;
    auto c = body.find("MaxResultsCount"), s = body.find("StartPosition");
    if (c != body.end()) {
      if (!c->is_number_integer()) return "";
      count = c->get<int64_t>();
    }
    if (s != body.end()) {
      if (!s->is_number_integer()) return "";
      start = s->get<int64_t>();
    }
    if (count < 1 || count > sdk::backend::Services::kMaxPageSize || start < 0 || start > 100) return "";
    *rows = start + count;
    const std::string& name = stat->get_ref<const std::string&>();
    if (name.empty() || name.size() > 64 || name.find(' ') != std::string::npos) return "";
    return name + " " + std::to_string(start) + " " + std::to_string(count);
  }

  // What a successful call changed, for the caches and the login limit.
  void Changed(const std::string& call, const json& body, const Response& res, const std::string& address) {
    if (call == "UpdateUserTitleDisplayName") {
      boards.InvalidateAll();
    } else if (call == "SocialCreateAccount") {
      limiter.Created(address, res.body.value("UserId", ""));
    }
  }

  void Answered(const http::Answered& a) {
    metrics.Request(Label(a.request->path), a.status, a.totalMs / 1000);
    if (o.accessLog) AccessLog(a, o.trustProxy);
  }
};

}  // namespace

int RunServer(const ServerOptions& o, std::function<void(int port)> ready) {
  PortShare share;
  App app(o);
  http::HttpOptions h;
  h.host = o.host;
  h.port = o.port;
  h.reusePort = o.reusePort;
  h.ioThreads = o.ioThreads;
  h.handlerThreads = o.threads;
  h.queueLimit = o.queueLimit;
  h.maxBodyBytes = o.maxBodyBytes;
  h.headerTimeout = std::chrono::milliseconds(o.headerTimeoutMs);
  h.bodyTimeout = std::chrono::milliseconds(o.bodyTimeoutMs);
  h.idleTimeout = std::chrono::milliseconds(o.idleTimeoutMs);
  http::HttpServer server(
      h, [&app](Request& req) { return app.Route(req); }, [&app](const http::Answered& a) { app.Answered(a); });
  app.http = &server;
  std::string error;
  bool refused = false;
  // Sharing the address: joined (or refused) once bound, before the kernel can hand this
  // process a connection.
  auto join = [&](int port, std::string* why) {
    if (!o.reusePort) return true;
    refused = !share.Join(o.host, port, sdk::backend::Sha256Hex(StoreIdentity(o.db)), DescribeStore(o.db), why);
    return !refused;
  };
  if (!server.Listen(&error, join)) {
    eng::log::Error("dorv-backend: ", error);
    return refused ? 2 : 1;
  }
  int port = server.port();
  sdk::backend::ServicesConfig cfg;
  if (!o.titleId.empty()) cfg.titleId = o.titleId;
  cfg.batchPosts = true;
  std::string publicUrl = o.publicUrl.empty() ? "http://" + o.host + ":" + std::to_string(port) : o.publicUrl;
  while (!publicUrl.empty() && publicUrl.back() == '/') publicUrl.pop_back();
  cfg.pictureUrlBase = publicUrl + "/v1/picture/";
  cfg.remoteConfigFile = o.remoteConfig;
  cfg.acceptUnverified = o.acceptUnverified;
  try {
    std::string spec = o.db;
    app.pool = std::make_shared<sdk::backend::DbPool>([spec] { return OpenStore(spec); }, size_t(o.dbConnections));
    if (!o.dbRead.empty()) {
      std::string read = o.dbRead;
      app.readPool = std::make_shared<sdk::backend::DbPool>([read] { return OpenStore(read, "dorv-backend read"); },
                                                        size_t(o.dbConnections), "read replica");
    }
    app.services = std::make_unique<sdk::backend::Services>(cfg, app.pool, app.readPool);
    if (o.verifyWorkers > 0) {
      VerifyWorkersOptions vo;
      vo.threads = o.verifyWorkers;
      vo.claimTimeoutMs = o.verifyClaimTimeoutMs;
      vo.bindToPlayer = !o.unboundRecords;
      vo.verifier = o.verifier;
      if (vo.verifier.empty()) {
        std::error_code ec;
        auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (!ec) vo.verifier = (self.parent_path() / "dorv-lane").string();
      }
      if (o.verifier.empty() && ::access(vo.verifier.c_str(), X_OK) != 0) {
        eng::log::Warn("dorv-backend: no game executable at '", vo.verifier, "' to verify the score posts of build ",
                       record::BuildId(), ": they stay verifying until a process with one takes them (--verifier)");
        vo.verifier.clear();
      }
      // The builds the operator lists: each executable is asked whether it is that build's
      // verifier, so a wrong list stops the start instead of refusing genuine games.
      std::vector<std::pair<std::string, std::string>> listed = o.verifiers;
      if (!o.verifierDir.empty()) {
        std::string error;
        for (auto& [build, exe] : VerifiersInFolder(o.verifierDir, &error)) listed.emplace_back(build, exe);
        if (!error.empty()) {
          eng::log::Error("dorv-backend: --verifier-dir: ", error);
          return 2;
        }
      }
      if (!o.verifier.empty()) listed.emplace_back(record::BuildId(), o.verifier);
      for (auto& [build, exe] : listed) {
        if (std::string why = CheckVerifier(vo, exe, build); !why.empty()) {
          eng::log::Error("dorv-backend: --verifier: ", why);
          return 2;
        }
        if (build == record::BuildId()) vo.verifier = exe;
        vo.verifiers[build] = exe;
      }
      if (!vo.verifier.empty()) vo.verifiers[record::BuildId()] = vo.verifier;
      if (vo.verifiers.empty()) {
        eng::log::Warn("dorv-backend: no verifier: score posts with a record stay verifying here");
      } else {
        app.verifyWorkers = std::make_unique<VerifyWorkers>(vo, app.pool, *app.services);
        std::string builds;
        for (auto& [build, exe] : vo.verifiers) builds += (builds.empty() ? "" : ", ") + build + " (" + exe + ")";
        eng::log::Info("dorv-backend: ", vo.threads, " verification workers replay the records of builds ", builds);
      }
    }
  } catch (const std::exception& e) {
    eng::log::Error("dorv-backend: cannot use the database (", DescribeStore(o.db), "): ", e.what());
    return 1;
  }
  {
    std::lock_guard<std::mutex> lock(gServerMutex);
    gServer = &server;
    if (gStopRequested) server.Stop();
  }
  eng::log::Info("dorv-backend: listening on http://", o.host, ":", port, " with ", DescribeStore(o.db),
                 o.reusePort ? " (address shared)" : "");
  if (ready) ready(port);
  server.Run();
  {
    std::lock_guard<std::mutex> lock(gServerMutex);
    gServer = nullptr;
  }
  eng::log::Info("dorv-backend: stopped");
  return 0;
}

}  // namespace server
