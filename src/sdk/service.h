#pragma once
// The shape every service stand-in shares (ad network, remote configuration, messaging, social
// network, game backend):
//  - an interface the game uses, shaped after the real client library;
//  - an implementation whose work and answers run on a ServiceThread of its own and reach the
//    game only through the main-thread queue (PostToGame), never by touching game state;
//  - ServiceSettings for latency and failure, read from the command line or a file;
//  - a test driver beside it in sdk/ that steps the service thread on a manual clock
//    (complete this load, fail that one, earn the reward now), so tests never sleep and game
//    components carry no test hooks.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "engine/base/main_queue.h"

namespace sdk {

// Latency and failure of a stand-in service, as a bad network would give them.
struct ServiceSettings {
  float latency = 0.5f;      // seconds from a request to its answer
  float failureRate = 0.0f;  // 0..1: share of requests that fail
  uint64_t seed = 1;         // failures are drawn from this stream, so runs repeat
};

// A thread of its own that runs a service's jobs at their due time. By default the time is the
// real steady clock; with a manual clock (tests) time stands still until Advance moves it, and
// Advance returns only once every job due by then has run, on the service thread.
class ServiceThread {
 public:
  explicit ServiceThread(std::string name);
  ~ServiceThread();  // stops the thread; jobs not yet run are dropped
  ServiceThread(const ServiceThread&) = delete;
  ServiceThread& operator=(const ServiceThread&) = delete;

  // Runs `job` on the service thread `delaySeconds` from now; jobs due at the same time run in
  // the order they were scheduled. Returns an id for Cancel.
  uint64_t Schedule(float delaySeconds, std::function<void()> job);
  // Drops a job that has not run yet; false when it ran or is unknown.
  bool Cancel(uint64_t id);

  // Switches to a manual clock that starts at 0. With `stepOnly` (a clock that follows the frame
  // loop) jobs run only inside an Advance, so a job asked for in the middle of a frame runs at the
  // next step and never races that frame; without it (a test driver) a due job runs at once.
  void UseManualClock(bool stepOnly = false);
  bool manualClock() const { return manual_; }
  // Manual clock: moves time on by `seconds` and waits until every job due by then has run
  // (also jobs those jobs schedule, if they are due). Real clock: waits `seconds`.
  void Advance(float seconds);
  // Waits until every job that is due now has run (Advance(0)).
  void RunDue() { Advance(0.0f); }

  double Now() const;  // seconds on the service's clock
  bool OnThread() const { return std::this_thread::get_id() == thread_.get_id(); }
  size_t pending() const;
  const std::string& name() const { return name_; }

 private:
  struct Job {
    uint64_t id;
    std::function<void()> fn;
  };
  void Loop();
  double NowLocked() const;

  std::string name_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;  // new job, time moved, or stop
  std::condition_variable idle_;  // the thread finished what was due
  std::multimap<std::pair<double, uint64_t>, Job> jobs_;
  uint64_t nextId_ = 1;
  bool stop_ = false;
  bool running_ = false;  // a job is running right now
  int advancing_ = 0;     // Advance calls waiting for the due jobs
  bool stepOnly_ = false; // a manual clock that runs jobs only inside an Advance
  std::atomic<bool> manual_{false};
  double manualNow_ = 0.0;
  std::thread thread_;
};

// The only way a service's answer reaches the game: run `fn` on the main thread at the next
// frame, in posting order.
inline void PostToGame(std::function<void()> fn) { eng::MainQueue().Post(std::move(fn)); }

// Draws whether a request fails, from its own seeded stream (thread-safe).
class FailureDice {
 public:
  explicit FailureDice(uint64_t seed = 1) : gen_(seed) {}
  bool Fails(float rate);

 private:
  std::mutex mutex_;
  std::mt19937_64 gen_;
};

}  // namespace sdk
