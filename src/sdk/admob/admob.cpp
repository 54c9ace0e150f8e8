// The ad network stand-in: ad objects, loads and shows on the library's thread, settings.
#include "sdk/admob/admob.h"
#include "engine/app/run_observer.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "engine/app/app.h"
#include "engine/base/log.h"
#include "engine/store/json.h"
#include "engine/time/time.h"
#include "sdk/admob/admob_internal.h"

namespace sdk::admob {
namespace detail {
namespace {

// Accepts the text only if it is one number from end to end: after the number, a second read looks
// for leftover characters, so "5 s" is refused while "5 " passes. `out` is written only on
// success.
bool ReadNumber(const std::string& text, double& out) {
  std::istringstream in(text);
  double v = 0;
  if (!(in >> v)) return false;
  std::string rest;
  if (in >> rest) return false;
  out = v;
  return true;
}

// One setting: a number in [lo, hi]; anything else keeps `value` and logs.
void Apply(const char* what, double v, double lo, double hi, float& value) {
  // Both ends of the range are allowed, so a fill rate of exactly 0 or 1 is accepted. An
  // out-of-range value is dropped, not clamped: 1.5 for a fill rate that stands at 1 leaves it at
  // 1.
  if (v < lo || v > hi) {
    eng::log::Warn("ad network: ", what, " ", v, " outside [", lo, ", ", hi, "]; keeping ", value);
    return;
  }
  value = float(v);
}

// Settings are layered: the struct's defaults, then one ads.json, then the command line. With
// loadLatency 2 in the file and --ad-latency 1 the result is 1; without the flag it is 2.
NetworkSettings ReadSettings(const eng::App& app) {
  NetworkSettings s;
  // ads.json in this player's data folder, else in the machine's.
  for (const std::string& dir : {app.dataDir, app.machineDir}) {
    if (dir.empty()) continue;
    std::ifstream f(dir + "/ads.json");
    // A file that cannot be opened lets the search go on to the next folder. Once one opens, the
    // loop ends there whatever it holds, so the two files are not merged and a malformed player
    // file does not fall back to the machine's.
    if (!f) continue;
    std::stringstream buf;
    buf << f.rdbuf();
    auto j = eng::json::Parse(buf.str());
    if (!j || !j->is_object()) {
      eng::log::Warn("ad network: ", dir, "/ads.json is not a JSON object; using the defaults");
      break;
    }
    // A missing key is silent, and a key of the wrong type costs that key alone: the other keys of
    // the file are still applied.
    auto num = [&](const char* key, double lo, double hi, float& value) {
      if (!j->contains(key)) return;
      const auto& v = (*j)[key];
      if (!v.is_number()) {
        eng::log::Warn("ad network: ads.json \"", key, "\" is not a number; keeping ", value);
        return;
      }
      Apply(key, v.get<double>(), lo, hi, value);
    };
    num("loadLatency", 0, 600, s.loadLatency);
    num("fillRate", 0, 1, s.fillRate);
    num("showFailureRate", 0, 1, s.showFailureRate);
    num("videoLength", 0, 600, s.videoLength);
    num("interCloseDelay", 0, 600, s.interCloseDelay);
    // The seed has no command-line flag. One that is not an integer is passed over without a log
    // line.
    if (j->contains("seed") && (*j)["seed"].is_number_integer()) s.seed = (*j)["seed"].get<uint64_t>();
    break;
  }
  // Runs after the file has been applied, so a flag that cannot be used leaves the file's value in
  // place rather than the built-in default.
  auto arg = [&](const char* name, double lo, double hi, float& value) {
    auto it = app.settings.extra.find(name);
    if (it == app.settings.extra.end()) return;
    double v = 0;
    if (!ReadNumber(it->second, v)) {
      eng::log::Warn("ad network: --", name, " is not a number: ", it->second);
      return;
    }
    Apply(name, v, lo, hi, value);
  };
  arg("ad-latency", 0, 600, s.loadLatency);
  arg("ad-fill-rate", 0, 1, s.fillRate);
  arg("ad-show-failure-rate", 0, 1, s.showFailureRate);
  arg("ad-video-length", 0, 600, s.videoLength);
  arg("ad-inter-close-delay", 0, 600, s.interCloseDelay);
  return s;
}

// Runs a listener with the object's lock released.
template <class F, class... A>
void Call(const F& f, A&&... a) {
  // Calling an empty std::function throws, and a game may leave any listener unset, so the check
  // belongs here. Callers copy the events under the object's mutex and call afterwards: a listener
  // that asks IsLoaded would otherwise wait on a mutex its own thread holds.
  if (f) f(std::forward<A>(a)...);
}

}  // namespace

// Hands out the network belonging to the current run, or null when there is no run, which callers
// have to check. The function given to Get makes the network and chooses its clock; without
// frame-following or a driver, the thread keeps its own clock.
std::shared_ptr<Network> Network::Current() {
  std::shared_ptr<RunServices> run = RunServices::Current();
  if (!run) return nullptr;
  eng::App* app = eng::App::Current();
  return run->Get<Network>([&] {
    auto n = std::make_shared<Network>();
    // The clock of this run: a headless run's follows the frame loop's unscaled time, so the
    // same run gives the same ads; a test driver's stands still unless the driver moves it.
    const bool frames = app && eng::ServicesFollowFrames(*app);
    if (frames) n->thread().UseManualClock(/*stepOnly=*/!Driven());
    else if (DriverActive()) n->thread().UseManualClock();
    if (frames) {
      // The frame callback holds the network weakly, so being registered with the run does not
      // keep it alive.
      std::weak_ptr<Network> weak = n;
      run->OnFrame([weak](float seconds) {
        auto live = weak.lock();
        // Driven() is asked again on every frame: once a test driver has taken over, the frame
        // loop stops adding time and the clock is not moved twice.
        if (live && !Driven() && live->thread().manualClock()) live->thread().Advance(seconds);
      });
    }
    return n;
  });
}

// Seed 1 is also the default in NetworkSettings. EnsureStarted replaces these dice with ones made
// from the seed it reads.
Network::Network() : dice_(std::make_unique<FailureDice>(1)) {}

// The thread is stopped before the members go, because the jobs queued by ScheduleLoad and Show
// hold a plain `this`.
Network::~Network() {
  Stop();
  // A forked child has none of the parent's thread: it cannot be joined there.
  if (thread_ && threadPid_ != int(::getpid())) (void)thread_.release();
}

void Network::Stop() {
  ServiceThread* t = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the same lock thread() takes, so a thread first asked for after this point is
    // created already stopped.
    stopped_ = true;
    if (thread_ && threadPid_ == int(::getpid())) t = thread_.get();
  }
  // Outside the lock: a job running now may ask for the settings on its way out. The thread
  // object stays (stopped) as long as the network, so a late caller finds it inert.
  if (t) t->Stop();
}

// The app is paused and resumed from the main-thread queue, since this is also called from jobs on
// the library's thread. The generation is noted when posting: if viewsGeneration has changed by
// the time the post runs, it is dropped and does not touch an app it was not meant for.
void Network::PostAppPause(bool pause) {
  std::weak_ptr<Network> weak = weak_from_this();
  const uint64_t gen = viewsGeneration;
  PostToGame([weak, gen, pause] {
    auto n = weak.lock();
    if (!n || n->viewsGeneration != gen) return;
    eng::App* app = eng::App::Current();
    if (!app) return;
    if (pause) app->Pause();
    else app->Resume();
  });
}

// For callers on the library's thread, such as Resolve, which must not touch the views there.
// Main-thread callers such as BannerView::Show refresh directly. A post from an earlier views
// generation does nothing.
void Network::PostRefresh() {
  std::weak_ptr<Network> weak = weak_from_this();
  const uint64_t gen = viewsGeneration;
  PostToGame([weak, gen] {
    auto n = weak.lock();
    if (n && n->viewsGeneration == gen) views::Refresh(*n);
  });
}

// Takes mutex_, which is not recursive, so it must not be called with that mutex held; the same
// goes for settings(). The thread is made on first use, and the reference stays good after Stop
// because the object is kept.
ServiceThread& Network::thread() {
  std::lock_guard<std::mutex> lock(mutex_);
  const int pid = int(::getpid());
  if (thread_ && threadPid_ != pid) {
    // A forked child: the library's thread stayed in the parent, so the object would wait
    // forever for it to run a job; it is left as it is (ending it would join a thread that is
    // not there) and the child gets a thread of its own.
    eng::log::Info("ad network: a new process; the library's thread starts again");
    (void)thread_.release();
  }
  if (!thread_) {
    thread_ = std::make_unique<ServiceThread>("admob");
    threadPid_ = pid;
    if (stopped_) thread_->Stop();  // the run has ended: a thread that takes no job
  }
  return *thread_;
}

NetworkSettings Network::settings() {
  std::lock_guard<std::mutex> lock(mutex_);
  return settings_;
}

void Network::SetSettings(const NetworkSettings& s) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The dice are replaced only when the seed changes. Moving the fill rate from 1 to 0.5 halfway
  // through a run goes on with the same sequence of draws instead of starting it over.
  if (s.seed != settings_.seed) dice_ = std::make_unique<FailureDice>(s.seed);
  settings_ = s;
}

// Reads the settings once per network; later calls only make sure the root view exists. With no
// app it returns before setting started_, so a later call can still start it. Initialize and the
// BannerView constructor call this, but the other two ad kinds do not: loading one of those first
// uses the settings already in place.
void Network::EnsureStarted() {
  eng::App* app = eng::App::Current();
  if (!app) return;
  if (started_) {
    views::EnsureRoot(*this);
    return;
  }
  started_ = true;
  // This run: its settings, its clock, its views.
  NetworkSettings s = ReadSettings(*app);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dice_ = std::make_unique<FailureDice>(s.seed);
    settings_ = s;
  }
  views::EnsureRoot(*this);
  eng::log::Info("ad network: load latency ", s.loadLatency, " s, fill rate ", s.fillRate, ", show failures ",
                 s.showFailureRate, ", video ", s.videoLength, " s, interstitial close after ", s.interCloseDelay,
                 " s");
}

// Queues a notification for the library's thread. The caller must hold no ad object's mutex, since
// on a manual clock the listener runs inside this call and may well query the ad.
void Network::Answer(std::function<void()> job) {
  ServiceThread& t = thread();
  t.Schedule(0.0f, std::move(job));
  // On the frame loop's clock (a headless run, a test driver) the answer runs now, before the
  // caller goes on: its posts to the main-thread queue land at the same point of the same frame
  // in every run, rather than whenever the library's thread gets to it.
  if (t.manualClock() && !t.OnThread()) t.RunDue();
}

// The list holds ads weakly, so it does not prolong their lives; entries of ads that are gone are
// swept out here. New ads go at the end, and BannerOnScreen relies on that creation order to find
// the latest banner.
void Network::Register(const std::shared_ptr<AdObject>& obj) {
  std::lock_guard<std::mutex> lock(mutex_);
  obj->id = nextId_++;
  std::erase_if(live_, [](const std::weak_ptr<AdObject>& w) { return w.expired(); });
  live_.push_back(obj);
}

// Returns owning pointers, so the ads stay alive while the caller walks them after the lock is
// released.
std::vector<std::shared_ptr<AdObject>> Network::Live() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::shared_ptr<AdObject>> out;
  for (auto& w : live_)
    if (auto p = w.lock()) out.push_back(std::move(p));
  return out;
}

// Starts the timer for the load LoadAd has just recorded. The job carries the serial of that load,
// which lets Resolve tell it from a later one on the same ad.
void Network::ScheduleLoad(const std::shared_ptr<AdObject>& obj) {
  uint64_t serial;
  {
    std::lock_guard<std::mutex> lock(obj->mutex);
    serial = obj->loadSerial;
  }
  const float latency = settings().loadLatency;
  std::weak_ptr<AdObject> weak = obj;
  uint64_t job = thread().Schedule(latency, [this, weak, serial] {
    auto o = weak.lock();
    if (!o) return;
    // The dice take a chance of failure, hence the complement: a fill rate of 0.75 asks for
    // failure with chance 0.25, and a rate of 1 asks for chance 0.
    Resolve(o, serial, !dice().Fails(1.0f - settings().fillRate));
  });
  std::lock_guard<std::mutex> lock(obj->mutex);
  // Another LoadAd or a Destroy may have come in since the serial was read. Storing this id then
  // would overwrite the newer load's, and the wrong job would be cancelled later.
  if (obj->loadSerial == serial) obj->loadJob = job;
}

// Ends a load, unless it has been overtaken. Say a load with serial 1 is due just as LoadAd raises
// the serial to 2: even if the cancel comes too late, 1 no longer matches and the old answer is
// dropped. Destroy raises the serial for the same reason.
void Network::Resolve(const std::shared_ptr<AdObject>& obj, uint64_t serial, bool fill) {
  AdEvents ev;
  {
    std::lock_guard<std::mutex> lock(obj->mutex);
    if (obj->loadSerial != serial || obj->state != AdState::Loading) return;
    obj->loadJob = 0;
    // The state changes before the listener is called, so IsLoaded is already true inside
    // onAdLoaded.
    obj->state = fill ? AdState::Loaded : AdState::Failed;
    ev = obj->events;
  }
  if (obj->kind == AdKind::Banner) PostRefresh();
  if (fill) Call(ev.onAdLoaded);
  else Call(ev.onAdFailedToLoad, AdError{kErrorNoFill, "No fill."});
}

void Network::Show(const std::shared_ptr<AdObject>& obj) {
  // One full-screen ad at a time.
  if (auto up = views::FullScreen(*this); up && up != obj) {
    eng::log::Warn("ad network: ", AdKindName(obj->kind), " not shown: another ad is on screen");
    // Only a rewarded ad has a notification for a failed show; an interstitial's refusal is just
    // logged. The refused ad keeps its state, so a loaded one can be shown later without another
    // load.
    if (obj->kind == AdKind::Rewarded) {
      AdEvents ev;
      {
        std::lock_guard<std::mutex> lock(obj->mutex);
        ev = obj->events;
      }
      Answer([ev] { Call(ev.onAdFailedToShow, AdError{kErrorInternal, "An ad is already showing."}); });
    }
    return;
  }
  AdEvents ev;
  bool ready, fails = false;
  {
    std::lock_guard<std::mutex> lock(obj->mutex);
    ev = obj->events;
    ready = obj->state == AdState::Loaded;
    // Draws come from the same dice as the fills, and are made for loaded rewarded ads alone, so
    // showing an interstitial does not shift the sequence. settings() takes the network's mutex
    // inside the object's: taking them in the opposite order elsewhere could deadlock.
    if (ready && obj->kind == AdKind::Rewarded) fails = dice().Fails(settings().showFailureRate);
    if (ready && !fails) {
      // Checked and changed under one lock, so of two Show calls on a loaded ad only one gets past
      // this point. Clearing `rewarded` lets an ad that was reloaded earn again.
      obj->state = AdState::Showing;
      obj->rewarded = false;
      obj->shownAt = thread().Now();
    } else if (ready && fails) {
      // A failed show uses up the load: the ad needs another LoadAd before it can be shown.
      obj->state = AdState::Failed;
    }
  }
  if (!ready || fails) {
    eng::log::Warn("ad network: ", AdKindName(obj->kind), " ", obj->unitId,
                   ready ? " failed to show" : " shown while not loaded");
    if (obj->kind == AdKind::Rewarded) {
      AdError err = ready ? AdError{kErrorInternal, "The ad failed to show."} : AdError{kErrorNotReady, "The ad is not ready."};
      Answer([ev, err] { Call(ev.onAdFailedToShow, err); });
    }
    return;
  }
  views::OpenFullScreen(*this, obj);
  // On a manual clock the opening listener runs here, so whatever it posts to the main thread is
  // queued ahead of the pause.
  Answer([ev] { Call(ev.onAdOpening); });
  PostAppPause(true);
  if (obj->kind == AdKind::Rewarded) {
    std::weak_ptr<AdObject> weak = obj;
    uint64_t job = thread().Schedule(settings().videoLength, [this, weak] {
      if (auto o = weak.lock()) EarnReward(o);
    });
    // The id is kept so that Close or Destroy can cancel the reward if the ad goes away before the
    // video ends.
    std::lock_guard<std::mutex> lock(obj->mutex);
    obj->rewardJob = job;
  }
}

// Grants the reward at most once per show: if the test driver earns it early, the timed job later
// finds `rewarded` set and returns.
void Network::EarnReward(const std::shared_ptr<AdObject>& obj) {
  AdEvents ev;
  {
    std::lock_guard<std::mutex> lock(obj->mutex);
    if (obj->kind != AdKind::Rewarded || obj->state != AdState::Showing || obj->rewarded) return;
    obj->rewarded = true;
    obj->rewardJob = 0;
    ev = obj->events;
  }
  // Called by the video's end (on the library's thread) or by the test driver: the listener
  // always hears it on the library's thread.
  if (thread().OnThread()) {
    Call(ev.onUserEarnedReward, Reward{});
  } else {
    thread().Schedule(0.0f, [ev] { Call(ev.onUserEarnedReward, Reward{}); });
    if (thread().manualClock()) thread().RunDue();
  }
}

void Network::Close(const std::shared_ptr<AdObject>& obj) {
  AdEvents ev;
  uint64_t rewardJob;
  {
    std::lock_guard<std::mutex> lock(obj->mutex);
    if (obj->state != AdState::Showing) return;
    // Leaving Showing before the cancel below matters: a reward job that has already begun but not
    // yet taken this lock will find the ad closed and give nothing. A second Close returns at the
    // check above.
    obj->state = AdState::Closed;
    rewardJob = obj->rewardJob;
    obj->rewardJob = 0;
    ev = obj->events;
  }
  if (rewardJob) thread().Cancel(rewardJob);  // closed before the end: no reward
  views::CloseFullScreen(*this, obj);
  std::weak_ptr<Network> weak = weak_from_this();
  Answer([ev, weak] {
    Call(ev.onAdClosed);
    if (auto n = weak.lock()) n->PostAppPause(false);  // after the listener's own posts
  });
}

// The ad stays Loaded and the app is not paused, so the banner remains on screen and can be tapped
// again.
void Network::BannerTapped(const std::shared_ptr<AdObject>& obj) {
  AdEvents ev;
  {
    std::lock_guard<std::mutex> lock(obj->mutex);
    if (obj->state != AdState::Loaded) return;
    ev = obj->events;
  }
  // The test banner's landing page opens and is closed again at once.
  Answer([ev] {
    Call(ev.onAdOpening);
    Call(ev.onAdClosed);
  });
}

}  // namespace detail

using detail::AdObject;
using detail::Network;

namespace {
bool g_iosPause = false;
}

// The names must match those ReadSettings looks up, and the ranges and the defaults quoted in the
// help text repeat the ones in ReadSettings and NetworkSettings, so a change to one needs the
// other.
void RegisterSettings() {
  using K = eng::SettingSpec::Kind;
  eng::DeclareSetting({"ad-latency", "S", "ads: seconds from a load request to its answer (default 0.5)", K::Float, 0, 600});
  eng::DeclareSetting({"ad-fill-rate", "R", "ads: share of loads that fill, 0..1 (default 1)", K::Float, 0, 1});
  eng::DeclareSetting({"ad-show-failure-rate", "R", "ads: share of rewarded videos that fail to show, 0..1 (default 0)",
                       K::Float, 0, 1});
  eng::DeclareSetting({"ad-video-length", "S", "ads: seconds a rewarded video runs (default 5)", K::Float, 0, 600});
  eng::DeclareSetting({"ad-inter-close-delay", "S", "ads: seconds before an interstitial can be closed (default 2)",
                       K::Float, 0, 600});
}

NetworkSettings CurrentSettings() {
  auto n = Network::Current();
  return n ? n->settings() : NetworkSettings{};
}

// FullScreenOnScreen returns these words to its callers, so they are more than log text.
const char* AdKindName(AdKind k) {
  switch (k) {
    case AdKind::Banner: return "banner";
    case AdKind::Interstitial: return "interstitial";
    case AdKind::Rewarded: return "rewarded";
  }
  return "?";
}

const char* AdStateName(AdState s) {
  switch (s) {
    case AdState::Idle: return "idle";
    case AdState::Loading: return "loading";
    case AdState::Loaded: return "loaded";
    case AdState::Failed: return "failed";
    case AdState::Showing: return "showing";
    case AdState::Closed: return "closed";
    case AdState::Destroyed: return "destroyed";
  }
  return "?";
}

void MobileAds::SetiOSAppPauseOnBackground(bool pause) { g_iosPause = pause; }

// The configuration is stored on the current run's network and does not need the library to have
// been started.
void MobileAds::SetRequestConfiguration(const RequestConfiguration& config) {
  auto n = Network::Current();
  if (!n) {
    eng::log::Warn("ad network: SetRequestConfiguration with no app running is ignored");
    return;
  }
  std::lock_guard<std::mutex> lock(n->mutex_);
  n->requestConfig = config;
}

RequestConfiguration MobileAds::GetRequestConfiguration() {
  auto n = Network::Current();
  if (!n) return {};
  std::lock_guard<std::mutex> lock(n->mutex_);
  return n->requestConfig;
}

// Every call is counted and gets its own completion, while the start-up work is done once. With no
// run, `onComplete` is not called at all. On a manual clock it runs before Initialize returns.
void MobileAds::Initialize(std::function<void(const InitializationStatus&)> onComplete) {
  auto n = Network::Current();
  if (!n) {
    eng::log::Warn("ad network: Initialize with no app running is ignored");
    return;
  }
  {
    std::lock_guard<std::mutex> lock(n->mutex_);
    ++n->initializeCalls;
  }
  // Called with the mutex released, because EnsureStarted locks it again.
  n->EnsureStarted();
  n->Answer([onComplete = std::move(onComplete)] {
    if (onComplete) onComplete(InitializationStatus{});
  });
}

int MobileAds::initializeCalls() {
  auto n = Network::Current();
  if (!n) return 0;
  std::lock_guard<std::mutex> lock(n->mutex_);
  return n->initializeCalls;
}

// The ad is bound to its network here for good, and only weakly. Once that run has ended, or if
// there was none, its load and show calls do nothing.
Ad::Ad(AdKind kind, std::string unitId) : obj_(std::make_shared<AdObject>()) {
  obj_->kind = kind;
  obj_->unitId = std::move(unitId);
  auto n = Network::Current();
  obj_->net = n;
  if (n) n->Register(obj_);
  else eng::log::Warn("ad network: a ", AdKindName(kind), " made with no app running stays idle");
}

// Dropped without Destroy: a load under way still answers, as a real library's would.
Ad::~Ad() = default;

// Replaces the whole set. The events are copied when a notification is prepared, so one already
// queued by Answer still goes to the old listeners.
void Ad::SetEvents(AdEvents events) {
  std::lock_guard<std::mutex> lock(obj_->mutex);
  obj_->events = std::move(events);
}

// Begins a new load from any state but Destroyed and Showing. A load under way is superseded, and
// an ad that was Loaded stops being so until the new answer arrives.
void Ad::LoadAd(const AdRequest&) {
  auto n = obj_->net.lock();
  if (!n) return;  // its run is gone
  uint64_t oldJob;
  {
    std::lock_guard<std::mutex> lock(obj_->mutex);
    if (obj_->state == AdState::Destroyed || obj_->state == AdState::Showing) {
      eng::log::Warn("ad network: LoadAd on a ", AdStateName(obj_->state), " ", AdKindName(obj_->kind));
      return;
    }
    ++obj_->loadSerial;
    oldJob = obj_->loadJob;
    obj_->loadJob = 0;
    obj_->state = AdState::Loading;
  }
  {
    std::lock_guard<std::mutex> lock(n->mutex_);
    // Bounds the request log: when it holds 10001 entries, the next load empties it and starts
    // again with one.
    if (n->requests.size() > 10000) n->requests.clear();
    n->requests.emplace_back(obj_->kind, obj_->unitId);
  }
  if (oldJob) n->thread().Cancel(oldJob);
  n->ScheduleLoad(obj_);
}

bool Ad::IsLoaded() const {
  std::lock_guard<std::mutex> lock(obj_->mutex);
  return obj_->state == AdState::Loaded;
}

// Final: LoadAd refuses a destroyed ad from here on. Pending load and reward jobs are cancelled,
// and their serial and state checks stop one that is already running. No onAdClosed is sent.
void Ad::Destroy() {
  uint64_t loadJob, rewardJob;
  bool wasShowing;
  {
    std::lock_guard<std::mutex> lock(obj_->mutex);
    if (obj_->state == AdState::Destroyed) return;
    wasShowing = obj_->state == AdState::Showing;
    obj_->state = AdState::Destroyed;
    ++obj_->loadSerial;
    loadJob = obj_->loadJob;
    rewardJob = obj_->rewardJob;
    obj_->loadJob = obj_->rewardJob = 0;
  }
  auto n = obj_->net.lock();
  if (!n) return;
  if (loadJob) n->thread().Cancel(loadJob);
  if (rewardJob) n->thread().Cancel(rewardJob);
  // Close would now return early, as the state is no longer Showing, so the view is taken down and
  // the app resumed here. Without the resume the app would stay paused.
  if (wasShowing) {
    detail::views::CloseFullScreen(*n, obj_);
    n->PostAppPause(false);
  }
  if (obj_->kind == AdKind::Banner) detail::views::Refresh(*n);
}

const std::string& Ad::unitId() const { return obj_->unitId; }

AdState Ad::state() const {
  std::lock_guard<std::mutex> lock(obj_->mutex);
  return obj_->state;
}

// The size and position are not used. Unlike the other kinds, a banner starts the library itself,
// so it works before Initialize.
BannerView::BannerView(std::string unitId, AdSize, AdPosition) : Ad(AdKind::Banner, std::move(unitId)) {
  if (auto n = obj_->net.lock()) n->EnsureStarted();
}

void BannerView::Show() {
  {
    std::lock_guard<std::mutex> lock(obj_->mutex);
    obj_->hidden = false;
  }
  if (auto n = obj_->net.lock()) detail::views::Refresh(*n);
}

// Sets a flag and leaves the load alone: a banner hidden while loading still becomes Loaded but
// reports "hidden", and Show brings it back without a new request.
void BannerView::Hide() {
  {
    std::lock_guard<std::mutex> lock(obj_->mutex);
    obj_->hidden = true;
  }
  if (auto n = obj_->net.lock()) detail::views::Refresh(*n);
}

InterstitialAd::InterstitialAd(std::string unitId) : Ad(AdKind::Interstitial, std::move(unitId)) {}
void InterstitialAd::Show() {
  if (auto n = obj_->net.lock()) n->Show(obj_);
}

RewardedAd::RewardedAd(std::string unitId) : Ad(AdKind::Rewarded, std::move(unitId)) {}
void RewardedAd::Show() {
  if (auto n = obj_->net.lock()) n->Show(obj_);
}

// Gives "none" both when no run exists and when no full-screen ad is up.
std::string FullScreenOnScreen() {
  auto n = Network::Current();
  auto fs = n ? detail::views::FullScreen(*n) : nullptr;
  if (!fs) return "none";
  return AdKindName(fs->kind);
}

// Reports on the most recently created banner still alive. If that one has been destroyed but is
// still held, the answer is "none" even when an older banner is loaded.
std::string BannerOnScreen() {
  auto n = Network::Current();
  if (!n) return "none";
  std::shared_ptr<AdObject> latest;
  for (auto& o : n->Live())
    if (o->kind == AdKind::Banner) latest = o;
  if (!latest) return "none";
  std::lock_guard<std::mutex> lock(latest->mutex);
  switch (latest->state) {
    case AdState::Loading: return "loading";
    case AdState::Loaded: return latest->hidden ? "hidden" : "shown";
    case AdState::Failed: return "failed";
    default: return "none";
  }
}

}  // namespace sdk::admob
