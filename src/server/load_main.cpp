// dorv-backend-load: load on running dorv-backend servers, or seeding of a database.
//   dorv-backend-load --url http://127.0.0.1:8080 [--url ...] [--clients 200] [--seconds 60]
//                     [--rate R]   (R requests/s on a fixed schedule; default: as fast as answered)
//                     [--top-only]   (every request a top-100 read)
//                     [--no-loss-check]   (a server that keeps nothing: the bare HTTP layer)
//                     [--record FILE ...]   (beside the mix, score posts carrying game records, each
//                     by a fresh player: FILE a finished game's record; forged ones are made from them)
//                     [--record-rate R] [--record-clients N] [--forged-share F] [--worker-cores N]
//                     [--record-burst N]   (only N record posts at once: the verification's throughput)
//   dorv-backend-load --seed-db STORE --players 100000   (a database of its own: makes players)
#include <cstdio>
#include <string>
#include <thread>

#include "backend/services.h"
#include "server/load.h"
#include "backend/pg_db.h"
#include "server/load_verify.h"

int main(int argc, char** argv) {
  server::LoadOptions o;
  server::RecordLoadOptions ro;
  int workerCores = 2;
  std::string seedDb;
  int players = 100000;
  for (int i = 1; i < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--top-only") {
      o.topOnly = true;
      --i;
      continue;
    }
    if (a == "--no-loss-check") {
      o.checkLost = false;
      --i;
      continue;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "%s needs a value\n", a.c_str());
      return 2;
    }
    std::string v = argv[i + 1];
    if (a == "--url") o.urls.push_back(v);
    else if (a == "--clients") o.clients = std::stoi(v);
    else if (a == "--seconds") o.seconds = std::stod(v);
    else if (a == "--post-share") o.postShare = std::stod(v);
    else if (a == "--rate") o.rate = std::stod(v);
    else if (a == "--record") ro.records.push_back(v);
    else if (a == "--record-rate") ro.rate = std::stod(v);
    else if (a == "--record-clients") ro.clients = std::stoi(v);
    else if (a == "--record-burst") ro.burst = std::stoi(v);
    else if (a == "--forged-share") ro.forgedShare = std::stod(v);
    else if (a == "--worker-cores") workerCores = std::stoi(v);
    else if (a == "--seed-db") seedDb = v;
    else if (a == "--players") players = std::stoi(v);
    else {
      std::fprintf(stderr, "unknown setting %s\n", a.c_str());
      return 2;
    }
  }
  if (!seedDb.empty()) {
    try {
      auto pool = std::make_shared<sdk::backend::DbPool>([&] { return server::OpenStore(seedDb); }, 1);
      sdk::backend::Services schema({}, pool);  // creates the schema
      auto db = pool->Take();
      server::SeedPlayers(*db, players, 1);
      std::printf("seeded %d players into %s\n", players, server::DescribeStore(seedDb).c_str());
      return 0;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "seeding failed: %s\n", e.what());
      return 1;
    }
  }
  ro.urls = o.urls.empty() ? std::vector<std::string>{o.url} : o.urls;
  ro.seconds = o.seconds;
  if (!ro.records.empty()) {
    std::string error;
    if (!server::CheckRecordFiles(ro.records, &error)) {
      std::fprintf(stderr, "dorv-backend-load: %s\n", error.c_str());
      return 2;
    }
  }
  auto recordsOk = [](const server::RecordLoadFigures& r) {
    return r.wrong == 0 && r.unsettled == 0 && r.failed == 0;
  };
  if (ro.burst > 0) {
    if (ro.records.empty()) {
      std::fprintf(stderr, "dorv-backend-load: --record-burst needs --record FILE\n");
      return 2;
    }
    server::RecordLoadFigures r = server::RunRecordLoad(ro);
    std::fputs(r.Describe(workerCores).c_str(), stdout);
    return recordsOk(r) ? 0 : 1;
  }
  server::RecordLoadFigures r;
  std::thread records;
  if (!ro.records.empty()) records = std::thread([&] { r = server::RunRecordLoad(ro); });
  server::LoadFigures f = server::RunLoad(o);
  if (records.joinable()) records.join();
  std::fputs(f.Describe().c_str(), stdout);
  if (!ro.records.empty()) std::fputs(r.Describe(workerCores).c_str(), stdout);
  return f.lost == 0 && f.loginErrors == 0 && (ro.records.empty() || recordsOk(r)) ? 0 : 1;
}
