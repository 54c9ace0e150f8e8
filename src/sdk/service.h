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
#include <type_traits>
#include <typeindex>
#include <vector>

#include "engine/base/main_queue.h"

namespace eng {
class App;
}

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
  ~ServiceThread();  // Stop()

  // Ends the thread: a job running now finishes, no other one starts, the jobs not yet run are
  // dropped, and a job scheduled from now on is dropped too (Schedule returns 0). Returns once
  // the thread is gone; called from the thread itself (a job ending its own service) it only
  // marks the end, and the thread stops after that job. Harmless to call twice.
  void Stop();
  bool stopped() const;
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

// The stand-ins of one run of the app. Each stand-in (the remote configuration and messaging
// one, the backend transport, ...) is made on first use in a run and owned here, so a scene
// reload meets the same one; the app holds this object for as long as the run lasts. When the
// run ends, every stand-in ends the one way: its thread is stopped (Stoppable::Stop), then the
// answers it has already queued for the game are dropped (PostToGame checks the run).
class RunServices {
 public:
  // Something a run owns that has a thread to stop.
  struct Stoppable {
    virtual ~Stoppable() = default;
    virtual void Stop() = 0;
  };

  ~RunServices();  // End()

  // The running app's services (made on first use and handed to the app to own); nullptr when
  // no app runs. Main thread only: a service thread keeps the stand-in it was given.
  static std::shared_ptr<RunServices> Current();
  static std::shared_ptr<RunServices> Of(eng::App& app);

  // The run's one `T`, made by `make` on first use (under a lock, so two threads asking at once
  // get the same one). `T` need not be Stoppable; one that is gets stopped at the end.
  template <class T>
  std::shared_ptr<T> Get(const std::function<std::shared_ptr<T>()>& make) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (auto& e : entries_)
      if (e.type == std::type_index(typeid(T))) return std::static_pointer_cast<T>(e.object);
    std::shared_ptr<T> made = ended_ ? nullptr : make();
    if (!made) return nullptr;
    Entry e{std::type_index(typeid(T)), made, nullptr};
    if constexpr (std::is_base_of_v<Stoppable, T>) e.stoppable = made.get();
    entries_.push_back(std::move(e));
    return made;
  }

  // Runs `tick` once per frame with the frame's unscaled seconds, before input is sampled (so
  // an answer due this frame is in the main-thread queue when the queue is worked off). A
  // headless run's stand-ins follow the frame loop's clock this way. Any time, any thread.
  void OnFrame(std::function<void(float seconds)> tick);
  void Tick(float seconds);

  // Stops every stand-in's thread, newest first, and marks the run ended: answers posted for it
  // and not yet run are dropped. The stand-ins themselves stay valid (inert) for whoever still
  // holds one.
  void End();
  bool ended() const { return ended_.load(); }

 private:
  struct Entry {
    std::type_index type;
    std::shared_ptr<void> object;
    Stoppable* stoppable;
  };
  std::recursive_mutex mutex_;  // a stand-in being made may ask for another (its transport)
  std::vector<Entry> entries_;
  std::mutex tickMutex_;  // of its own: a stand-in being made (under mutex_) adds its tick
  std::vector<std::function<void(float)>> ticks_;
  std::atomic<bool> ended_{false};
};

// The only way a service's answer reaches the game: run `fn` on the main thread at the next
// frame, in posting order. An answer posted for a run that has ended by then is dropped.
void PostToGame(std::function<void()> fn);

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
