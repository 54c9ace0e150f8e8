#pragma once
// The app: command-line settings, the frame loop, pause/resume/quit, the data folder and the
// store. The log, the random streams, the screen and the main-thread queue are in engine/base. Presentation modules (window,
// renderer, screen widgets) plug into the loop through hooks, so a headless run is the same
// loop with nothing drawn and a fixed frame time.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/base/main_queue.h"
#include "engine/base/random.h"
#include "engine/base/screen.h"
#include "engine/scene/scene.h"

namespace eng {

class Store;
class PhysicsWorld;
class RunObserver;
struct AppState;

struct Settings {
  bool headless = false;
  std::string dataDir;          // empty: $XDG_DATA_HOME/dorv-lane (or ~/.local/share/dorv-lane)
  std::string profile;          // --profile NAME: a data folder of its own under profiles/NAME
  uint64_t seed = 0;            // 0: from the clock
  bool seedGiven = false;
  float seconds = -1.0f;        // stop after this much game time (< 0: never)
  float fixedFrameTime = 1.0f / 60.0f;  // headless frame time
  std::string screenshot;       // --screenshot FILE
  float screenshotAt = 1.0f;    // --screenshot-at S
  bool showFps = false;
  int safeAreaTop = 0;          // --safe-area-top N (pixels of a simulated notch)
  int windowWidth = 540, windowHeight = 960;
  std::string script;           // --script FILE
  std::string dumpState;        // --dump-state FILE
  std::string trace;            // --trace FILE: one JSON line per game event
  std::string assetsDir;        // --assets DIR: tuning record and ready-made boards from there
  std::vector<std::pair<std::string, int32_t>> storeInts;         // --store-int KEY=N
  std::vector<std::pair<std::string, std::string>> storeTexts;    // --store-text KEY=TEXT
  int benchFrames = 0;          // --bench-frames N
  int benchCubes = 0;           // --bench-cubes C
  std::string scene = "main";   // --scene NAME
  bool showHelp = false;        // --help: print SettingsHelp() and exit
  bool showVersion = false;     // --version: print kVersion and exit
  bool printDataDir = false;    // --print-data-dir: print ResolveDataDir() and exit
  bool resetData = false;       // --reset-data: empty this player's data folder and exit
  // Unknown settings, missing, malformed or out-of-range values: one line each, naming the
  // setting. The game exits with status 2 when there is any; other values are still applied.
  std::vector<std::string> errors;
  // Values of the settings declared with DeclareSetting, as text by name
  // without the dashes; a flag given reads "1".
  std::map<std::string, std::string> extra;
};

// One row of the table of settings that drives parsing, --help and the README's table. The
// engine's own rows come first (settings.cpp); a game module adds its rows (a service's
// latency, say) with DeclareSetting from a Register...Settings() function that main calls
// before the command line is read. The value given is checked against the kind and range and
// kept as text in Settings::extra under `name` (without the dashes), so the module reads it
// from there. Every row appears in --help and must have its row in the README's table.
struct SettingSpec {
  enum class Kind { Flag, Int, Float, Text };
  std::string name;       // "ad-latency" for --ad-latency
  std::string valueName;  // "S" (empty for a flag)
  std::string help;       // one line
  Kind kind = Kind::Text;
  double min = -1e300, max = 1e300;  // Int and Float: the accepted range
};
void DeclareSetting(SettingSpec spec);  // a second declaration of the same name replaces it
const std::vector<SettingSpec>& DeclaredSettings();

// Every row in the order --help lists them: the engine's own, then the declared ones.
std::vector<SettingSpec> AllSettings();

// Reads argv against the table. Errors are collected in Settings::errors (the good values are
// applied all the same); --help and --version set showHelp / showVersion.
Settings ParseSettings(int argc, char** argv);

// The text --help prints: a usage line and one line per setting, `--name VALUE  help`.
std::string SettingsHelp();

extern const char* const kVersion;  // "1.0.0"

class App {
 public:
  explicit App(Settings settings);
  ~App();
  static App* Current();

  Settings settings;

 private:
  // The clock, scheduler, tweens, pointer, event system, random stream, screen, physics world
  // and scene of this app (engine/app/app_state.h); built fresh with every App.
  std::unique_ptr<AppState> state_;

 public:
  AppState& state() { return *state_; }
  Scene& scene;  // the state's scene
  std::unique_ptr<Store> store;
  std::string machineDir;  // the data folder of this machine: services shared by every profile
  std::string dataDir;     // this player's data folder: machineDir, or machineDir/profiles/NAME
  // Unique per App within the process: what a service library knows about a run is keyed on it
  // (a later App may sit at the same address).
  const uint64_t runId = ++runCounter_;
  uint64_t seed = 0;  // the random stream's seed (given, or drawn from the clock at start)

  // Frame order (every frame):
  //   1. pointer input is sampled, then the input hooks run (screen widgets take their presses)
  //   2. the main-thread queue is worked off, in posting order
  //   3. Start of new components, then Update of active components
  //   4. named delayed calls and routines whose time has come, then tweens
  //   5. fixed physics steps of 0.02 s for the scaled time of this frame, each followed by its
  //      contact and trigger notifications
  //   6. objects whose removal was asked for are removed; a requested scene load happens
  //   7. the render hooks run (nothing in a headless run)
  void Frame(float realSeconds);
  // A headless --seconds run ends once game time has stood still this long without a break.
  static constexpr float kStoodStillSeconds = 60.0f;

  // Runs until quit: headless with the fixed frame time as fast as possible, windowed driven by
  // the platform hook. Returns the process exit code.
  int Run();

  // A pause (the window minimised or out of focus, a full-screen ad up) stops game time until
  // the resume, as a phone stops the game in the background.
  void Pause();   // OnApplicationPause(true) to every component, then a store checkpoint
  void Resume();  // OnApplicationPause(false)
  void Quit();    // OnApplicationQuit, store checkpoint, then the loop ends
  bool quitting() const { return quit_; }
  bool paused() const { return paused_; }

  // Milliseconds each step of the last frame took, measured only while `timePhases` is set
  // (the frame benchmark): input (step 1 with its hooks), queue (2), updates (3), timers (4),
  // physics (5), removals (6), render (7, with the end-of-frame hooks).
  struct FramePhases {
    double input = 0, queue = 0, updates = 0, timers = 0, physics = 0, removals = 0, render = 0;
  };
  bool timePhases = false;
  FramePhases lastPhases;

  // Hooks for presentation and automation.
  std::vector<std::function<void()>> preInputHooks;  // before input sampling (scripted events)
  std::vector<std::function<void()>> inputHooks;    // after input sampling (step 1)
  std::vector<std::function<void()>> renderHooks;   // step 7
  std::vector<std::function<void()>> endOfFrameHooks;  // after rendering (screenshots, scripts)
  std::vector<std::function<void()>> quitHooks;     // after OnApplicationQuit, before teardown
  std::vector<std::function<void()>> killHooks;     // a script's kill, just before the process ends
  // Windowed runs: polls the platform's events and returns the real seconds of this frame
  // (it may call Pause/Resume/Quit). Unset in headless runs.
  std::function<float()> platformPump;
  // The service stand-ins of this run, owned here and typed by the service layer. Declared
  // after the hooks, so they end (their threads stop) before the hooks and the state go.
  std::shared_ptr<void> services;

 private:
  void FrameEnded(RunObserver* observer);
  bool NotifyAppEvent(int kind);  // RunObserver::AppEventKind; false: the observer drops it
  bool quit_ = false;
  bool paused_ = false;
  bool quitNotified_ = false;
  float stillSince_ = -1.0f;  // unscaled time at which game time last began to stand still
  int inputPhase_ = 0;  // where a pause/resume/quit comes from (RunObserver::From)
  static inline std::atomic<uint64_t> runCounter_{0};
};

// Resolves the machine's data folder from the settings and creates it.
std::string ResolveMachineDir(const Settings& s);
// Resolves this player's data folder (the machine's, or its profiles/NAME) and creates it.
std::string ResolveDataDir(const Settings& s);
// A profile name is 1 to 32 letters, digits, '-' or '_' (it names a folder).
bool IsValidProfileName(const std::string& name);

}  // namespace eng
