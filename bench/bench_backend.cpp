// The embedded services with 100,000 players on the machine's SQLite database: a score post,
// the top 100 and the rows around a player, as the game's calls reach the request handler.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>

#include "backend/services.h"
#include "server/load.h"

namespace {

using nlohmann::json;

// The seeded database and the request handler over it, shared by the benchmarks below. The tickets
// are what each call passes to Handle to say which player is calling.
struct Board {
  std::shared_ptr<sdk::backend::DbPool> pool;
  std::unique_ptr<sdk::backend::Services> services;
  std::vector<std::string> tickets;
};

// Builds the board on the first call and returns the same one afterwards. The library may run a
// benchmark function several times to settle its iteration count, and the static keeps the 100,000
// players from being seeded again. Scores posted by one benchmark therefore stay for the next.
Board& Seeded() {
  static Board b = [] {
    Board b;
    auto dir = std::filesystem::temp_directory_path() / ("dorv-bench-backend-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::string path = (dir / "services.db").string();
    // path is captured by value, so the opener stays usable after this lambda has returned.
    b.pool = std::make_shared<sdk::backend::DbPool>([path] { return sdk::backend::OpenSqlite(path); }, 1);
    b.services = std::make_unique<sdk::backend::Services>(sdk::backend::ServicesConfig{}, b.pool);
    auto db = b.pool->Take();
    b.tickets = server::SeedPlayers(*db, 100000, 7);
    return b;
  }();
  return b;
}

void BM_BackendPostScore(benchmark::State& state) {
  Board& b = Seeded();
  std::mt19937 rng(3);
  // The range includes both ends, hence size() - 1; it needs at least one ticket, as 0 - 1 would
  // wrap around.
  std::uniform_int_distribution<size_t> who(0, b.tickets.size() - 1);
  std::uniform_int_distribution<int32_t> value(1, 200000000);
  for (auto _ : state) {
    // Built inside the loop because each post carries a new value, so its cost is part of the
    // measured time.
    json body = {{"Statistics", json::array({{{"StatisticName", "cube-highscore"}, {"Value", value(rng)}}})}};
    auto r = b.services->Handle("UpdatePlayerStatistics", body, b.tickets[who(rng)]);
    if (r.status != 200) state.SkipWithError("post refused");
  }
}
BENCHMARK(BM_BackendPostScore)->Unit(benchmark::kMillisecond);

void BM_BackendLeaderboard(benchmark::State& state) {
  Board& b = Seeded();
  json body = {{"StatisticName", "cube-highscore"}, {"MaxResultsCount", state.range(0)}, {"StartPosition", 0}};
  for (auto _ : state) {
    auto r = b.services->Handle("GetLeaderboard", body, b.tickets[0]);
    // The status is tested first, so the rows are counted only in a successful reply; with
    // Arg(100) exactly 100 must come back.
    if (r.status != 200 || r.body["Leaderboard"].size() != size_t(state.range(0))) state.SkipWithError("bad board");
  }
}
BENCHMARK(BM_BackendLeaderboard)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_BackendAroundPlayer(benchmark::State& state) {
  Board& b = Seeded();
  // A fixed seed repeats the same sequence of players in every run.
  std::mt19937 rng(5);
  std::uniform_int_distribution<size_t> who(0, b.tickets.size() - 1);
  json body = {{"StatisticName", "cube-highscore"}, {"MaxResultsCount", state.range(0)}};
  for (auto _ : state) {
    auto r = b.services->Handle("GetLeaderboardAroundPlayer", body, b.tickets[who(rng)]);
    if (r.status != 200) state.SkipWithError("around refused");
  }
}
BENCHMARK(BM_BackendAroundPlayer)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace
