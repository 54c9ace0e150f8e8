// dorv-backend-load: load on running dorv-backend servers, or seeding of a database.
//   dorv-backend-load --url http://127.0.0.1:8080 [--url ...] [--clients 200] [--seconds 60]
//                     [--rate R]   (R requests/s on a fixed schedule; default: as fast as answered)
//                     [--top-only]   (every request a top-100 read)
//                     [--no-loss-check]   (a server that keeps nothing: the bare HTTP layer)
//   dorv-backend-load --seed-db STORE --players 100000   (a database of its own: makes players)
#include <cstdio>
#include <string>

#include "backend/services.h"
#include "server/load.h"
#include "backend/pg_db.h"

int main(int argc, char** argv) {
  server::LoadOptions o;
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
  server::LoadFigures f = server::RunLoad(o);
  std::fputs(f.Describe().c_str(), stdout);
  return f.lost == 0 && f.loginErrors == 0 ? 0 : 1;
}
