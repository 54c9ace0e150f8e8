// The game executable: reads the settings, builds the app with its screen layer and (in a
// windowed run) the window, renderer and sound, loads the scene "main" and runs the loop.
// Automation: --script, --dump-state, --store-int/--store-text, --bench-frames/--bench-cubes.
// A game watched from the leaderboard ends the player's app and plays in apps of its own; the
// player's game then starts again from what it saved.
#include <chrono>
#include <malloc.h>
#include <functional>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "content/content.h"
#include "content/screen.h"
#include "engine/app/app.h"
#include "engine/base/log.h"
#include "engine/app/script.h"
#include "engine/audio/audio.h"
#include "engine/gui/gui.h"
#include "engine/render/renderer.h"
#include "engine/store/json.h"
#include "engine/time/time.h"
#include "record/cli.h"
#include "record/embedded/embedded_verifier.h"
#include "record/watch.h"
#include "render_demo.h"
#include "sdk/admob/admob.h"
#include "sdk/facebook/facebook.h"
#include "sdk/backend/transport.h"
#include "sdk/vibrator.h"
#include "services/MyFireBaseRemoteConfig.h"
#include "social/WatchGame.h"

namespace {

// Every game module's settings and the game record's, declared before the command line is
// read, so that parsing and --help know them.
void RegisterGameSettings() {
  content::RegisterGameSettings();
  record::RegisterSettings();
}

// --reset-data: removes what the game keeps in this player's data folder, as on a fresh
// install. The machine's folder holds the other profiles in profiles/: they stay. A folder
// that holds files but no store is not taken for the game's (a mistyped --data-dir): nothing
// is removed then.
int ResetDataFolder(const std::string& dir, bool keepProfiles) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<fs::path> doomed;
  bool hasStore = false;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("store.db", 0) == 0) hasStore = true;
    if (keepProfiles && name == "profiles") continue;
    doomed.push_back(e.path());
  }
  if (ec) {
    std::fprintf(stderr, "dorv-lane: cannot read %s: %s\n", dir.c_str(), ec.message().c_str());
    return 1;
  }
  if (!doomed.empty() && !hasStore) {
    std::fprintf(stderr, "dorv-lane: %s holds no store.db, so it is not a Dorv Lane data folder: nothing removed\n",
                 dir.c_str());
    return 1;
  }
  int failed = 0;
  for (const fs::path& p : doomed) {
    fs::remove_all(p, ec);
    if (ec) {
      std::fprintf(stderr, "dorv-lane: cannot remove %s: %s\n", p.c_str(), ec.message().c_str());
      ++failed;
    }
  }
  std::printf("dorv-lane: reset %s: %zu entries removed%s\n", dir.c_str(), doomed.size() - size_t(failed),
              keepProfiles ? " (profiles/ kept)" : "");
  return failed ? 1 : 0;
}

// The script's events on the program's own clock: every app of the program (the player's game,
// a game watched from the leaderboard, the player's game again) takes the events that fall in
// its span of unscaled time, so one script can tap the watch mark, go back and play on.
class ScriptTimeline {
 public:
  bool Load(const std::string& path) {
    std::ifstream f(path);
    if (!f) {
      eng::log::Error("script: cannot read ", path);
      return false;
    }
    std::stringstream ss;
    ss << f.rdbuf();
    events_ = eng::ParseScript(ss.str(), errors_);
    path_ = path;
    given_ = true;
    return true;
  }
  // The events of the app starting now, on its own clock. The first app tells what was read
  // (its log, the data folder's debug.log, is open by then).
  void Install(eng::App& app) {
    if (!given_) return;
    if (!told_) {
      told_ = true;
      for (auto& e : errors_) eng::log::Warn("script ", path_, ": ", e, " (skipped)");
      eng::log::Info("script: ", events_.size(), " events from ", path_);
    }
    std::vector<eng::ScriptEvent> mine;
    for (eng::ScriptEvent e : events_) {
      if (e.at < offset_) continue;
      e.at -= offset_;
      mine.push_back(std::move(e));
    }
    eng::InstallScriptEvents(app, std::move(mine));
  }
  // The app has ended: the next one starts where its clock stopped.
  void Ended() { offset_ += eng::GameClock().unscaledTime; }

 private:
  std::vector<eng::ScriptEvent> events_;
  std::vector<std::string> errors_;
  std::string path_;
  float offset_ = 0.0f;
  bool given_ = false, told_ = false;
};

// Opens the window of an app (and, with its first frame, the sound device). False when it
// cannot be opened.
bool OpenWindow(eng::App& app) {
  if (!eng::InstallPresentation(app)) return false;
  // Opening the sound device can take a tenth of a second (longer without a sound server):
  // it waits until the first frame is on screen, under the start cover; the device starts
  // the music that was asked for meanwhile as it opens.
  app.endOfFrameHooks.push_back([opened = false]() mutable {
    if (opened) return;
    opened = true;
    sdk::Vibrator::StartControllers();
    eng::AudioDevice::Open();
  });
  return true;
}

// How a watched game is shown: in a window like the player's, the script's events in its span.
record::WatchHooks WatchHooks(const eng::Settings& player, ScriptTimeline& script) {
  record::WatchHooks h;
  if (!player.headless) h.present = [](eng::App& app) { return OpenWindow(app); };
  h.started = [&script](eng::App& app) { script.Install(app); };
  h.ended = [&script](eng::App&) { script.Ended(); };
  return h;
}

// One run of the player's game (or of --replay): builds the app, plays until it quits, ends
// its game record. Returns the exit status.
int PlayerRun(eng::Settings settings, bool first, ScriptTimeline& script, std::function<void()>& waitForAssets) {
  std::string recordError;
  std::unique_ptr<record::RunRecord> gameRecord = record::RunRecord::Begin(settings, recordError);
  if (!gameRecord) {
    std::fprintf(stderr, "dorv-lane: %s\n", recordError.c_str());
    return 2;
  }
  eng::App app(std::move(settings));
  eng::InstallScreenLayer(app);
  bool windowed = false;
  if (!app.settings.headless) {
    windowed = OpenWindow(app);
    if (!windowed) {
      eng::log::Error("cannot open a window (no display?); run with --headless to play without one");
      return 1;
    }
    // The game's scene opens under an opaque cover: show its colour now, while the pictures
    // are still being made and the scene built, rather than an empty window.
    if (app.settings.scene == "main") {
      const glm::vec4 c = content::kStartCoverColor;
      eng::PresentPlainFrame(c.r, c.g, c.b);
    }
  }

  if (first) {
    content::RegisterScenes();
    samples::RegisterRenderDemoScene();  // --scene render-demo: the renderer's look on its own
  }
  waitForAssets();
  if (!eng::Scene::HasScene(app.settings.scene)) {
    eng::log::Error("unknown scene '", app.settings.scene, "'");
    return 2;
  }
  gameRecord->Attach(app);  // every game is recorded (or --replay plays one back)
  // The embedded services' score posts are verified here (with --backend, the server does it).
  std::unique_ptr<record::EmbeddedVerifier> verifier =
      gameRecord->replaying() ? nullptr : record::EmbeddedVerifier::Start(app);
  app.scene.LoadSceneNow(app.settings.scene);

  script.Install(app);
  if (!app.settings.dumpState.empty()) content::InstallStateDump(app, app.settings.dumpState);

  const int benchCubes = app.settings.benchCubes;
  if (benchCubes > 0) {
    // The board restore runs 0.5 s after the scene starts; the benchmark heap goes in after it.
    app.preInputHooks.push_back([&app, laid = false, benchCubes]() mutable {
      if (!laid && eng::GameClock().time >= 0.6f) {
        laid = true;
        content::LayOutBenchCubes(app.scene, benchCubes);
      }
    });
  }

  int rc = 0;
  if (windowed && app.settings.benchFrames > 0) {
    rc = eng::RunFrameBench(app, app.settings.benchFrames);
  } else if (app.settings.headless && benchCubes > 0 && app.settings.seconds > 0) {
    auto t0 = std::chrono::steady_clock::now();
    rc = app.Run();
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("{\"cubes\":%d,\"game_s\":%.3f,\"wall_s\":%.4f,\"realtime_factor\":%.1f}\n",
                benchCubes, double(eng::GameClock().time), wall,
                wall > 0 ? double(eng::GameClock().time) / wall : 0.0);
  } else {
    rc = app.Run();
  }
  gameRecord->Finish(app);
  script.Ended();
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  RegisterGameSettings();
  eng::Settings settings = eng::ParseSettings(argc, argv);
  if (settings.showHelp) {
    std::fputs(eng::SettingsHelp().c_str(), stdout);
    return 0;
  }
  if (settings.showVersion) {
    std::printf("dorv-lane %s\n", eng::kVersion);
    return 0;
  }
  if (!settings.errors.empty()) {
    for (const std::string& e : settings.errors) std::fprintf(stderr, "dorv-lane: %s\n", e.c_str());
    return 2;
  }
  if (settings.printDataDir) {
    std::printf("%s\n", eng::ResolveDataDir(settings).c_str());
    return 0;
  }
  if (settings.resetData) return ResetDataFolder(eng::ResolveDataDir(settings), settings.profile.empty());
  if (int rc = record::VerifyCommand(settings); rc >= 0) return rc;  // --verify FILE
  eng::MarkProcessStart();
  // One malloc arena: the start-up workers would each keep an arena of their own for the life
  // of the process, several MB of resident memory for a few milliseconds of work.
  mallopt(M_ARENA_MAX, 1);
  // Pictures and sounds are made on worker threads while the window opens.
  std::function<void()> waitForAssets = content::PrewarmAssets();
  struct JoinAtExit {  // every way out of main waits for the workers
    std::function<void()>& wait;
    ~JoinAtExit() { wait(); }
  } joinAtExit{waitForAssets};
  // The leaderboard's games to watch are checked against this build's records.
  watch::SetChecker(record::WatchProblem);
  ScriptTimeline script;
  const bool replaying = settings.extra.count("replay") && !settings.extra.at("replay").empty();
  if (!settings.script.empty() && !replaying && !script.Load(settings.script)) return 1;
  // The player's game; a game watched from the leaderboard ends it (saved as at a quit), plays
  // in apps of its own, and then the player's game starts again from what it saved.
  // A later run goes on from the player's store as the earlier one left it: the command line's
  // store values and benchmark board were for the first run only.
  eng::Settings playerSettings = settings;
  playerSettings.storeInts.clear();
  playerSettings.storeTexts.clear();
  playerSettings.benchCubes = 0;
  // --record FILE keeps the first run's record (a later run would write the file afresh); the
  // game record beside the saved board goes on across the runs as across any launches.
  playerSettings.extra.erase("record");
  int rc = 0;
  for (bool first = true;; first = false) {
    eng::Settings runSettings = first ? std::move(settings) : playerSettings;
    rc = PlayerRun(std::move(runSettings), first, script, waitForAssets);
    std::optional<watch::Request> request = watch::TakeRequest();
    if (rc != 0 || !request) break;
    const record::WatchEnd end = record::RunWatch(*request, playerSettings, WatchHooks(playerSettings, script));
    eng::log::Info("watch: ", record::WatchEndName(end), "; ",
                   end == record::WatchEnd::Closed ? "the game ends" : "back to the player's game");
    if (end == record::WatchEnd::Closed) break;
  }
  eng::AudioDevice::Close();
  return rc;
}
