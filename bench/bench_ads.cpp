// Cost of the test banner while it is on screen during play: building its part of the draw
// list each frame (texts already rasterized), with the batches and vertices it adds.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "engine/app/app.h"
#include "engine/base/log.h"
#include "engine/gui/drawlist.h"
#include "engine/gui/gui.h"
#include "sdk/admob/admob.h"
#include "sdk/admob/test_driver.h"

namespace {

void BM_BannerDrawList(benchmark::State& state) {
  eng::log::SetQuiet(true);
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("dorv-bench-ads-" + std::to_string(::getpid()))).string();
  std::filesystem::remove_all(dir);
  {
    eng::Settings s;
    s.headless = true;
    s.dataDir = dir;
    auto app = std::make_unique<eng::App>(s);
    eng::InstallScreenLayer(*app);
    sdk::admob::TestDriver ads;
    sdk::admob::MobileAds::Initialize(nullptr);
    sdk::admob::BannerView banner(sdk::admob::kTestBannerId, sdk::admob::AdSize::Banner(),
                                  sdk::admob::AdPosition::Bottom);
    banner.LoadAd(sdk::admob::AdRequest{});
    ads.CompleteLoad(sdk::admob::AdKind::Banner);
    app->Frame(1.0f / 60.0f);
    app->Frame(1.0f / 60.0f);
    eng::DrawList dl;
    eng::BuildDrawList(dl);  // texts rasterize once here
    for (auto _ : state) {
      eng::BuildDrawList(dl);
      benchmark::DoNotOptimize(dl.vertices.data());
    }
    state.counters["batches"] = double(dl.batches.size());
    state.counters["vertices"] = double(dl.vertices.size());
    state.counters["shown"] = sdk::admob::BannerOnScreen() == "shown" ? 1.0 : 0.0;
    banner.Destroy();
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_BannerDrawList)->Unit(benchmark::kMicrosecond);

}  // namespace
