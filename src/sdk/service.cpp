// The service thread shared by the stand-ins.
#include "sdk/service.h"

#include <chrono>

#include "engine/app/app.h"
#include "engine/base/log.h"
#include "engine/time/time.h"

namespace sdk {
namespace {
// Unaffected by changes to the system time. The starting point is arbitrary, so only differences
// mean anything.
double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

ServiceThread::ServiceThread(std::string name) : name_(std::move(name)) {
  thread_ = std::thread([this] { Loop(); });
}

ServiceThread::~ServiceThread() {
  Stop();
  // Stopped from a job of its own: that job has returned by now or never will be waited for.
  if (thread_.joinable()) thread_.detach();
}

void ServiceThread::Stop() {
  std::multimap<std::pair<double, uint64_t>, Job> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    dropped.swap(jobs_);  // destroyed outside the lock: a job's captures may post or stop
  }
  wake_.notify_all();
  idle_.notify_all();
  dropped.clear();
  if (OnThread()) return;
  if (thread_.joinable()) thread_.join();
}

bool ServiceThread::stopped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stop_;
}

double ServiceThread::NowLocked() const { return manual_ ? manualNow_ : SteadySeconds(); }

double ServiceThread::Now() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return NowLocked();
}

uint64_t ServiceThread::Schedule(float delaySeconds, std::function<void()> job) {
  uint64_t id;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_) return 0;  // ended: the job is dropped
    id = nextId_++;
    double due = NowLocked() + (delaySeconds > 0 ? double(delaySeconds) : 0.0);
    jobs_.emplace(std::make_pair(due, id), Job{id, std::move(job)});
  }
  wake_.notify_all();
  return id;
}

bool ServiceThread::Cancel(uint64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The map is ordered by due time, so an id has to be searched for. A running job has already
  // left the map and gives false.
  for (auto it = jobs_.begin(); it != jobs_.end(); ++it) {
    if (it->second.id == id) {
      jobs_.erase(it);
      return true;
    }
  }
  return false;
}

void ServiceThread::UseManualClock(bool stepOnly) {
  std::lock_guard<std::mutex> lock(mutex_);
  stepOnly_ = stepOnly;
  if (manual_) return;
  // The manual clock starts at 0, not at the machine's uptime: the same steps then reach a job's
  // due time in the same step in every run (sums of the same frame times on another base round
  // differently). Jobs already scheduled keep their distance from now.
  const double now = SteadySeconds();
  std::multimap<std::pair<double, uint64_t>, Job> shifted;
  for (auto& [due, job] : jobs_) shifted.emplace(std::make_pair(due.first - now, due.second), std::move(job));
  jobs_.swap(shifted);
  manualNow_ = 0.0;
  manual_ = true;
}

void ServiceThread::Advance(float seconds) {
  if (!manual_) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds > 0 ? seconds : 0));
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  manualNow_ += seconds > 0 ? double(seconds) : 0.0;
  // Nothing due and nothing running: the thread has nothing to do, so it is neither woken nor
  // waited for (a frame-driven clock moves every frame; most frames have no job due).
  if (!running_ && (jobs_.empty() || jobs_.begin()->first.first > manualNow_)) return;
  // A step-only clock's jobs run only inside an Advance (see Loop): a job scheduled in the
  // middle of a frame, even one due at once, runs at the next step, never racing that frame.
  // Called from the service thread itself (a job advancing time) there is nobody to wait for.
  if (OnThread()) {
    wake_.notify_all();
    return;
  }
  ++advancing_;
  wake_.notify_all();
  idle_.wait(lock, [&] {
    return stop_ || (!running_ && (jobs_.empty() || jobs_.begin()->first.first > manualNow_));
  });
  --advancing_;
}

size_t ServiceThread::pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return jobs_.size();
}

void ServiceThread::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    if (jobs_.empty()) {
      idle_.notify_all();
      wake_.wait(lock);
      continue;
    }
    auto it = jobs_.begin();
    double now = NowLocked();
    if (it->first.first > now || (manual_ && stepOnly_ && advancing_ == 0)) {
      idle_.notify_all();
      if (manual_) {
        wake_.wait(lock);
      } else {
        wake_.wait_for(lock, std::chrono::duration<double>(it->first.first - now));
      }
      continue;
    }
    Job job = std::move(it->second);
    jobs_.erase(it);
    running_ = true;
    lock.unlock();
    try {
      if (job.fn) job.fn();
    } catch (const std::exception& e) {
      eng::log::Error(name_, ": a service job threw: ", e.what());
    }
    lock.lock();
    running_ = false;
  }
  idle_.notify_all();
}

// ---- the run's stand-ins ----

RunServices::~RunServices() { End(); }

std::shared_ptr<RunServices> RunServices::Of(eng::App& app) {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  auto owned = std::static_pointer_cast<RunServices>(app.services);
  if (!owned) {
    owned = std::make_shared<RunServices>();
    app.services = owned;
    std::weak_ptr<RunServices> weak = owned;
    app.preInputHooks.push_back([weak] {
      if (auto run = weak.lock()) run->Tick(eng::GameClock().unscaledDeltaTime);
    });
  }
  return owned;
}

std::shared_ptr<RunServices> RunServices::Current() {
  eng::App* app = eng::App::Current();
  return app ? Of(*app) : nullptr;
}

void RunServices::OnFrame(std::function<void(float)> tick) {
  std::lock_guard<std::mutex> lock(tickMutex_);
  if (!ended_) ticks_.push_back(std::move(tick));
}

void RunServices::Tick(float seconds) {
  std::vector<std::function<void(float)>> ticks;
  {
    std::lock_guard<std::mutex> lock(tickMutex_);
    if (ended_) return;
    ticks = ticks_;
  }
  for (auto& t : ticks) t(seconds);
}

namespace {
// Counts the runs that have ended. An answer carries the count of when it was posted; one
// posted before a run ended is dropped when the queue reaches it, whichever thread posted it.
std::atomic<uint64_t> g_endedRuns{0};
}  // namespace

void RunServices::End() {
  std::vector<Entry> entries;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (ended_.exchange(true)) return;
    entries = entries_;
  }
  for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    if (it->stoppable) it->stoppable->Stop();
  // Only now: an answer a stopping thread posted on its way out is dropped too.
  ++g_endedRuns;
}

void PostToGame(std::function<void()> fn) {
  const uint64_t postedIn = g_endedRuns.load();
  eng::MainQueue().Post([postedIn, fn = std::move(fn)] {
    if (g_endedRuns.load() != postedIn) return;  // its run has ended
    fn();
  });
}

bool FailureDice::Fails(float rate) {
  // Rates at or beyond 0 and 1 draw nothing, so they do not shift the seeded sequence. At 0.25, a
  // draw of 0.1 fails and 0.6 passes.
  if (rate <= 0.0f) return false;
  if (rate >= 1.0f) return true;
  std::lock_guard<std::mutex> lock(mutex_);
  std::uniform_real_distribution<float> d(0.0f, 1.0f);
  return d(gen_) < rate;
}

}  // namespace sdk
