// dorv-http-bare: the HTTP layer of dorv-backend with nothing behind it, for load runs to print
// beside the real server's figures: the same event-driven server, handler pool and settings, and
// a fixed answer to every POST /v1/<call> (enough for the load client to log in and run), as
// large as the real one for the leaderboard reads (100 and 10 rows), so the comparison shows the
// server's own work rather than the bytes on the wire.
//   dorv-http-bare [--listen HOST:PORT] [--threads N] [--io-threads N] [--reuse-port]
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <string>
#include <thread>

#include "server/http/http_server.h"

int main(int argc, char** argv) {
  server::http::HttpOptions o;
  o.port = 0;
  o.handlerThreads = 32;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--reuse-port") {
      o.reusePort = true;
    } else if (i + 1 < argc && a == "--listen") {
      std::string v = argv[++i];
      o.host = v.substr(0, v.rfind(':'));
      o.port = std::stoi(v.substr(v.rfind(':') + 1));
    } else if (i + 1 < argc && a == "--threads") {
      o.handlerThreads = std::stoi(argv[++i]);
    } else if (i + 1 < argc && a == "--io-threads") {
      o.ioThreads = std::stoi(argv[++i]);
    } else {
      std::fprintf(stderr, "dorv-http-bare: unknown setting %s\n", a.c_str());
      return 2;
    }
  }
  rlimit fds{};
  if (::getrlimit(RLIMIT_NOFILE, &fds) == 0) {
    fds.rlim_cur = fds.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &fds);
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  const std::string answer =
      R"({"UserId":"1","DeviceSecret":"bare","AccessToken":"bare","SessionTicket":"bare","Leaderboard":[]})";
  auto board = [](int rows) {
    std::string b = R"({"Leaderboard":[)";
    for (int i = 0; i < rows; ++i) {
      char row[160];
      std::snprintf(row, sizeof row, R"(%s{"DisplayName":"%016d","PlayFabId":"%016X","Position":%d,"StatValue":%d})",
                    i ? "," : "", 1000000 + i, 0xABC00 + i, i, 99999999 - i * 997);
      b += row;
    }
    return b + "]}";
  };
  const std::string top = board(100), around = board(10);
  server::http::HttpServer srv(o, [&](server::http::Request& req) {
    server::http::Reply r;
    r.body = req.path == "/v1/GetLeaderboard" ? top : req.path == "/v1/GetLeaderboardAroundPlayer" ? around : answer;
    return r;
  });
  std::string error;
  if (!srv.Listen(&error)) {
    std::fprintf(stderr, "dorv-http-bare: %s\n", error.c_str());
    return 1;
  }
  std::thread([set, &srv] {
    int sig = 0;
    sigwait(&set, &sig);
    srv.Stop();
  }).detach();
  std::printf("listening %d\n", srv.port());
  std::fflush(stdout);
  srv.Run();
  return 0;
}
