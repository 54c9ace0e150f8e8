// Frame benchmarks of the renderer on its demo lane (needs a display: run under xvfb-run).
// Each prints the frame benchmark's JSON line (see engine/render/renderer.h): 300 frames after
// a one-second warm-up. Knobs for experiments: DORV_BENCH_ARGS (extra settings, e.g.
// "--msaa 4"), DORV_BENCH_BOXES (plain boxes instead of rounded ones), DORV_BENCH_WITHOUT (parts
// of the full lane to leave out: "labels trails effects screen").
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/app/app.h"
#include "engine/base/log.h"
#include "engine/gui/gui.h"
#include "render_demo.h"
#include "engine/render/renderer.h"

namespace {

void RunDemo(benchmark::State& state, samples::RenderDemoOptions opt) {
  for (auto _ : state) {
    std::string dir = (std::filesystem::temp_directory_path() /
                       ("dorv-bench-render-" + std::to_string(::getpid()))).string();
    std::vector<std::string> args{"dorv-bench", "--data-dir", dir, "--seed", "1"};
    // Extra settings for experiments, e.g. DORV_BENCH_ARGS="--msaa 0".
    if (const char* extra = std::getenv("DORV_BENCH_ARGS")) {
      std::istringstream in(extra);
      for (std::string a; in >> a;) args.push_back(a);
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    eng::log::SetQuiet(true);
    {
      eng::App app(eng::ParseSettings(int(argv.size()), argv.data()));
      eng::InstallScreenLayer(app);
      if (!eng::InstallPresentation(app)) {
        state.SkipWithError("no display (run under xvfb-run)");
        break;
      }
      eng::Scene::RegisterScene("bench-render", [opt](eng::Scene& s) { samples::BuildRenderDemo(s, opt); });
      app.scene.LoadSceneNow("bench-render");
      std::printf("%s cubes=%d: ", opt.labels ? "full" : "plain", opt.cubes);
      eng::RunFrameBench(app, 300, 1.0f);
    }
    eng::log::SetQuiet(false);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
}

void BM_PlainCubes(benchmark::State& state) {
  samples::RenderDemoOptions o;
  o.cubes = int(state.range(0));
  o.labels = o.trails = o.effects = o.screen = false;
  o.rounded = std::getenv("DORV_BENCH_BOXES") == nullptr;
  RunDemo(state, o);
}
BENCHMARK(BM_PlainCubes)->Arg(200)->Arg(400)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FullLane(benchmark::State& state) {
  samples::RenderDemoOptions o;
  o.cubes = int(state.range(0));
  // Parts can be left out to see what they cost, e.g. DORV_BENCH_WITHOUT="trails labels".
  if (const char* without = std::getenv("DORV_BENCH_WITHOUT")) {
    std::string w = without;
    o.labels = w.find("labels") == std::string::npos;
    o.trails = w.find("trails") == std::string::npos;
    o.effects = w.find("effects") == std::string::npos;
    o.screen = w.find("screen") == std::string::npos;
  }
  RunDemo(state, o);
}
BENCHMARK(BM_FullLane)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
