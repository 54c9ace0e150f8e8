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

class Http final : public HttpTransport {
 public:
  Http(std::string baseUrl, float timeoutSeconds, int workers)
      : baseUrl_(std::move(baseUrl)), timeout_(timeoutSeconds) {
    for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
  }
  ~Http() override { Stop(); }

  // The workers finish the request they are sending (within its time limit) and stop; calls
  // never sent still get their one answer, "unreachable" (dropped by the game once its run
  // has ended).
  void Stop() override {
    std::deque<Job> unsent;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return;
      stop_ = true;
      unsent.swap(queue_);
    }
    wake_.notify_all();
    for (auto& t : workers_)
      if (t.joinable()) t.join();
    for (auto& job : unsent) Answer(job, UnreachableResponse("The game is closing"));
  }

  void Call(const std::string& callName, const json& body, const std::string& credential,
            std::function<void(Response)> done) override {
    Job job{callName, body.dump(), credential, std::move(done), Clock::now()};
    bool ended;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ended = stop_;
      ++waiting_;
      if (!ended) queue_.push_back(std::move(job));
    }
    if (ended) {  // nobody is left to send it
      Answer(job, UnreachableResponse("The game is closing"));
      return;
    }
    wake_.notify_one();
  }

  void WaitForAnswers() override {
    std::unique_lock<std::mutex> lock(mutex_);
    answered_.wait(lock, [&] { return waiting_ == 0; });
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
      Answer(job, Send(client, job, limit));
    }
  }

  Response Send(httplib::Client& client, const Job& job, std::chrono::duration<double> limit) {
    Response r;
    {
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
    }
    return r;
  }

  // Runs the call's `done` once; then the call no longer counts as waiting.
  void Answer(Job& job, Response r) {
    // A worker thread must never end the game: a fault in a handler is logged, not thrown.
    try {
      if (job.done) job.done(std::move(r));
    } catch (const std::exception& e) {
      eng::log::Error("services: the answer to ", job.call, " could not be handled: ", e.what());
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --waiting_;
    }
    answered_.notify_all();
  }

  std::string baseUrl_;
  float timeout_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable answered_;
  std::deque<Job> queue_;
  int waiting_ = 0;  // calls made and not yet answered
  bool stop_ = false;
  std::atomic<bool> warned_{false};
  std::vector<std::thread> workers_;
};

}  // namespace

std::shared_ptr<HttpTransport> MakeHttpTransport(const std::string& baseUrl, float timeoutSeconds) {
  return std::make_shared<Http>(baseUrl, timeoutSeconds, 4);
}

}  // namespace sdk::backend
