// Game records: a recorded 10-minute game replayed headless by the verifier (the figure a server
// pays per verified score: real-time factor = game seconds per second of replay), and the size
// of a 10-minute game's record, for a fixed-step run and for a window's varying frame times.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include <unistd.h>

#include "content/content.h"
#include "engine/app/app.h"
#include "engine/app/script.h"
#include "engine/base/log.h"
#include "engine/gui/gui.h"
#include "engine/time/time.h"
#include "record/format.h"
#include "record/recorder.h"
#include "record/verify.h"

namespace {

constexpr float kGameSeconds = 600.0f;

// A restless player's 10 minutes: a launch every 1.3 s somewhere across the lane, and now and
// then the buttons that end a lost game and start the next, close an offer or decline a video.
std::vector<eng::ScriptEvent> TenMinutesOfPlay(uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<float> x(150.0f, 390.0f);
  std::vector<eng::ScriptEvent> ev;
  auto add = [&ev](float at, eng::ScriptEvent::Kind k, glm::vec2 p = {}, std::string name = {}) {
    eng::ScriptEvent e;
    e.at = at;
    e.kind = k;
    e.point = p;
    e.name = std::move(name);
    ev.push_back(e);
  };
  // Whatever is up gets its way out: the cube-created offer and the lose popup (No thanks), the
  // best scores (Replay), an item offer (Close), an interstitial (its close button).
  const char* buttons[] = {"btnNoThanks", "btnReplay", "btnClose", "btnAdClose"};
  for (float t = 1.0f; t < kGameSeconds; t += 1.3f) {
    const float to = x(rng);
    add(t, eng::ScriptEvent::Press, {270.0f, 300.0f});
    for (int i = 1; i <= 4; ++i) add(t + 0.03f * float(i), eng::ScriptEvent::Drag, {270.0f + (to - 270.0f) * float(i) / 4, 300.0f});
    add(t + 0.15f, eng::ScriptEvent::Release, {to, 300.0f});
    for (int b = 0; b < 4; ++b) add(t + 0.5f + 0.15f * float(b), eng::ScriptEvent::Button, {}, buttons[b]);
  }
  return ev;
}

// Plays the 10 minutes headless while recording them, and returns the record's bytes. With
// `jitter`, the frame times vary as a window's do (whole ticks of 0.1 ms around 1/60 s).
std::string RecordTenMinutes(bool jitter) {
  static bool registered = false;
  if (!registered) {
    content::RegisterScenes();
    registered = true;
  }
  eng::log::SetQuiet(true);
  namespace fs = std::filesystem;
  const std::string dir = (fs::temp_directory_path() / ("dorv-bench-record-" + std::to_string(::getpid()))).string();
  fs::remove_all(dir);
  const std::string file = dir + "-game.dlr";
  {
    eng::Settings s;
    s.headless = true;
    s.dataDir = dir;
    s.seed = 20270102;
    s.seedGiven = true;
    eng::App app(std::move(s));
    eng::InstallScreenLayer(app);
    record::Recorder::Options o;
    o.gameRecord = false;
    o.extraFile = file;
    auto recorder = record::Recorder::Start(app, o);
    app.scene.LoadSceneNow("main");
    eng::InstallScriptEvents(app, TenMinutesOfPlay(7));
    // A window's frame times: 60 Hz with a millisecond of jitter, rounded to whole milliseconds
    // with the remainder carried on, as the recorder does for a window.
    std::mt19937_64 rng(3);
    std::normal_distribution<double> jitterMs(0.0, 1.0);
    double wall = 0;
    int64_t applied = 0;
    while (!app.quitting() && eng::GameClock().unscaledTime < kGameSeconds) {
      float dt = 1.0f / 60.0f;
      if (jitter) {
        wall += (1000.0 / 60.0 + jitterMs(rng)) / 1000.0;
        const int64_t total = std::llround(wall * record::kTicksPerSecond);
        dt = record::TicksToSeconds(total - applied);
        applied = total;
      }
      app.Frame(dt);
    }
    app.Quit();
    recorder->Finish("quit");
  }
  std::ifstream f(file, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  fs::remove_all(dir);
  fs::remove(file);
  eng::log::SetQuiet(false);
  return ss.str();
}

void ReplayBench(benchmark::State& state, bool jitter) {
  static std::string records[2];
  std::string& bytes = records[jitter ? 1 : 0];
  if (bytes.empty()) {
    bytes = RecordTenMinutes(jitter);
    // DORV_BENCH_RECORD_OUT=DIR keeps the recorded games, to watch them with --replay.
    if (const char* out = std::getenv("DORV_BENCH_RECORD_OUT"); out && *out)
      std::ofstream(std::string(out) + (jitter ? "/ten-minutes-window.dlr" : "/ten-minutes.dlr"), std::ios::binary)
          << bytes;
  }
  record::ReadResult parsed = record::ReadRecordBytes(bytes);
  eng::log::SetQuiet(true);
  record::VerifyResult v;
  for (auto _ : state) {
    v = record::VerifyRecordBytes(bytes);
    benchmark::DoNotOptimize(v.score);
  }
  eng::log::SetQuiet(false);
  if (!v.ok) state.SkipWithError(("the recorded game does not verify: " + v.reason + ": " + v.detail).c_str());
  state.counters["record_bytes"] = double(bytes.size());
  state.counters["frames"] = double(v.frames);
  state.counters["score"] = double(v.score);
  state.counters["game_s"] = v.gameSeconds;
  // Unscaled seconds of play replayed per second of replay (a popup that stops game time still
  // takes real time to play through).
  state.counters["realtime_factor"] =
      benchmark::Counter(double(kGameSeconds) * double(state.iterations()), benchmark::Counter::kIsRate);
  (void)parsed;
}

void BM_ReplayTenMinuteGame(benchmark::State& state) { ReplayBench(state, false); }
void BM_ReplayTenMinuteGameWindowTimes(benchmark::State& state) { ReplayBench(state, true); }

}  // namespace

BENCHMARK(BM_ReplayTenMinuteGame)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ReplayTenMinuteGameWindowTimes)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
