// The game executable: reads the settings, builds the app with its screen layer and (in a
// windowed run) the window, renderer and sound, loads the scene "main" and runs the loop.
// Automation: --script, --dump-state, --store-int/--store-text, --bench-frames/--bench-cubes.
#include <chrono>
#include <malloc.h>
#include <functional>
#include <cstdio>
#include <fstream>

#include "content/content.h"
#include "engine/app/app.h"
#include "engine/base/log.h"
#include "engine/app/script.h"
#include "engine/audio/audio.h"
#include "engine/gui/gui.h"
#include "engine/render/renderer.h"
#include "engine/store/json.h"
#include "engine/time/time.h"
#include "sdk/admob/admob.h"
#include "sdk/facebook/facebook.h"
#include "sdk/backend/transport.h"
#include "sdk/vibrator.h"
#include "services/MyFireBaseRemoteConfig.h"

namespace {

void PrintUsage() {
  std::printf(
      "Dorv Lane\n"
      "  --headless              no window or sound; fixed frame time, as fast as possible\n"
      "  --data-dir DIR          where the store and logs live\n"
      "  --seed N                random seed\n"
      "  --seconds S             stop after S seconds of game time (ends as a quit does)\n"
      "  --script FILE           timed pointer and app events (see the README)\n"
      "  --dump-state FILE       write the state as JSON when the run ends (also at a script's kill)\n"
      "  --trace FILE            one JSON line per game event (see the README)\n"
      "  --assets DIR            read the tuning record and ready-made boards from DIR\n"
      "  --store-int KEY=N       write an integer into the store before the scene loads\n"
      "  --store-text KEY=TEXT   write a text into the store before the scene loads\n"
      "  --screenshot FILE       write the window to a PNG ...\n"
      "  --screenshot-at S       ... after S seconds of game time\n"
      "  --show-fps              frame-time overlay\n"
      "  --safe-area-top N       simulate a notch of N pixels\n"
      "  --width W --height H    window size (default 540 x 960)\n"
      "  --bench-frames N        render N frames and print one JSON line of figures\n"
      "  --bench-cubes C         lay out C cubes on the board first\n");
}

}  // namespace

int main(int argc, char** argv) {
  MyFireBaseRemoteConfig::RegisterSettings();
  sdk::admob::RegisterSettings();  // before --help and parsing: the ad network's settings
  eng::RegisterRenderSettings();
  content::RegisterLookSettings();
  sdk::facebook::RegisterSettings();
  sdk::backend::RegisterBackendSettings();
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      PrintUsage();
      return 0;
    }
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
  eng::Settings settings = eng::ParseSettings(argc, argv);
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
    }
  }

  content::RegisterScenes();
  waitForAssets();
  if (!eng::Scene::HasScene(app.settings.scene)) {
    eng::log::Error("unknown scene '", app.settings.scene, "'");
    return 2;
  }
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
  eng::AudioDevice::Close();
  return rc;
}
