// The event-driven HTTP server: an acceptor and the connections on Asio strands, run by a few
// I/O threads; complete requests go to a bounded pool of handler threads and their answers come
// back to the connection's strand to be written.
#include "server/http/http_server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "engine/base/log.h"

namespace server::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// A header sent with an empty value gives the same result as a missing one, so a caller cannot
// tell the two apart.
std::string Request::Header(const std::string& name) const {
  for (auto& [k, v] : headers) {
    if (beast::iequals(k, name)) return v;
  }
  return {};
}

namespace {

// A fixed number of threads taking jobs from a queue of bounded length.
class HandlerPool {
 public:
  // The threads start in the constructor's body, once every member is initialised, because Work
  // uses stop_ and busy_ at once.
  HandlerPool(int threads, size_t limit) : limit_(limit) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
  }
  ~HandlerPool() { Stop(); }
  // False when the queue is full (or the pool is stopping): the job is not taken.
  bool TrySubmit(std::function<void()> job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_ || queue_.size() >= limit_) return false;
      queue_.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
  }
  // Runs what is queued, then joins the threads.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A second call, such as the destructor's after an explicit Stop, finds the threads already
      // joined and returns.
      if (stop_ && threads_.empty()) return;
      stop_ = true;
    }
    wake_.notify_all();
    // The lock is released before joining, since the workers need it to empty the queue and leave.
    for (auto& t : threads_) t.join();
    threads_.clear();
  }
  int64_t queued() {
    std::lock_guard<std::mutex> lock(mutex_);
    return int64_t(queue_.size());
  }
  int64_t busy() const { return busy_.load(); }

 private:
  void Work() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        // Woken with an empty queue means stop_ is set. While jobs remain they are taken even
        // during a stop, so accepted requests still run.
        if (queue_.empty()) return;
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      ++busy_;
      // A job must not let an exception out, as that would end the process; the one Dispatch
      // submits catches what the handler throws.
      job();
      --busy_;
    }
  }
  size_t limit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::atomic<int64_t> busy_{0};
  bool stop_ = false;
};

const char* kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

// Code and message go into the JSON unescaped, so they must hold no quotes, backslashes or control
// characters; the callers here pass fixed texts.
Reply ErrorReply(int status, const std::string& code, const std::string& message) {
  Reply r;
  r.status = status;
  r.body = "{\"code\":" + std::to_string(status) + ",\"error\":\"" + code + "\",\"ErrorMessage\":\"" + message +
           "\",\"ErrorDetails\":{}}";
  r.Set("Cache-Control", "no-store");
  return r;
}

}  // namespace

struct Session;

struct HttpServer::Impl {
  HttpOptions o;
  Handler handler;
  Observer observer;
  std::atomic<bool> stopping{false};
  std::atomic<bool> finished{false};  // the I/O threads are done: nothing more is posted
  // Raised by Accept before the session exists and lowered by SessionEnded from the session's
  // destructor, so a connection counts until its last holder lets go.
  std::atomic<int64_t> open{0};
  std::mutex sessionsMutex;
  // Weak pointers, so that being listed here does not keep a finished connection alive. Guarded by
  // sessionsMutex.
  std::unordered_map<Session*, std::weak_ptr<Session>> sessions;
  std::atomic<int64_t> lastAcceptErrorLog{0};
  HandlerPool pool;
  // Destroyed first (last declared): pending handlers hold sessions, whose end touches the above.
  asio::io_context ioc;
  asio::strand<asio::io_context::executor_type> acceptStrand;
  tcp::acceptor acceptor;
  asio::steady_timer stopTimer;
  asio::steady_timer acceptRetry;
  int boundPort = 0;

  // Members are initialised in declaration order, so `o` is filled before the pool and the
  // io_context read their sizes from it; `options` itself has been moved from by then.
  Impl(HttpOptions options, Handler h, Observer ob)
      : o(std::move(options)),
        handler(std::move(h)),
        observer(std::move(ob)),
        pool(o.handlerThreads, size_t(o.queueLimit)),
        ioc(o.ioThreads),
        acceptStrand(asio::make_strand(ioc)),
        acceptor(acceptStrand),
        stopTimer(acceptStrand),
        acceptRetry(acceptStrand) {}

  void Accept();
  void SessionEnded();
};

// One connection. Every step runs on the connection's strand.
struct Session : std::enable_shared_from_this<Session> {
  enum class State { Idle, Reading, Handling, Writing, Closed };
  HttpServer::Impl& s;
  beast::tcp_stream stream;
  beast::flat_buffer buffer;
  asio::steady_timer idleTimer;
  // One parser reads one message, so ReadHeader builds a new one for each request. The buffer
  // stays, as it may already hold the start of the next request.
  std::optional<bhttp::request_parser<bhttp::string_body>> parser;
  std::shared_ptr<bhttp::response<bhttp::string_body>> res;
  // Filled on the strand, then used by the handler thread. Nothing on the strand touches it
  // between a successful submit and the posted Write.
  Request req;
  std::string remote;
  State state = State::Idle;
  bool closeAfter = false;
  unsigned version = 11;
  std::array<char, 4096> discard{};
  size_t discarded = 0;

  Session(HttpServer::Impl& impl, tcp::socket socket)
      : s(impl), stream(std::move(socket)), idleTimer(stream.get_executor()) {
    beast::error_code ec;
    auto ep = stream.socket().remote_endpoint(ec);
    if (!ec) remote = ep.address().to_string();
  }
  // Runs when the last callback or job holding the session is gone, on whichever thread that
  // happens.
  ~Session() {
    {
      std::lock_guard<std::mutex> lock(s.sessionsMutex);
      s.sessions.erase(this);
    }
    s.SessionEnded();
  }

  // Separate from the constructor because weak_from_this and shared_from_this work only once a
  // shared_ptr owns the session.
  void Start() {
    {
      std::lock_guard<std::mutex> lock(s.sessionsMutex);
      s.sessions.emplace(this, weak_from_this());
    }
    WaitIdle();
  }

  // Between requests: nothing read yet. Waits for the socket to be readable, no buffer held.
  void WaitIdle() {
    state = State::Idle;
    if (s.stopping) return Close();
    if (buffer.size() > 0) return ReadHeader();  // the next request is already here (pipelined)
    auto self = shared_from_this();
    idleTimer.expires_after(s.o.idleTimeout);
    idleTimer.async_wait([self](beast::error_code ec) {
      // The timer may have expired just as data arrived, with this callback already queued; the
      // state test keeps it from closing a connection that has begun reading.
      if (!ec && self->state == State::Idle) self->Close();
    });
    stream.socket().async_wait(tcp::socket::wait_read, [self](beast::error_code ec) {
      self->idleTimer.cancel();
      if (ec || self->state != State::Idle) return self->Close();
      self->ReadHeader();
    });
  }

  void ReadHeader() {
    state = State::Reading;
    parser.emplace();
    parser->header_limit(uint32_t(s.o.maxHeaderBytes));
    parser->body_limit(uint64_t(s.o.maxBodyBytes));
    // One limit covers the whole header read, so a client sending a byte at a time does not extend
    // it.
    stream.expires_after(s.o.headerTimeout);
    auto self = shared_from_this();
    bhttp::async_read_header(stream, buffer, *parser, [self](beast::error_code ec, size_t) {
      if (ec) return self->ReadFailed(ec);
      auto& msg = self->parser->get();
      // Such a client holds its body back until told to go on. If the message is already complete
      // there is nothing to wait for, and the interim answer is skipped.
      if (!self->parser->is_done() && beast::iequals(msg[bhttp::field::expect], "100-continue")) {
        self->stream.expires_after(self->s.o.bodyTimeout);
        return asio::async_write(self->stream, asio::buffer(kContinue, std::strlen(kContinue)),
                                 [self](beast::error_code ec, size_t) {
                                   if (ec) return self->Close();
                                   self->ReadBody();
                                 });
      }
      self->ReadBody();
    });
  }

  void ReadBody() {
    // A request without a body is complete once its header is read.
    if (parser->is_done()) return Dispatch();
    stream.expires_after(s.o.bodyTimeout);
    auto self = shared_from_this();
    bhttp::async_read(stream, buffer, *parser, [self](beast::error_code ec, size_t) {
      if (ec) return self->ReadFailed(ec);
      self->Dispatch();
    });
  }

  void ReadFailed(beast::error_code ec) {
    if (ec == bhttp::error::body_limit) {
      return AnswerAndClose(ErrorReply(413, "RequestTooLarge", "The request body is too large"));
    }
    if (ec == bhttp::error::header_limit) {
      return AnswerAndClose(ErrorReply(431, "HeaderTooLarge", "The request header is too large"));
    }
    // The client went away, or was too slow (the phase's time limit): nobody to answer.
    if (ec == bhttp::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::operation_aborted ||
        ec == asio::error::connection_reset || ec == asio::error::eof || ec == bhttp::error::partial_message) {
      return Close();
    }
    // Parse errors end up here. Where the next request would begin is then unknown, so the
    // connection is not reused.
    AnswerAndClose(ErrorReply(400, "BadRequest", "The request could not be read"));
  }

  void FillRequest() {
    auto& msg = parser->get();
    req = Request{};
    req.method = std::string(msg.method_string());
    req.target = std::string(msg.target());
    size_t q = req.target.find('?');
    // For "/a?b=1", q is 2 and the path is "/a", while the target keeps the query.
    req.path = q == std::string::npos ? req.target : req.target.substr(0, q);
    for (auto& f : msg) req.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    req.remoteAddress = remote;
    req.received = Clock::now();
    version = msg.version();
  }

  // An answer the I/O thread gives itself, after which the connection ends.
  void AnswerAndClose(Reply r) {
    // Once the header has been read, the observer can be told the method and path; otherwise it
    // gets only the remote address and the time.
    if (parser && parser->is_header_done()) {
      FillRequest();
    } else {
      req = Request{};
      req.remoteAddress = remote;
      req.received = Clock::now();
    }
    closeAfter = true;
    Write(std::move(r));
  }

  void Dispatch() {
    state = State::Handling;
    // The handler may take as long as it needs; the stream's time limits start again with the
    // answer's write.
    stream.expires_never();
    FillRequest();
    auto& msg = parser->get();
    // Must follow FillRequest, which replaces the whole Request and would wipe the body.
    req.body = std::move(msg.body());
    closeAfter = !msg.keep_alive() || s.stopping;
    auto self = shared_from_this();
    // The job's hold on the session keeps it alive while no socket operation does. The request
    // must be complete by now, as a handler thread may start on it at once.
    bool taken = s.pool.TrySubmit([self] {
      Request& rq = self->req;
      rq.queueWaitMs = std::chrono::duration<double, std::milli>(Clock::now() - rq.received).count();
      Reply r;
      try {
        r = self->s.handler(rq);
      } catch (const std::exception& e) {
        eng::log::Error("http: ", rq.method, " ", eng::log::Clip(rq.path, 100), " failed: ", e.what());
        r = ErrorReply(500, "InternalError", "The service could not complete the call");
      } catch (...) {
        r = ErrorReply(500, "InternalError", "The service could not complete the call");
      }
      // The stream may only be used on its strand, so the handler thread hands the answer over
      // instead of writing it.
      asio::post(self->stream.get_executor(), [self, r = std::move(r)]() mutable { self->Write(std::move(r)); });
    });
    if (!taken) {
      Reply r = ErrorReply(503, "Busy", "The server is busy; try again shortly");
      r.Set("Retry-After", std::to_string(s.o.retryAfterSeconds));
      Write(std::move(r));
    }
  }

  void Write(Reply r) {
    state = State::Writing;
    // Checked again because a stop may have come while the handler ran.
    if (s.stopping) closeAfter = true;
    res = std::make_shared<bhttp::response<bhttp::string_body>>();
    res->version(version == 10 ? 10 : 11);
    res->result(unsigned(r.status));
    res->set(bhttp::field::content_type, r.contentType);
    res->set("X-Content-Type-Options", "nosniff");
    // insert adds a field beside one of the same name where set would replace it, so a handler can
    // send a header name more than once.
    for (auto& [k, v] : r.headers) res->insert(k, v);
    res->body() = std::move(r.body);
    res->keep_alive(!closeAfter);
    // Works out Content-Length from the body, so it must come after the body is in place.
    res->prepare_payload();
    // Runs on an I/O thread before the write, so the status is reported even if sending then
    // fails. Connections on different threads may call it at the same time, and the Request
    // pointer holds only during the call.
    if (s.observer) {
      Answered a{&req, r.status, res->body().size(),
                 std::chrono::duration<double, std::milli>(Clock::now() - req.received).count()};
      s.observer(a);
    }
    stream.expires_after(s.o.writeTimeout);
    auto self = shared_from_this();
    bhttp::async_write(stream, *res, [self](beast::error_code ec, size_t) {
      self->res.reset();
      if (ec) return self->Close();
      if (self->closeAfter) return self->Linger();
      self->WaitIdle();
    });
  }

  // Ends the connection after an answer: stops sending, then reads and drops what the client is
  // still sending (a refused body) for a moment, so the answer is not lost to a reset.
  void Linger() {
    state = State::Closed;
    beast::error_code ec;
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    // Set once and not renewed by DrainSome, so the whole drain lasts a second at most.
    stream.expires_after(std::chrono::milliseconds(1000));
    DrainSome();
  }
  void DrainSome() {
    auto self = shared_from_this();
    stream.async_read_some(asio::buffer(discard), [self](beast::error_code ec, size_t n) {
      self->discarded += n;
      // The limit is 1,048,576 bytes: 256 full reads of 4096 reach it exactly, and the next byte
      // passes it.
      if (ec || self->discarded > (1u << 20)) return self->Close();
      self->DrainSome();
    });
  }

  // May be called more than once. Closing makes pending operations finish with an error; their
  // callbacks then release the session.
  void Close() {
    state = State::Closed;
    idleTimer.cancel();
    beast::error_code ec;
    stream.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream.close();
  }

  // A stop: an idle connection ends now; one with a request on its way ends after its answer.
  void StopIfIdle() {
    if (state == State::Idle) Close();
  }
};

void HttpServer::Impl::SessionEnded() {
  // The last connection out during a stop cancels the grace timer, the work that still keeps Run
  // going. After `finished` nothing may be posted, since the io_context and timer may be on their
  // way out.
  if (--open == 0 && stopping && !finished) {
    asio::post(acceptStrand, [this] { stopTimer.cancel(); });
  }
}

void HttpServer::Impl::Accept() {
  // Each accepted socket gets a strand of its own, so connections run in parallel while the steps
  // of one do not overlap.
  acceptor.async_accept(asio::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
    if (stopping || ec == asio::error::operation_aborted) return;
    if (ec) {
      // Out of file descriptors (or another passing failure): say so now and then, wait a moment
      // (connections already open go on) and accept again.
      int64_t now = std::chrono::duration_cast<std::chrono::seconds>(Clock::now().time_since_epoch()).count();
      // With a retry every 50 ms, about 20 failures can fall in one second; only the first of them
      // is logged.
      if (lastAcceptErrorLog.exchange(now) != now) eng::log::Warn("http: cannot accept a connection: ", ec.message());
      acceptRetry.expires_after(std::chrono::milliseconds(50));
      acceptRetry.async_wait([this](beast::error_code e) {
        if (!e) Accept();
      });
      return;
    }
    beast::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    ++open;
    std::make_shared<Session>(*this, std::move(socket))->Start();
    Accept();
  });
}

HttpServer::HttpServer(HttpOptions options, Handler handler, Observer observer)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(handler), std::move(observer))) {}

// Run must have returned before this, as its threads use the Impl. Without a Run, the pool's
// threads are joined here.
HttpServer::~HttpServer() {
  Stop();
  impl_->pool.Stop();
}

bool HttpServer::Listen(std::string* error, const std::function<bool(int, std::string*)>& bound) {
  Impl& s = *impl_;
  beast::error_code ec;
  auto address = asio::ip::make_address(s.o.host == "localhost" ? "127.0.0.1" : s.o.host, ec);
  // make_address reads only numeric addresses, so its failure leads to the resolver.
  if (ec) {
    // A host name: the first address it resolves to.
    tcp::resolver resolver(s.ioc);
    auto found = resolver.resolve(s.o.host, std::to_string(s.o.port), ec);
    if (ec || found.empty()) {
      *error = "cannot resolve " + s.o.host + ": " + ec.message();
      return false;
    }
    address = found.begin()->endpoint().address();
  }
  tcp::endpoint ep(address, uint16_t(s.o.port));
  auto fail = [&](const char* what) {
    *error = std::string(what) + " " + s.o.host + ":" + std::to_string(s.o.port) + ": " + ec.message();
    beast::error_code ignored;
    s.acceptor.close(ignored);
    return false;
  };
  s.acceptor.open(ep.protocol(), ec);
  if (ec) return fail("cannot open a socket for");
  s.acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (s.o.reusePort) {
    int yes = 1;
    if (::setsockopt(s.acceptor.native_handle(), SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes) != 0) {
      // setsockopt reports through errno, which is copied into `ec` because `fail` builds its
      // message from that.
      ec = beast::error_code(errno, boost::system::system_category());
      return fail("cannot share");
    }
  }
  s.acceptor.bind(ep, ec);
  if (ec) return fail("cannot listen on");
  // With port 0 the system picks the port, so the real number is known only after the bind.
  s.boundPort = s.acceptor.local_endpoint(ec).port();
  if (bound && !bound(s.boundPort, error)) {
    beast::error_code ignored;
    s.acceptor.close(ignored);
    return false;
  }
  s.acceptor.listen(4096, ec);
  if (ec) return fail("cannot listen on");
  return true;
}

int HttpServer::port() const { return impl_->boundPort; }

void HttpServer::Run() {
  Impl& s = *impl_;
  asio::post(s.acceptStrand, [&s] {
    if (!s.stopping) s.Accept();
  });
  std::vector<std::thread> threads;
  // Counts from 1 because the calling thread serves too: with ioThreads at 2, one extra thread is
  // started.
  for (int i = 1; i < s.o.ioThreads; ++i) threads.emplace_back([&s] { s.ioc.run(); });
  s.ioc.run();
  for (auto& t : threads) t.join();
  s.finished = true;
  // Past the grace time some handlers may still run: they finish (their answers are dropped).
  s.pool.Stop();
}

void HttpServer::Stop() {
  Impl& s = *impl_;
  if (s.stopping.exchange(true)) return;
  asio::post(s.acceptStrand, [&s] {
    beast::error_code ec;
    s.acceptor.close(ec);
    s.acceptRetry.cancel();
    // Declared outside the lock's block: dropping a last reference runs ~Session, which takes
    // sessionsMutex and would deadlock if it were still held.
    std::vector<std::shared_ptr<Session>> live;
    {
      std::lock_guard<std::mutex> lock(s.sessionsMutex);
      for (auto& [p, w] : s.sessions) {
        if (auto sp = w.lock()) live.push_back(std::move(sp));
      }
    }
    // Each session's state belongs to its own strand, so the check is posted there.
    for (auto& sp : live) asio::post(sp->stream.get_executor(), [sp] { sp->StopIfIdle(); });
    live.clear();
    if (s.open == 0) return;
    s.stopTimer.expires_after(s.o.stopGrace);
    s.stopTimer.async_wait([&s](beast::error_code e) {
      if (e) return;
      eng::log::Warn("http: ", s.open.load(), " connection(s) still busy after the stop's grace time; closing");
      // Makes Run return with callbacks still pending; the sessions they hold end when the
      // io_context is destroyed.
      s.ioc.stop();
    });
  });
}

int64_t HttpServer::openConnections() const { return impl_->open.load(); }
int64_t HttpServer::queuedRequests() const { return impl_->pool.queued(); }
int64_t HttpServer::busyHandlers() const { return impl_->pool.busy(); }
const HttpOptions& HttpServer::options() const { return impl_->o; }

}  // namespace server::http
