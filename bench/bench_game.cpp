// Gameplay benchmarks on the headless scene "main": one whole frame with a 60-cube heap awake,
// and the board save and restore with 60 cubes.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "content/content.h"
#include "core/DorvCube.h"
#include "core/DorvGun.h"
#include "core/GameData.h"
#include "core/SaveGameplayData.h"
#include "engine/app/app.h"
#include "engine/base/log.h"
#include "engine/gui/gui.h"
#include "engine/physics/physics.h"
#include "engine/time/time.h"

namespace {

// One physics step per frame, so that every measured frame steps the world once.
constexpr float kFrame = 0.02f;

// A headless app on a fresh data folder with the scene "main" loaded and past its restore.
struct Game {
  std::string dir;
  std::unique_ptr<eng::App> app;

  Game() {
    static bool registered = false;
    if (!registered) {
      content::RegisterScenes();
      registered = true;
    }
    eng::log::SetQuiet(true);
    dir = (std::filesystem::temp_directory_path() / ("dorv-bench-" + std::to_string(::getpid()))).string();
    std::filesystem::remove_all(dir);
    eng::Settings s;
    s.headless = true;
    s.dataDir = dir;
    s.seed = 1;
    s.seedGiven = true;
    app = std::make_unique<eng::App>(s);
    eng::InstallScreenLayer(*app);
    app->scene.LoadSceneNow("main");
    Run(0.7f);
  }
  ~Game() {
    app.reset();
    std::filesystem::remove_all(dir);
  }
  void Run(float seconds) {
    const float end = eng::GameClock().time + seconds;
    while (eng::GameClock().time < end) app->Frame(kFrame);
  }
  void WakeAll() {
    for (eng::Rigidbody* rb : app->scene.FindObjectsOfType<eng::Rigidbody>()) rb->WakeUp();
  }
  int BoardCubes() {
    int n = 0;
    for (DorvCube* c : app->scene.FindObjectsOfType<DorvCube>())
      if (!c->gameObject()->transform.parent() && !c->gameObject()->isPendingDestroy()) ++n;
    return n;
  }
};

void BM_GameFrame(benchmark::State& state) {
  Game g;
  content::LayOutBenchCubes(g.app->scene, int(state.range(0)));
  g.Run(0.5f);
  for (auto _ : state) {
    state.PauseTiming();
    g.WakeAll();  // the heap stays awake, as while cubes are landing on it
    state.ResumeTiming();
    g.app->Frame(kFrame);
  }
  state.counters["cubes"] = g.BoardCubes();
}
BENCHMARK(BM_GameFrame)->Arg(60)->Unit(benchmark::kMillisecond);

void BM_SaveBoard(benchmark::State& state) {
  Game g;
  content::LayOutBenchCubes(g.app->scene, int(state.range(0)));
  g.Run(0.2f);
  auto* saver = g.app->scene.FindObjectOfType<SaveGameplayData>();
  for (auto _ : state) saver->SaveGameData();
  state.counters["bytes"] = double(GameData::gameplayData().size());
}
BENCHMARK(BM_SaveBoard)->Arg(60)->Unit(benchmark::kMillisecond);

void BM_LoadBoard(benchmark::State& state) {
  Game g;
  content::LayOutBenchCubes(g.app->scene, int(state.range(0)));
  g.Run(0.2f);
  auto* saver = g.app->scene.FindObjectOfType<SaveGameplayData>();
  saver->SaveGameData();
  eng::Scene& scene = g.app->scene;
  auto clear = [&] {
    for (DorvCube* c : scene.FindObjectsOfType<DorvCube>()) scene.Destroy(c->gameObject());
    DorvGun::instance->currentDorv = nullptr;
    scene.FlushDestroyed();
  };
  for (auto _ : state) {
    state.PauseTiming();
    clear();
    state.ResumeTiming();
    saver->LoadGameplayData();
  }
  state.counters["cubes"] = g.BoardCubes();
}
BENCHMARK(BM_LoadBoard)->Arg(60)->Unit(benchmark::kMillisecond);

}  // namespace
