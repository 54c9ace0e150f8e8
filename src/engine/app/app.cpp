// The app: its state, the data folders, the frame loop and pause/resume/quit. The command line
// is read in settings.cpp.
#include "engine/app/app.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cctype>
#include <filesystem>

#include "engine/app/app_state.h"
#include "engine/app/run_observer.h"
#include "engine/base/log.h"
#include "engine/base/trace.h"
#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "engine/store/store.h"
#include "engine/time/time.h"
#include "engine/tween/tween.h"

namespace eng {

namespace {
App* g_app = nullptr;
std::atomic<bool> g_signalQuit{false};

// A signal handler may do very little, so it only raises a flag; the next Frame turns it into a
// Quit, which stores data and runs hooks.
void OnSignal(int) { g_signalQuit = true; }

}  // namespace

// The name becomes a folder under profiles/, so only letters, digits, '-' and '_' pass, 32
// characters at most. "../x" is refused for its dots and slash.
bool IsValidProfileName(const std::string& name) {
  if (name.empty() || name.size() > 32) return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
  return true;
}

std::string ResolveDataDir(const Settings& s) {
  std::string dir = ResolveMachineDir(s);
  // A refused profile name falls back to the machine folder without a log line here, so that run
  // shares the data of runs with no profile.
  if (s.profile.empty() || !IsValidProfileName(s.profile)) return dir;
  dir += "/profiles/" + s.profile;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) log::Error("cannot create the profile folder ", dir, ": ", ec.message());
  return dir;
}

std::string ResolveMachineDir(const Settings& s) {
  namespace fs = std::filesystem;
  std::string dir = s.dataDir;
  if (dir.empty()) {
    // An explicit dataDir wins, then XDG_DATA_HOME, then HOME, then the working directory. A
    // variable set to empty counts as unset. HOME=/home/me gives /home/me/.local/share/dorv-lane.
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) {
      dir = std::string(x) + "/dorv-lane";
    } else if (const char* h = std::getenv("HOME"); h && *h) {
      dir = std::string(h) + "/.local/share/dorv-lane";
    } else {
      dir = "./dorv-lane-data";
    }
  }
  std::error_code ec;
  fs::create_directories(dir, ec);
  // A failure is only logged; the path is still returned, and opening files in it is left to the
  // callers.
  if (ec) log::Error("cannot create the data folder ", dir, ": ", ec.message());
  return dir;
}

App::App(Settings s)
    : settings(std::move(s)), state_(std::make_unique<AppState>()), scene(state_->scene) {
  g_app = this;
  SetCurrentAppState(state_.get());
  SetCurrentScene(&scene);
  for (const std::string& e : settings.errors) log::Warn("setting ignored: ", e);
  machineDir = ResolveMachineDir(settings);
  dataDir = ResolveDataDir(settings);
  log::SetFile(dataDir + "/debug.log");
  if (!settings.trace.empty())
    trace::Open(settings.trace, [](float& t, float& u) { t = GameClock().time, u = GameClock().unscaledTime; });
  uint64_t seed = settings.seedGiven
                      ? settings.seed
                      : uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
  // Kept even when it came from the clock, so the seed of any run can be read back and given
  // again.
  this->seed = seed;
  state_->random.Seed(seed);
  state_->physics = std::make_unique<PhysicsWorld>();
  SetGamePhysics(state_->physics.get());
  store = Store::Open(dataDir + "/store.db");
  // Values from the settings overwrite the stored ones as soon as the store is open, before a
  // frame runs.
  for (auto& [k, v] : settings.storeInts) store->SetInt(k, v);
  for (auto& [k, v] : settings.storeTexts) store->SetString(k, v);
  Screen& screen = state_->screen;
  screen.width = settings.windowWidth;
  screen.height = settings.windowHeight;
  // The inset comes off the height only: a 1920 high window with a top inset of 80 leaves 1840,
  // starting at 0.
  screen.safeArea = {0, 0, float(screen.width), float(screen.height - settings.safeAreaTop)};
}

App::~App() {
  // Objects go first, while the scheduler, tweens, physics and store still exist for their
  // teardown to use.
  scene.DestroyAllNow();
  state_->scheduler.Clear();
  state_->tweens.Clear();
  // Calls still queued are run rather than dropped, so they must cope with the scene's objects
  // being gone.
  MainQueue().RunAll();
  if (state_->physics) state_->physics->Clear();
  SetGamePhysics(nullptr);
  state_->physics.reset();
  store.reset();
  trace::Close();
  log::SetFile("");
  if (g_app == this) {
    g_app = nullptr;
    SetCurrentAppState(nullptr);
  }
}

App* App::Current() { return g_app; }

// A quit pending on entry skips the whole frame, and one raised before input is sampled ends it
// there. A quit raised later lets the remaining steps finish, rendering included.
void App::Frame(float realSeconds) {
  RunObserver* observer = CurrentRunObserver();  // the run's seams (engine/app/run_observer.h)
  if (observer) realSeconds = observer->FrameTime(*this, realSeconds);
  // The exchange clears the flag, so if the observer refuses this quit, another signal is needed
  // to ask again.
  if (g_signalQuit.exchange(false)) Quit();
  if (quit_) return;
  // NotifyAppEvent passes this on to tell the observer where an event came from: Script up to the
  // sampling of input, Inside for the rest of the frame, Outside between frames.
  inputPhase_ = int(RunObserver::From::Script);
  Clock& clock = GameClock();
  PhysicsWorld& physics = *state_->physics;
  clock.fixedDeltaTime = physics.fixedDeltaTime;
  clock.Advance(realSeconds);
  // Step timing for the frame benchmark: a clock read between steps, nothing when off.
  using PhaseClock = std::chrono::steady_clock;
  PhaseClock::time_point mark = timePhases ? PhaseClock::now() : PhaseClock::time_point{};
  // Each call stores the milliseconds since the previous one and moves the mark, so the step times
  // do not overlap.
  auto lap = [&](double& into) {
    if (!timePhases) return;
    const PhaseClock::time_point now = PhaseClock::now();
    into = std::chrono::duration<double, std::milli>(now - mark).count();
    mark = now;
  };
  // 1. input (scripted events are queued first, so they count in this frame)
  for (auto& h : preInputHooks) h();
  if (observer) observer->BeforeSample(*this, GameInput());
  inputPhase_ = int(RunObserver::From::Inside);
  if (quit_) return FrameEnded(observer);
  GameInput().Sample();
  for (auto& h : inputHooks) h();
  lap(lastPhases.input);
  // 2. main-thread queue
  MainQueue().RunAll();
  lap(lastPhases.queue);
  // 3. starts and updates
  scene.RunStartsAndUpdates();
  lap(lastPhases.updates);
  // 4. delayed calls and routines, then tweens
  GameScheduler().Tick();
  GameTweens().Tick(clock.deltaTime, clock.unscaledDeltaTime);
  lap(lastPhases.timers);
  // 5. physics
  physics.Advance(clock.deltaTime);
  lap(lastPhases.physics);
  // 6. removals and scene loads
  scene.FlushDestroyed();
  lap(lastPhases.removals);
  // 7. rendering
  for (auto& h : renderHooks) h();
  for (auto& h : endOfFrameHooks) h();
  lap(lastPhases.render);
  // The small slack absorbs rounding in the summed frame times, which could otherwise cost one
  // extra frame. A negative limit means none.
  if (settings.seconds >= 0.0f && clock.time >= settings.seconds - 1e-5f) Quit();
  // A headless run whose game time stands still (time scale 0 under a popup) would never reach
  // --seconds; after a minute of real time in which it stood still without a break, give up
  // rather than hang. Popups that stop time now and then, for a while each, never add up.
  if (clock.timeScale > 0.0f && !clock.paused) {
    stillSince_ = -1.0f;
  } else if (stillSince_ < 0.0f) {
    // Counted from the start of this frame, so its own time is included: at 12.5 s after a 0.5 s
    // frame, the standstill began at 12.0. A value of -1 means game time is running.
    stillSince_ = clock.unscaledTime - clock.unscaledDeltaTime;
  }
  if (settings.headless && settings.seconds >= 0.0f && !quit_ && stillSince_ >= 0.0f &&
      clock.unscaledTime - stillSince_ >= kStoodStillSeconds) {
    log::Warn("--seconds not reached: game time has stood still for ", kStoodStillSeconds,
              " s without a break (",
              clock.paused ? std::string("the app is paused")
                           : "time scale 0, set by " +
                                 (clock.scaleSetBy.empty() ? std::string("an unnamed caller") : clock.scaleSetBy),
              "); stopping");
    Quit();
  }
  FrameEnded(observer);
}

int App::Run() {
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  while (!quit_) {
    float dt = settings.fixedFrameTime;
    // With a pump, its return value is the frame's real time; without one, frames run back to back
    // with the fixed time.
    if (platformPump) dt = platformPump();
    Frame(dt);
  }
  return 0;
}

void App::FrameEnded(RunObserver* observer) {
  // The phase changes only afterwards, so an event raised by the observer here still counts as
  // coming from inside the frame.
  if (observer) observer->FrameEnd(*this);
  inputPhase_ = int(RunObserver::From::Outside);
}

// The numbers passed in (0 pause, 1 resume, 2 quit) must match the order of AppEventKind. Without
// an observer every event goes ahead; when one returns false, the caller leaves before changing
// any state.
bool App::NotifyAppEvent(int kind) {
  RunObserver* o = CurrentRunObserver();
  return !o || o->AppEvent(*this, RunObserver::AppEventKind(kind), RunObserver::From(inputPhase_));
}

void App::Pause() {
  if (paused_ || !NotifyAppEvent(0)) return;
  paused_ = true;
  GameClock().paused = true;  // from the next frame on, game time stands still
  // Components store their data in this broadcast (the board save does), so the checkpoint has to
  // follow it.
  scene.BroadcastPause(true);
  if (store) store->Checkpoint();
}

void App::Resume() {
  if (!paused_ || !NotifyAppEvent(1)) return;
  paused_ = false;
  GameClock().paused = false;
  scene.BroadcastPause(false);
}

void App::Quit() {
  if (quitNotified_ || !NotifyAppEvent(2)) return;
  // Set before the broadcast, so a component or hook that calls Quit again does not start a second
  // round.
  quitNotified_ = true;
  quit_ = true;
  scene.BroadcastQuit();
  if (store) store->Checkpoint();
  // The hooks run after the checkpoint, so anything they write to the store is not covered by it.
  for (auto& h : quitHooks) h();
}

}  // namespace eng
