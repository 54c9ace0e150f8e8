#pragma once
// An event-driven HTTP/1.1 server (Boost.Beast on Asio): a few I/O threads hold every open
// connection, however many and however slow, and a bounded pool of handler threads runs the
// requests. A connection costs a socket and a small buffer while it waits, not a thread.
//
// Each phase of a connection has its own time limit: the idle wait between kept-alive requests,
// the header (all of it, however slowly it trickles in), the body, and the answer's write. A
// connection that overruns one is closed.
//
// Bodies are limited as they arrive: a Content-Length above the limit is refused (413) before a
// byte of the body is read, a chunked body is cut off (413) as soon as its chunks pass the limit,
// and a request without a length and not chunked has an empty body (it is not waited for).
//
// When the handler pool's queue is full the request is answered at once with 503 and
// Retry-After, by the I/O thread, so an overload is told to clients instead of piling up.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace server::http {

struct Request {
  std::string method;   // "GET", "POST", ...
  std::string target;   // as sent: path and query
  std::string path;     // the target without its query
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // names as sent
  std::string remoteAddress;
  std::chrono::steady_clock::time_point received;  // when the request was complete
  double queueWaitMs = 0;                          // from complete to a handler thread taking it
  // The first header of that name (case does not matter), or "".
  std::string Header(const std::string& name) const;
};

struct Reply {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  void Set(const std::string& name, const std::string& value) { headers.emplace_back(name, value); }
};

struct HttpOptions {
  std::string host = "127.0.0.1";
  int port = 8080;                    // 0: any free port
  bool reusePort = false;             // SO_REUSEPORT: other processes may listen on the address too
  int ioThreads = 2;
  int handlerThreads = 64;
  int queueLimit = 1024;              // requests waiting for a handler thread; more get 503
  size_t maxBodyBytes = 16 * 1024;
  size_t maxHeaderBytes = 16 * 1024;
  std::chrono::milliseconds headerTimeout{10000};  // from the first byte to the end of the header
  std::chrono::milliseconds bodyTimeout{10000};
  std::chrono::milliseconds idleTimeout{60000};    // a kept-alive connection waiting for a request
  std::chrono::milliseconds writeTimeout{10000};
  std::chrono::milliseconds stopGrace{10000};      // a stop waits this long for requests in flight
  int retryAfterSeconds = 1;                        // told with a 503 for a full queue
};

// What the server tells its owner about every request it answered (also those it answered
// itself: 413, 503 for a full queue, 400 for a request it could not read).
struct Answered {
  const Request* request;  // method, path, remote address (the body may be partial)
  int status;
  size_t bytesOut;
  double totalMs;          // from the request being complete to the answer handed to the socket
};

class HttpServer {
 public:
  // Runs on a handler thread; may block (database calls). An exception becomes a 500.
  using Handler = std::function<Reply(Request&)>;
  using Observer = std::function<void(const Answered&)>;

  HttpServer(HttpOptions options, Handler handler, Observer observer = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and listens; false with the system's reason (address in use, permission) in `error`.
  // `bound` runs once the address is bound and before it listens (no connection can come to
  // this process before then), with the port; false from it (with its reason) stops there.
  bool Listen(std::string* error, const std::function<bool(int port, std::string* error)>& bound = {});
  int port() const;
  // Serves until Stop: blocks the calling thread. Returns once every connection is closed and
  // the handler threads are done.
  void Run();
  // From any thread (a signal's thread included), once or more: stops accepting, answers the
  // requests already read (with Connection: close), closes idle connections, and makes Run
  // return once they are done (or stopGrace has passed).
  void Stop();

  // Figures for the metrics page.
  int64_t openConnections() const;
  int64_t queuedRequests() const;
  int64_t busyHandlers() const;
  const HttpOptions& options() const;

  struct Impl;  // the connections reach it; nothing outside this file's .cpp does

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace server::http
