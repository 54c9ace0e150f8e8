// The HTTP side of dorv-backend: routes, limits, the picture address and the leaderboard page.
#include "server/server.h"

#include <httplib.h>

#include <sys/socket.h>

#include <chrono>
#include <thread>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <regex>
#include <unordered_map>

#include "engine/base/log.h"
#include "backend/services.h"
#include "backend/pg_db.h"

namespace server {

using nlohmann::json;
using sdk::backend::Response;

namespace {

std::mutex gServerMutex;
httplib::Server* gServer = nullptr;
bool gStopRequested = false;  // under gServerMutex
bool gServerDone = false;     // under gServerMutex: RunServer has returned (or never will serve)

// Login attempts per address in the last minute.
class LoginLimiter {
 public:
  explicit LoginLimiter(int perMinute) : perMinute_(perMinute) {}
  bool Allow(const std::string& address) {
    if (perMinute_ <= 0) return true;
    auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    if (++calls_ % 1024 == 0) {  // forget quiet addresses now and then
      for (auto it = seen_.begin(); it != seen_.end();) {
        if (it->second.empty() || now - it->second.back() > std::chrono::minutes(1)) {
          it = seen_.erase(it);
        } else {
          ++it;
        }
      }
    }
    auto& q = seen_[address];
    while (!q.empty() && now - q.front() > std::chrono::minutes(1)) q.pop_front();
    if (int(q.size()) >= perMinute_) return false;
    q.push_back(now);
    return true;
  }

 private:
  int perMinute_;
  std::mutex mutex_;
  uint64_t calls_ = 0;
  std::unordered_map<std::string, std::deque<std::chrono::steady_clock::time_point>> seen_;
};

void SendJson(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

void SendError(httplib::Response& res, int status, const std::string& code, const std::string& message) {
  SendJson(res, status, sdk::backend::ErrorResponse(status, code, message).body);
}

std::string Html(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Thousands(int64_t v) {
  std::string digits = std::to_string(v < 0 ? -v : v), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return v < 0 ? "-" + out : out;
}

std::string LeaderboardPage(sdk::backend::Services& services) {
  auto rows = services.TopRows("cube-highscore", 100);
  std::string html =
      "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<meta http-equiv=\"refresh\" content=\"30\">"
      "<title>Dorv Lane - leaderboard</title><style>"
      "body{margin:0;font-family:'DejaVu Sans',Helvetica,Arial,sans-serif;background:#1d2b53;color:#fff}"
      "h1{font-size:1.4em;text-align:center;margin:16px 8px}"
      "table{width:100%;max-width:560px;margin:0 auto;border-collapse:collapse}"
      "td{padding:8px 6px;border-bottom:1px solid #33457a;font-size:1.05em}"
      "td.rank{width:2.5em;text-align:center;font-weight:bold}"
      "td.pic{width:48px}td.pic img{width:44px;height:44px;border-radius:50%;display:block}"
      "td.name{overflow-wrap:anywhere}td.score{text-align:right;font-weight:bold;color:#ffd166}"
      "tr.top1 td.rank{color:#ffd700}tr.top2 td.rank{color:#c0c0c0}tr.top3 td.rank{color:#cd7f32}"
      "p.empty{text-align:center;opacity:.8}</style></head><body>"
      "<h1>Dorv Lane &middot; Leaderboard</h1>";
  if (rows.empty()) {
    html += "<p class=\"empty\">No scores yet.</p>";
  } else {
    html += "<table id=\"board\"><tbody>";
    for (auto& r : rows) {
      int rank = r.position + 1;
      std::string name = r.name.empty() ? "Player" : r.name;
      html += "<tr class=\"row" + std::string(rank <= 3 ? " top" + std::to_string(rank) : "") + "\">";
      html += "<td class=\"rank\">" + std::to_string(rank) + "</td>";
      html += "<td class=\"pic\"><img alt=\"\" src=\"/v1/picture/" + Html(r.socialId) + ".png\"></td>";
      html += "<td class=\"name\">" + Html(name) + "</td>";
      html += "<td class=\"score\" data-value=\"" + std::to_string(r.value) + "\">" + Thousands(r.value) + "</td></tr>";
    }
    html += "</tbody></table>";
  }
  html += "</body></html>";
  return html;
}

bool IsLoginCall(const std::string& call) {
  return call == "SocialLogin" || call == "SocialCreateAccount" || call == "LoginWithFacebook";
}

}  // namespace

const char* ServerUsage() {
  return "dorv-backend: the Dorv Lane services (social network, game backend, remote configuration) over HTTP\n"
         "  --listen HOST:PORT     address to listen on (default 127.0.0.1:8080; port 0: any free port)\n"
         "  --db STORE             sqlite:FILE (default sqlite:dorv-backend.db) or postgresql://USER@HOST:PORT/DB\n"
         "  --db-read STORE        a streaming replica of --db (postgresql://...) for leaderboard pages, the web\n"
         "                         page and pictures; the rest goes to --db\n"
         "  --public-url URL       how players reach this server, for picture addresses (default http://HOST:PORT)\n"
         "  --remote-config FILE   remote configuration values to serve (the game's remote_config.json format;\n"
         "                         read at every request, so edits are served at once)\n"
         "  --title-id ID          the title id the backend knows (default the game's)\n"
         "  --max-body BYTES       largest request body accepted (default 16384)\n"
         "  --login-limit N        login and account attempts per address per minute (default 30; 0: no limit)\n"
         "  --threads N            HTTP worker threads (default 256)\n"
         "  --db-connections N     database connections (default 16)\n";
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
    } else if (a == "--threads" && number(v, 1, 4096, &n)) {
      o->threads = int(n);
    } else if (a == "--db-connections" && number(v, 1, 1000, &n)) {
      o->dbConnections = int(n);
    } else {
      *error = "unknown or bad setting: " + a + " " + v + " (see --help)";
      return false;
    }
  }
  return true;
}

void StopServer() {
  // The web library's stop does nothing until its accept loop has started, and a stop can come
  // at any moment (a signal right after the "listening" line): ask again until the loop is over.
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(gServerMutex);
      gStopRequested = true;
      if (gServerDone) return;
      if (gServer) gServer->stop();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int RunServer(const ServerOptions& o, std::function<void(int port)> ready) {
  httplib::Server svr;
  // Before binding: the listening socket's options pass to every connection it accepts.
  svr.set_tcp_nodelay(true);  // answers go out at once, not after a delayed acknowledgement
  // Several processes may listen on one address (the kernel shares the connections out).
  int listenFd = -1;
  svr.set_socket_options([&listenFd](int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    setsockopt(sock, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
    listenFd = sock;
  });
  int port = o.port;
  if (port == 0) {
    port = svr.bind_to_any_port(o.host.c_str());
  } else if (!svr.bind_to_port(o.host.c_str(), port)) {
    port = -1;
  }
  if (port <= 0) {
    eng::log::Error("dorv-backend: cannot listen on ", o.host, ":", o.port);
    return 1;
  }
  // The library listens with a backlog of 5; hundreds of players connecting at once need more.
  if (listenFd >= 0) ::listen(listenFd, 1024);
  sdk::backend::ServicesConfig cfg;
  if (!o.titleId.empty()) cfg.titleId = o.titleId;
  cfg.batchPosts = true;
  std::string publicUrl = o.publicUrl.empty() ? "http://" + o.host + ":" + std::to_string(port) : o.publicUrl;
  while (!publicUrl.empty() && publicUrl.back() == '/') publicUrl.pop_back();
  cfg.pictureUrlBase = publicUrl + "/v1/picture/";
  cfg.remoteConfigFile = o.remoteConfig;
  std::unique_ptr<sdk::backend::Services> services;
  try {
    std::string spec = o.db;
    auto pool = std::make_shared<sdk::backend::DbPool>([spec] { return OpenStore(spec); },
                                                       size_t(o.dbConnections));
    std::shared_ptr<sdk::backend::DbPool> readPool;
    if (!o.dbRead.empty()) {
      std::string read = o.dbRead;
      readPool = std::make_shared<sdk::backend::DbPool>([read] { return OpenStore(read, "dorv-backend read"); },
                                                        size_t(o.dbConnections), "read replica");
    }
    services = std::make_unique<sdk::backend::Services>(cfg, pool, readPool);
  } catch (const std::exception& e) {
    eng::log::Error("dorv-backend: cannot use the database (", DescribeStore(o.db), "): ", e.what());
    return 1;
  }
  LoginLimiter limiter(o.loginsPerMinute);

  int threads = o.threads;
  svr.new_task_queue = [threads] { return new httplib::ThreadPool(size_t(threads)); };
  svr.set_payload_max_length(o.maxBodyBytes);
  svr.set_keep_alive_max_count(100000);
  svr.set_keep_alive_timeout(3);  // a stop waits this long for idle kept-alive connections
  svr.set_read_timeout(10, 0);
  svr.set_write_timeout(10, 0);
  svr.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    if (res.status == 413) {
      SendError(res, 413, "RequestTooLarge", "The request body is too large");
    } else if (res.status == 404) {
      SendError(res, 404, "NotFound", "No such address");
    } else {
      SendError(res, res.status, "BadRequest", "The request could not be read");
    }
    return httplib::Server::HandlerResponse::Handled;
  }));
  svr.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    SendError(res, 500, "InternalError", "The service could not complete the call");
  });

  size_t maxBody = o.maxBodyBytes;
  svr.Post(R"(/v1/([A-Za-z]{1,64}))", [&](const httplib::Request& req, httplib::Response& res) {
    auto received = std::chrono::steady_clock::now();
    std::string call = req.matches[1];
    // A body sent without a length (chunked) is not held to the limit by the library.
    if (req.body.size() > maxBody) {
      SendError(res, 413, "RequestTooLarge", "The request body is too large");
      return;
    }
    if (IsLoginCall(call) && !limiter.Allow(req.remote_addr)) {
      res.set_header("Retry-After", "60");
      SendError(res, 429, "TooManyRequests", "Too many login attempts from this address; try again in a minute");
      return;
    }
    json body = req.body.empty() ? json::object() : json::parse(req.body, nullptr, false);
    if (body.is_discarded()) {
      SendError(res, 400, "InvalidJson", "The request body is not valid JSON");
      return;
    }
    std::string credential;
    std::string auth = req.get_header_value("Authorization");
    if (auth.rfind("Bearer ", 0) == 0) {
      credential = auth.substr(7);
    } else if (!auth.empty()) {
      SendError(res, 401, "NotAuthenticated", "The Authorization header must be 'Bearer <credential>'");
      return;
    }
    sdk::backend::ThreadDbTimes() = {};
    Response r = services->Handle(call, body, credential);
    const sdk::backend::DbTimes& times = sdk::backend::ThreadDbTimes();
    // How long the call took inside the server (waits for a database connection included), so a
    // load run can tell the server's time from the time spent in the network and the scheduler.
    char timing[128];
    std::snprintf(timing, sizeof timing, "app;dur=%.3f, pool;dur=%.3f, writer;dur=%.3f, commit;dur=%.3f",
                  std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - received).count(),
                  times.poolWaitMs, times.writerWaitMs, times.commitMs);
    res.set_header("Server-Timing", timing);
    SendJson(res, r.status, r.body);
  });
  svr.Get(R"(/v1/picture/([0-9]{1,32})(?:_([0-9]{1,4})x([0-9]{1,4}))?\.png)",
          [&](const httplib::Request& req, httplib::Response& res) {
            int w = 140, h = 140;
            if (req.matches[2].matched) {
              w = std::stoi(req.matches[2]);
              h = std::stoi(req.matches[3]);
            }
            if (w < 1 || h < 1 || w > 1024 || h > 1024) {
              SendError(res, 400, "InvalidParams", "Picture sizes are 1 to 1024");
              return;
            }
            auto png = services->PicturePng(req.matches[1], w, h);
            if (!png) {
              SendError(res, 404, "UnknownUser", "No such user");
              return;
            }
            res.set_header("Cache-Control", "public, max-age=3600");
            res.set_content(*png, "image/png");
          });
  svr.Get("/", [&](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-cache");
    res.set_content(LeaderboardPage(*services), "text/html; charset=utf-8");
  });

  {
    std::lock_guard<std::mutex> lock(gServerMutex);
    gServer = &svr;
  }
  eng::log::Info("dorv-backend: listening on http://", o.host, ":", port, " with ", DescribeStore(o.db));
  if (ready) ready(port);
  bool stopped = false;
  {
    std::lock_guard<std::mutex> lock(gServerMutex);
    stopped = gStopRequested;
  }
  bool ok = stopped || svr.listen_after_bind();
  {
    std::lock_guard<std::mutex> lock(gServerMutex);
    gServer = nullptr;
    gServerDone = true;
  }
  eng::log::Info("dorv-backend: stopped");
  return ok ? 0 : 1;
}

}  // namespace server
