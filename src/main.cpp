// The game executable: reads the settings, builds the app with its screen layer and (in a
// windowed run) the window, renderer and sound, loads the scene "main" and runs the loop.
// Automation: --script, --dump-state, --store-int/--store-text, --bench-frames/--bench-cubes.
#include <chrono>
#include <malloc.h>
#include <functional>
#include <cstdio>
#include <filesystem>
#include <fstream>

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
#include "render_demo.h"
#include "sdk/admob/admob.h"
#include "sdk/facebook/facebook.h"
#include "sdk/backend/transport.h"
#include "sdk/vibrator.h"
#include "services/MyFireBaseRemoteConfig.h"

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
  std::string recordError;
  std::unique_ptr<record::RunRecord> gameRecord = record::RunRecord::Begin(settings, recordError);
  if (!gameRecord) {
    std::fprintf(stderr, "dorv-lane: %s\n", recordError.c_str());
    return 2;
  }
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
  eng::App app(std::move(settings));
  eng::InstallScreenLayer(app);
  bool windowed = false;
  if (!app.settings.headless) {
    windowed = eng::InstallPresentation(app);
    if (!windowed) {
      eng::log::Error("cannot open a window (no display?); run with --headless to play without one");
      return 1;
    } else {
      // Opening the sound device can take a tenth of a second (longer without a sound server):
      // it waits until the first frame is on screen, under the start cover; the device starts
      // the music that was asked for meanwhile as it opens.
      app.endOfFrameHooks.push_back([opened = false]() mutable {
        if (opened) return;
        opened = true;
        sdk::Vibrator::StartControllers();
        eng::AudioDevice::Open();
      });
      // The game's scene opens under an opaque cover: show its colour now, while the pictures
      // are still being made and the scene built, rather than an empty window.
      if (app.settings.scene == "main") {
        const glm::vec4 c = content::kStartCoverColor;
        eng::PresentPlainFrame(c.r, c.g, c.b);
      }
    }
  }

  content::RegisterScenes();
  samples::RegisterRenderDemoScene();  // --scene render-demo: the renderer's look on its own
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

  if (!app.settings.script.empty()) eng::InstallScript(app, app.settings.script);
  if (!app.settings.dumpState.empty()) content::InstallStateDump(app, app.settings.dumpState);

  const int benchCubes = app.settings.benchCubes;
  if (benchCubes > 0) {
    // The board restore runs 0.5 s after the scene starts; the benchmark heap goes in after it.
    bool laid = false;
    app.preInputHooks.push_back([&app, &laid, benchCubes] {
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
  eng::AudioDevice::Close();
  return rc;
}
