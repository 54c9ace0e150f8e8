#pragma once
// Load on a dorv-backend server: many clients at once, each a player that logs in and then
// mixes score posts with reads of the top 100 and of the rows around itself. Measures requests
// per second and latencies, and checks afterwards that no acknowledged post was lost (each
// player's row holds the maximum it posted).
#include <cstdint>
#include <string>
#include <vector>

#include "backend/db.h"

namespace server {

struct LoadOptions {
  std::string url = "http://127.0.0.1:8080";
  std::vector<std::string> urls;  // several servers: clients take them in turn (default: url)
  int clients = 200;
  double seconds = 10;
  double postShare = 0.34;        // the rest split between top 100 and around-player
  bool topOnly = false;           // every request a top-100 read
  // 0: every client sends its next request as soon as the last is answered (the server's
  // capacity; latencies are then queueing at saturation). Above 0: the clients together send
  // this many requests per second, each on a fixed schedule, and a latency counts from when the
  // request was due, so a server that falls behind is not excused by the clients waiting.
  double rate = 0;
  uint64_t seed = 1;
  // Off for a server that keeps nothing (the bare HTTP layer): no check of the posts afterwards.
  bool checkLost = true;
};

struct LoadFigures {
  struct Kind {
    int64_t count = 0, errors = 0;
    double p50Ms = 0, p99Ms = 0, maxMs = 0;
    // The server's own time (its Server-Timing header): all of it, and its waits for a database
    // connection, for the turn to write, and the commit.
    double serverP50Ms = 0, serverP99Ms = 0;
    double poolP99Ms = 0, writerP99Ms = 0, commitP99Ms = 0;
  };
  Kind post, top, around;
  double seconds = 0;
  double requestsPerSecond = 0;
  int64_t lost = 0;         // players whose row is below the maximum they had acknowledged
  int64_t loginErrors = 0;
  bool paced = false;
  std::string Describe() const;
};

LoadFigures RunLoad(const LoadOptions& o);

// Fills a database with `players` players of the default title, each with an account, a
// random "cube-highscore" and an open session; returns their session tickets. For benchmarks
// and load runs, on a database of their own.
std::vector<std::string> SeedPlayers(sdk::backend::Db& db, int players, uint64_t seed);

}  // namespace server
