// Store benchmarks: the cost of one durable write and one read on a file store, and the
// slowest of 10,000 back-to-back writes (the background checkpointer must keep every write
// short; SQLite's own checkpoint would stall one write for milliseconds every ~1000).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

#include "engine/base/log.h"
#include "engine/store/store.h"

namespace {

namespace fs = std::filesystem;

// A store file in a fresh temp folder, removed with the folder afterwards.
class BenchStore {
 public:
  explicit BenchStore(const char* name) {
    dir_ = fs::temp_directory_path() / (std::string("dorv-bench-store-") + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    store_ = eng::Store::Open((dir_ / "kv.db").string());
  }
  ~BenchStore() {
    store_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  eng::Store& operator*() { return *store_; }
  eng::Store* operator->() { return store_.get(); }
  uintmax_t WalBytes() const {
    std::error_code ec;
    auto n = fs::file_size(dir_ / "kv.db-wal", ec);
    return ec ? 0 : n;
  }

 private:
  fs::path dir_;
  std::unique_ptr<eng::Store> store_;
};

void BM_StoreWrite(benchmark::State& state) {
  BenchStore store("write");
  int32_t i = 0;
  for (auto _ : state) store->SetInt("coins", i++);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StoreWrite)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_StoreRead(benchmark::State& state) {
  BenchStore store("read");
  store->SetInt("coins", 1234);
  int64_t sum = 0;
  for (auto _ : state) sum += store->GetInt("coins", 0);
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StoreRead)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Times each of 10,000 consecutive writes on its own and reports the median, the 99th
// percentile and the slowest (µs), how many took over 2 ms, and the log size left at the end
// (KiB; it stays bounded only if the checkpointer keeps up).
void BM_StoreWriteWorstOf10000(benchmark::State& state) {
  constexpr int kWrites = 10000;
  std::vector<double> us(kWrites);
  double worst = 0, median = 0, p99 = 0, walKiB = 0, over2ms = 0;
  for (auto _ : state) {
    BenchStore store("worst");
    for (int i = 0; i < kWrites; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      store->SetInt("k" + std::to_string(i % 64), i);
      auto t1 = std::chrono::steady_clock::now();
      us[size_t(i)] = std::chrono::duration<double, std::micro>(t1 - t0).count();
    }
    walKiB = double(store.WalBytes()) / 1024.0;
    std::vector<double> sorted = us;
    std::sort(sorted.begin(), sorted.end());
    worst = std::max(worst, sorted.back());
    median = sorted[kWrites / 2];
    p99 = sorted[kWrites * 99 / 100];
    over2ms = double(sorted.end() - std::upper_bound(sorted.begin(), sorted.end(), 2000.0));
  }
  state.counters["median_us"] = median;
  state.counters["p99_us"] = p99;
  state.counters["max_us"] = worst;
  state.counters["over_2ms"] = over2ms;
  state.counters["wal_KiB"] = walKiB;
}
BENCHMARK(BM_StoreWriteWorstOf10000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

}  // namespace
