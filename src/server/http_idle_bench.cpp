// dorv-backend-idle-bench: what many open idle or slow connections cost a new player. Opens
// --idle connections that send nothing and --slow ones that send a request header one line a
// second, then makes --calls new calls one after another (a new connection each, as a new player
// would) and prints their latency, beside the same calls made before the connections were open.
//   dorv-backend-idle-bench --port PORT [--idle 10000] [--slow 0] [--calls 200]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int Connect(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return -1;
  }
  int yes = 1;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  return s;
}

// One new call: connect, POST, read the whole answer. Milliseconds, or -1 when it failed.
double NewCall(int port) {
  auto t0 = Clock::now();
  int s = Connect(port);
  if (s < 0) return -1;
  timeval tv{30, 0};
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  const char* req =
      "POST /v1/GetRemoteConfig HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
      "Content-Length: 2\r\nConnection: close\r\n\r\n{}";
  if (::send(s, req, std::strlen(req), MSG_NOSIGNAL) < 0) {
    ::close(s);
    return -1;
  }
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::recv(s, buf, sizeof buf, 0)) > 0;) got.append(buf, size_t(n));
  ::close(s);
  if (got.rfind("HTTP/1.1 ", 0) != 0) return -1;
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void Report(const char* what, int port, int calls) {
  std::vector<double> ms;
  int failed = 0;
  for (int i = 0; i < calls; ++i) {
    double m = NewCall(port);
    if (m < 0) {
      ++failed;
    } else {
      ms.push_back(m);
    }
  }
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) { return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, size_t(double(ms.size()) * q))]; };
  std::printf("%-44s %4d calls  %3d failed  p50 %7.2f ms  p99 %7.2f ms  max %7.2f ms\n", what, calls, failed, at(0.5),
              at(0.99), ms.empty() ? 0.0 : ms.back());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0, idle = 10000, slow = 0, calls = 200;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    int v = std::atoi(argv[i + 1]);
    if (a == "--port") port = v;
    else if (a == "--idle") idle = v;
    else if (a == "--slow") slow = v;
    else if (a == "--calls") calls = v;
    else {
      std::fprintf(stderr, "unknown setting %s\n", a.c_str());
      return 2;
    }
  }
  if (port <= 0) {
    std::fprintf(stderr, "--port PORT is needed\n");
    return 2;
  }
  rlimit fds{};
  ::getrlimit(RLIMIT_NOFILE, &fds);
  fds.rlim_cur = fds.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &fds);
  if (rlim_t(idle + slow + 64) > fds.rlim_cur) {
    std::fprintf(stderr, "this process may open only %llu files: fewer connections, please\n",
                 (unsigned long long)fds.rlim_cur);
    return 2;
  }
  Report("new calls, nothing else open", port, calls);
  std::vector<int> idleFds, slowFds;
  for (int i = 0; i < idle; ++i) {
    int s = Connect(port);
    if (s >= 0) idleFds.push_back(s);
  }
  for (int i = 0; i < slow; ++i) {
    int s = Connect(port);
    if (s >= 0) slowFds.push_back(s);
  }
  std::printf("open: %zu idle, %zu slow connections\n", idleFds.size(), slowFds.size());
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    // Each slow connection sends its request line, then a header line a second, never the end.
    int line = 0;
    while (!done) {
      std::string text = line == 0 ? "POST /v1/GetRemoteConfig HTTP/1.1\r\n" : "X-Slow-" + std::to_string(line) + ": 1\r\n";
      for (int s : slowFds) ::send(s, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      ++line;
      for (int i = 0; i < 10 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  char what[96];
  std::snprintf(what, sizeof what, "new calls, %zu idle + %zu slow open", idleFds.size(), slowFds.size());
  Report(what, port, calls);
  done = true;
  trickle.join();
  for (int s : idleFds) ::close(s);
  for (int s : slowFds) ::close(s);
  return 0;
}
