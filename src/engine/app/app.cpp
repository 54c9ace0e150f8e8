// The app: settings, random, main-thread queue, the frame loop and pause/resume/quit.
#include "engine/app/app.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cctype>
#include <filesystem>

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

void OnSignal(int) { g_signalQuit = true; }

bool ParseInt64(const std::string& s, int64_t& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(s.c_str(), &end, 10);
  if (errno != 0 || !end || *end != '\0') return false;
  out = v;
  return true;
}

bool ParseFloat(const std::string& s, float& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  float v = std::strtof(s.c_str(), &end);
  if (!end || *end != '\0') return false;
  out = v;
  return true;
}
}  // namespace

namespace {
std::vector<SettingSpec>& DeclaredList() {
  static std::vector<SettingSpec> list;
  return list;
}
}  // namespace

void DeclareSetting(SettingSpec spec) {
  for (SettingSpec& s : DeclaredList()) {
    if (s.name == spec.name) {
      s = std::move(spec);
      return;
    }
  }
  DeclaredList().push_back(std::move(spec));
}

const std::vector<SettingSpec>& DeclaredSettings() { return DeclaredList(); }

Settings ParseSettings(int argc, char** argv) {
  Settings s;
  auto need = [&](int& i, const std::string& flag) -> std::string {
    if (i + 1 >= argc) {
      s.errors.push_back(flag + " needs a value");
      return std::string();
    }
    return argv[++i];
  };
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    int64_t n = 0;
    float f = 0;
    if (a == "--headless") {
      s.headless = true;
    } else if (a == "--show-fps") {
      s.showFps = true;
    } else if (a == "--data-dir") {
      s.dataDir = need(i, a);
    } else if (a == "--profile") {
      std::string v = need(i, a);
      if (IsValidProfileName(v)) s.profile = v;
      else if (!v.empty()) s.errors.push_back("--profile: 1 to 32 letters, digits, '-' or '_': " + v);
    } else if (a == "--seed") {
      std::string v = need(i, a);
      if (ParseInt64(v, n)) {
        s.seed = uint64_t(n);
        s.seedGiven = true;
      } else if (!v.empty()) {
        s.errors.push_back("--seed: not a number: " + v);
      }
    } else if (a == "--seconds" || a == "--screenshot-at") {
      std::string v = need(i, a);
      if (ParseFloat(v, f) && f >= 0) {
        (a == "--seconds" ? s.seconds : s.screenshotAt) = f;
      } else if (!v.empty()) {
        s.errors.push_back(a + ": not a number of seconds: " + v);
      }
    } else if (a == "--screenshot") {
      s.screenshot = need(i, a);
    } else if (a == "--safe-area-top" || a == "--bench-frames" || a == "--bench-cubes" ||
               a == "--width" || a == "--height") {
      std::string v = need(i, a);
      if (ParseInt64(v, n) && n >= 0 && n < 100000) {
        int iv = int(n);
        if (a == "--safe-area-top") s.safeAreaTop = iv;
        else if (a == "--bench-frames") s.benchFrames = iv;
        else if (a == "--bench-cubes") s.benchCubes = iv;
        else if (a == "--width" && iv > 0) s.windowWidth = iv;
        else if (a == "--height" && iv > 0) s.windowHeight = iv;
      } else if (!v.empty()) {
        s.errors.push_back(a + ": not a whole number: " + v);
      }
    } else if (a == "--script") {
      s.script = need(i, a);
    } else if (a == "--dump-state") {
      s.dumpState = need(i, a);
    } else if (a == "--trace") {
      s.trace = need(i, a);
    } else if (a == "--assets") {
      s.assetsDir = need(i, a);
    } else if (a == "--scene") {
      s.scene = need(i, a);
    } else if (a == "--store-int" || a == "--store-text") {
      std::string v = need(i, a);
      auto eq = v.find('=');
      if (eq == std::string::npos || eq == 0) {
        if (!v.empty()) s.errors.push_back(a + ": expected KEY=VALUE, got " + v);
        continue;
      }
      std::string key = v.substr(0, eq), val = v.substr(eq + 1);
      if (a == "--store-text") {
        s.storeTexts.emplace_back(key, val);
      } else if (ParseInt64(val, n) && n >= INT32_MIN && n <= INT32_MAX) {
        s.storeInts.emplace_back(key, int32_t(n));
      } else {
        s.errors.push_back("--store-int: not a 32-bit integer: " + v);
      }
    } else if (a.rfind("--", 0) == 0 && i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0) {
      s.extra[a.substr(2)] = argv[++i];
    } else if (a.rfind("--", 0) == 0) {
      s.extra[a.substr(2)] = "1";
    } else {
      s.errors.push_back("unexpected argument: " + a);
    }
  }
  return s;
}

Random& GameRandom() {
  static Random r;
  return r;
}

Screen& GameScreen() {
  static Screen s;
  return s;
}

bool IsValidProfileName(const std::string& name) {
  if (name.empty() || name.size() > 32) return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
  return true;
}

std::string ResolveDataDir(const Settings& s) {
  std::string dir = ResolveMachineDir(s);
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
  if (ec) log::Error("cannot create the data folder ", dir, ": ", ec.message());
  return dir;
}

App::App(Settings s) : settings(std::move(s)) {
  g_app = this;
  SetCurrentScene(&scene);
  // A fresh app starts a fresh clock, queue and pointer (tests build several apps in a row).
  GameClock() = Clock{};
  GameScheduler().Clear();
  GameTweens().Clear();
  GameInput().Reset();
  for (const std::string& e : settings.errors) log::Warn("setting ignored: ", e);
  machineDir = ResolveMachineDir(settings);
  dataDir = ResolveDataDir(settings);
  log::SetFile(dataDir + "/debug.log");
  if (!settings.trace.empty())
    trace::Open(settings.trace, [](float& t, float& u) { t = GameClock().time, u = GameClock().unscaledTime; });
  uint64_t seed = settings.seedGiven
                      ? settings.seed
                      : uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
  GameRandom().Seed(seed);
  physics = std::make_unique<PhysicsWorld>();
  SetGamePhysics(physics.get());
  store = Store::Open(dataDir + "/store.db");
  for (auto& [k, v] : settings.storeInts) store->SetInt(k, v);
  for (auto& [k, v] : settings.storeTexts) store->SetString(k, v);
  Screen& screen = GameScreen();
  screen.width = settings.windowWidth;
  screen.height = settings.windowHeight;
  screen.safeArea = {0, 0, float(screen.width), float(screen.height - settings.safeAreaTop)};
}

App::~App() {
  scene.DestroyAllNow();
  GameScheduler().Clear();
  GameTweens().Clear();
  MainQueue().RunAll();
  if (physics) physics->Clear();
  SetGamePhysics(nullptr);
  physics.reset();
  store.reset();
  trace::Close();
  log::SetFile("");
  if (g_app == this) g_app = nullptr;
}

App* App::Current() { return g_app; }

void App::Frame(float realSeconds) {
  if (g_signalQuit.exchange(false)) Quit();
  if (quit_) return;
  Clock& clock = GameClock();
  clock.fixedDeltaTime = physics->fixedDeltaTime;
  clock.Advance(realSeconds);
  // 1. input (scripted events are queued first, so they count in this frame)
  for (auto& h : preInputHooks) h();
  if (quit_) return;
  GameInput().Sample();
  for (auto& h : inputHooks) h();
  // 2. main-thread queue
  MainQueue().RunAll();
  // 3. starts and updates
  scene.RunStartsAndUpdates();
  // 4. delayed calls and routines, then tweens
  GameScheduler().Tick();
  GameTweens().Tick(clock.deltaTime, clock.unscaledDeltaTime);
  // 5. physics
  physics->Advance(clock.deltaTime);
  // 6. removals and scene loads
  scene.FlushDestroyed();
  // 7. rendering
  for (auto& h : renderHooks) h();
  for (auto& h : endOfFrameHooks) h();
  if (settings.seconds >= 0.0f && clock.time >= settings.seconds - 1e-5f) Quit();
  // A headless run whose game time stands still (time scale 0 under a popup) would never reach
  // --seconds; after a minute of real time in which it stood still without a break, give up
  // rather than hang. Popups that stop time now and then, for a while each, never add up.
  if (clock.timeScale > 0.0f) {
    stillSince_ = -1.0f;
  } else if (stillSince_ < 0.0f) {
    stillSince_ = clock.unscaledTime - clock.unscaledDeltaTime;
  }
  if (settings.headless && settings.seconds >= 0.0f && !quit_ && stillSince_ >= 0.0f &&
      clock.unscaledTime - stillSince_ >= kStoodStillSeconds) {
    log::Warn("--seconds not reached: game time has stood still for ", kStoodStillSeconds,
              " s without a break (time scale 0, set by ",
              clock.scaleSetBy.empty() ? std::string("an unnamed caller") : clock.scaleSetBy, "); stopping");
    Quit();
  }
}

int App::Run() {
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  while (!quit_) {
    float dt = settings.fixedFrameTime;
    if (platformPump) dt = platformPump();
    Frame(dt);
  }
  return 0;
}

void App::Pause() {
  if (paused_) return;
  paused_ = true;
  scene.BroadcastPause(true);
  if (store) store->Checkpoint();
}

void App::Resume() {
  if (!paused_) return;
  paused_ = false;
  scene.BroadcastPause(false);
}

void App::Quit() {
  if (quitNotified_) return;
  quitNotified_ = true;
  quit_ = true;
  scene.BroadcastQuit();
  if (store) store->Checkpoint();
  for (auto& h : quitHooks) h();
}

}  // namespace eng
