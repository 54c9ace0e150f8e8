// The transport to a dorv-backend server: the protocol's calls as HTTP POSTs, sent by worker
// threads of their own so the frame never waits. Every request has a time limit; one that
// cannot be sent, times out or waited too long in the queue answers status 0, the same answer
// as an embedded service that failed, so the game's error paths are the same and play goes on.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>

#include "engine/base/log.h"
#include "sdk/backend/embedded.h"

namespace sdk::backend {

using nlohmann::json;

namespace {

class HttpTransport final : public Transport, public std::enable_shared_from_this<HttpTransport> {
 public:
  HttpTransport(std::string baseUrl, float timeoutSeconds, int workers)
      : baseUrl_(std::move(baseUrl)), timeout_(timeoutSeconds) {
    for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
  }
  ~HttpTransport() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : workers_) t.join();
    // Calls never sent still get their one answer.
    for (auto& job : queue_) {
      if (job.done) job.done(UnreachableResponse("The game is closing"));
    }
  }

  void Call(const std::string& callName, const json& body, const std::string& credential,
            std::function<void(Response)> done) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(Job{callName, body.dump(), credential, std::move(done), Clock::now()});
    }
    wake_.notify_one();
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct Job {
    std::string call, body, credential;
    std::function<void(Response)> done;
    Clock::time_point queuedAt;
  };

  void Work() {
    httplib::Client client(baseUrl_);
    auto limit = std::chrono::duration<double>(timeout_);
    auto sec = std::chrono::duration_cast<std::chrono::microseconds>(limit);
    client.set_connection_timeout(sec);
    client.set_read_timeout(sec);
    client.set_write_timeout(sec);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      Response r;
      if (Clock::now() - job.queuedAt > limit) {
        r = UnreachableResponse("The request waited too long");
      } else {
        httplib::Headers headers;
        if (!job.credential.empty()) headers.emplace("Authorization", "Bearer " + job.credential);
        auto res = client.Post(("/v1/" + job.call).c_str(), headers, job.body, "application/json");
        if (!res) {
          r = UnreachableResponse("The server could not be reached (" + httplib::to_string(res.error()) + ")");
          if (!warned_.exchange(true)) {
            eng::log::Warn("services: the server at ", baseUrl_, " cannot be reached; playing offline");
          }
        } else {
          warned_ = false;
          r.status = res->status;
          r.body = json::parse(res->body, nullptr, false);
          if (r.body.is_discarded() || !r.body.is_object()) {
            r = ErrorResponse(res->status == 200 ? 502 : res->status, "BadAnswer",
                              "The server's answer is not a JSON object");
          }
        }
      }
      // A worker thread must never end the game: a fault in a handler is logged, not thrown.
      try {
        if (job.done) job.done(std::move(r));
      } catch (const std::exception& e) {
        eng::log::Error("services: the answer to ", job.call, " could not be handled: ", e.what());
      }
    }
  }

  std::string baseUrl_;
  float timeout_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  bool stop_ = false;
  std::atomic<bool> warned_{false};
  std::vector<std::thread> workers_;
};

}  // namespace

std::shared_ptr<Transport> MakeHttpTransport(const std::string& baseUrl, float timeoutSeconds) {
  return std::make_shared<HttpTransport>(baseUrl, timeoutSeconds, 4);
}

}  // namespace sdk::backend
