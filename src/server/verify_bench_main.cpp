// dorv-verify-bench: figures for the server's score verification. Posts one game record many
// times (each as another player's game, so each is a new record) to the services on a fresh
// SQLite database, lets verification workers replay them, and prints the throughput per worker
// thread (one core each: every replay is a process of its own) and the latency from post to
// leaderboard.
//   dorv-verify-bench --record FILE --verifier build/dorv-lane [--posts N] [--workers N] [--dir D]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "backend/crypto.h"
#include "backend/services.h"
#include "backend/verify_queue.h"
#include "record/format.h"
#include "server/verify_workers.h"

using nlohmann::json;

// Works in stages: it reads the settings, prepares one account and one re-encoded record per post,
// times the posting and the replays, then reports from the verify_posts table. The services and
// the workers share one connection pool over bench.db in the work folder, and that database is how
// a post reaches a worker thread. The preparation must come before the clock starts, or account
// creation would count as verification time. The exit code is 0 when each post was accepted, 1
// when the run fails or a post is not accepted, and 2 for a bad command line.
int main(int argc, char** argv) {
  std::string recordFile, verifier, dir;
  // The parser raises both numbers to at least 1, also for text that atoi reads as 0: the report
  // reads list[0] and divides by the worker count.
  int posts = 16, workers = 2;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i], v = argv[i + 1];
    if (a == "--record") recordFile = v;
    else if (a == "--verifier") verifier = v;
    else if (a == "--posts") posts = std::max(1, std::atoi(v.c_str()));
    else if (a == "--workers") workers = std::max(1, std::atoi(v.c_str()));
    else if (a == "--dir") dir = v;
    else {
      std::fprintf(stderr, "dorv-verify-bench: unknown setting %s\n", a.c_str());
      return 2;
    }
  }
  if (recordFile.empty() || verifier.empty()) {
    std::fprintf(stderr, "usage: dorv-verify-bench --record FILE --verifier GAME [--posts N] [--workers N] [--dir D]\n");
    return 2;
  }
  record::ReadResult game = record::ReadRecordFile(recordFile);
  if (!game.ok || !game.sessions.back().end.is_object()) {
    std::fprintf(stderr, "dorv-verify-bench: %s is not a finished game record: %s\n", recordFile.c_str(), game.error.c_str());
    return 1;
  }
  const int64_t score = game.sessions.back().end.value("score", int64_t(0));
  namespace fs = std::filesystem;
  if (dir.empty()) dir = (fs::temp_directory_path() / ("dorv-verify-bench-" + std::to_string(::getpid()))).string();
  // Whatever the folder holds is deleted here and again at the end, so --dir must name one that
  // may be lost. The fresh database also matters to the report, which reads verify_posts without a
  // filter.
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string db = dir + "/bench.db";
  auto pool = std::make_shared<sdk::backend::DbPool>([db] { return sdk::backend::OpenSqlite(db); }, 8);
  sdk::backend::ServicesConfig cfg;
  cfg.batchPosts = true;
  sdk::backend::Services services(cfg, pool);
  auto call = [&](const std::string& c, const json& b, const std::string& cred) { return services.Handle(c, b, cred); };

  // The players and their records, made before the clock starts.
  struct Post {
    std::string ticket, record;
  };
  std::vector<Post> list;
  for (int i = 0; i < posts; ++i) {
    // Each call yields the credential of the next: the account's UserId and DeviceSecret give an
    // AccessToken, and that gives the SessionTicket and PlayFabId of the poster.
    auto a = call("SocialCreateAccount", {{"Name", "Bench " + std::to_string(i)}}, "");
    auto l = call("SocialLogin", {{"UserId", a.body.value("UserId", "")}, {"DeviceSecret", a.body.value("DeviceSecret", "")}}, "");
    auto b = call("LoginWithFacebook", {{"TitleId", sdk::backend::kDefaultTitleId}, {"AccessToken", l.body.value("AccessToken", "")}, {"CreateAccount", true}}, "");
    record::ReadResult mine = game;
    // A worker refuses a post as "other player" when the verdict's player is not the one who
    // posted, so each copy names its own account before it is encoded again.
    mine.sessions.back().end["player"] = b.body.value("PlayFabId", "");
    list.push_back({b.body.value("SessionTicket", ""), record::EncodeRecord(mine)});
  }
  uint64_t frames = 0;
  for (auto& s : game.sessions) frames += s.frames.size();

  server::VerifyWorkersOptions o;
  o.threads = workers;
  o.verifier = verifier;
  o.workDir = dir;
  o.pollMs = 5;
  const auto t0 = std::chrono::steady_clock::now();
  {
    // The block's end destroys the workers, which joins their threads, so the wall time below
    // covers the last job and the table is at rest when it is read.
    server::VerifyWorkers w(o, pool, services);
    for (auto& p : list) {
      auto r = call("UpdatePlayerStatistics",
                    {{"Statistics", json::array({{{"StatisticName", "cube-highscore"}, {"Value", score}}})},
                     {"Record", sdk::backend::Base64Encode(p.record)}},
                    p.ticket);
      if (r.status != 200) {
        std::fprintf(stderr, "dorv-verify-bench: post refused: %s\n", r.body.dump().c_str());
        return 1;
      }
    }
    // The lease is taken anew in each round, so the connection goes back to the pool between two
    // looks at the queue.
    for (;;) {
      auto lease = pool->Take();
      if (sdk::backend::PendingVerifyJobs(*lease) == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  auto lease = pool->Take();
  std::vector<double> latency;
  int64_t accepted = 0;
  std::map<std::string, int> refused;
  for (auto& r : lease->Query("SELECT status, done_at - created_at, reason FROM verify_posts")) {
    if (sdk::backend::AsText(r[0]) == "accepted") ++accepted;
    else ++refused[sdk::backend::AsText(r[2])];
    latency.push_back(double(sdk::backend::AsInt(r[1])));
  }
  std::sort(latency.begin(), latency.end());
  // Takes the value at the rank rounded down, without interpolation: with 16 latencies the median
  // is index 7 (0.5 * 15 = 7.5) and p95 is index 14 (14.25).
  auto pct = [&](double q) { return latency.empty() ? 0.0 : latency[size_t(q * double(latency.size() - 1))]; };
  // For example, 16 posts in 4 s with 2 workers are 4 posts/s in all and 2 per worker.
  const double perCore = double(posts) / wall / workers;
  std::printf("record: %zu bytes, %llu frames, score %lld\n", list[0].record.size(), (unsigned long long)frames,
              (long long)score);
  std::printf("posts: %d, accepted: %lld, workers: %d, wall: %.2f s\n", posts, (long long)accepted, workers, wall);
  for (auto& [reason, n] : refused) std::printf("refused: %d (%s)\n", n, reason.c_str());
  std::printf("throughput: %.2f posts/s, %.2f posts/s per worker core (%.0f game frames/s per core)\n",
              posts / wall, perCore, perCore * double(frames));
  std::printf("post to leaderboard: median %.0f ms, p95 %.0f ms, max %.0f ms\n", pct(0.5), pct(0.95), pct(1.0));
  fs::remove_all(dir);
  return accepted == posts ? 0 : 1;
}
