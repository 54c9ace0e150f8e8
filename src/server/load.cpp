// The load run and the seeding of large databases.
#include "server/load.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <cstring>
#include <thread>

#include <nlohmann/json.hpp>

#include "backend/crypto.h"
#include "backend/services.h"

namespace server {

using nlohmann::json;

namespace {

// One request answered with status 200. kind is also the index into the lat and errors arrays of
// RunLoad, so a new kind needs a slot in both.
struct Sample {
  int kind;  // 0 post, 1 top, 2 around
  float ms;
  float serverMs;  // -1: the server did not say
  // Each of these is -1 when the header lacks that metric.
  float poolMs, writerMs, commitMs;
};

// Takes the element at size * q, rounded down, so the values must already be sorted in ascending
// order. With 10 values, 0.5 gives index 5 and 0.99 gives index 9; the min keeps a q of 1 on the
// last element.
double Percentile(std::vector<float>& sorted, double q) {
  if (sorted.empty()) return 0;
  return sorted[std::min(sorted.size() - 1, size_t(double(sorted.size()) * q))];
}

// Failed requests appear in errors and not in count or the latencies. The server's percentiles
// rest on the samples whose answer carried an app time, which may be fewer than count.
LoadFigures::Kind Summarise(std::vector<Sample>& samples, int64_t errors) {
  std::vector<float> ms, serverMs, pool, writer, commit;
  for (auto& s : samples) {
    ms.push_back(s.ms);
    // Without this the -1 markers would enter the sorted lists and pull the server's percentiles
    // down.
    if (s.serverMs < 0) continue;
    serverMs.push_back(s.serverMs);
    pool.push_back(s.poolMs);
    writer.push_back(s.writerMs);
    commit.push_back(s.commitMs);
  }
  LoadFigures::Kind k;
  k.count = int64_t(ms.size());
  k.errors = errors;
  // back() on an empty vector is undefined, so a kind without answers leaves here with its error
  // count and zero times.
  if (ms.empty()) return k;
  std::sort(ms.begin(), ms.end());
  k.p50Ms = Percentile(ms, 0.5);
  k.p99Ms = Percentile(ms, 0.99);
  k.maxMs = ms.back();
  std::sort(serverMs.begin(), serverMs.end());
  k.serverP50Ms = Percentile(serverMs, 0.5);
  k.serverP99Ms = Percentile(serverMs, 0.99);
  // Each wait is sorted on its own, so the three p99 figures may come from different requests and
  // do not add up to one request's time.
  for (auto* v : {&pool, &writer, &commit}) std::sort(v->begin(), v->end());
  k.poolP99Ms = Percentile(pool, 0.99);
  k.writerP99Ms = Percentile(writer, 0.99);
  k.commitP99Ms = Percentile(commit, 0.99);
  return k;
}

// One metric of "Server-Timing: app;dur=1.234, pool;dur=0.1, ..."; -1 when absent.
float ServerMs(const httplib::Result& res, const char* metric) {
  if (!res) return -1;
  std::string v = res->get_header_value("Server-Timing");
  size_t at = v.find(std::string(metric) + ";dur=");
  if (at == std::string::npos) return -1;
  // The 5 is the length of ";dur=". strtof stops at the first character that is no part of a
  // number, so "app;dur=1.234, pool" gives 1.234.
  return std::strtof(v.c_str() + at + std::strlen(metric) + 5, nullptr);
}

}  // namespace

std::string LoadFigures::Describe() const {
  std::ostringstream s;
  char line[256];
  std::snprintf(line, sizeof line, "%.0f requests/s over %.1f s%s; lost %lld; login errors %lld\n", requestsPerSecond,
                seconds, paced ? " (paced)" : " (as fast as answered)", (long long)lost, (long long)loginErrors);
  s << line;
  auto row = [&](const char* name, const Kind& k) {
    std::snprintf(line, sizeof line,
                  "  %-14s %8lld requests  %6lld errors  p50 %7.2f ms  p99 %7.2f ms  max %7.2f ms"
                  "\n  %-14s in the server: p50 %7.2f ms  p99 %7.2f ms; p99 waits: connection %.2f, writer %.2f,"
                  " commit %.2f ms\n",
                  name, (long long)k.count, (long long)k.errors, k.p50Ms, k.p99Ms, k.maxMs, "", k.serverP50Ms,
                  k.serverP99Ms, k.poolP99Ms, k.writerP99Ms, k.commitP99Ms);
    s << line;
  };
  row("post", post);
  row("top 100", top);
  row("around-player", around);
  return s.str();
}

// Runs one thread per client. Each logs in, waits for the common start, sends requests until the
// deadline, checks its own best post and then merges its samples under the mutex, so the clients
// share no lock while requests are being timed.
LoadFigures RunLoad(const LoadOptions& o) {
  using Clock = std::chrono::steady_clock;
  std::vector<std::string> urls = o.urls.empty() ? std::vector<std::string>{o.url} : o.urls;
  std::mutex mutex;
  std::vector<Sample> lat[3];
  int64_t errors[3] = {0, 0, 0};
  std::atomic<int64_t> lost{0}, loginErrors{0};
  // Counts the clients that are done with logging in, whether it worked or not; the main thread
  // waits until it reaches o.clients.
  std::atomic<int> loggedIn{0};
  // A plain variable, written before go is set and read by the clients after they see go, so the
  // atomic store orders the two.
  Clock::time_point start{};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int c = 0; c < o.clients; ++c) {
    threads.emplace_back([&, c] {
      // With two servers, clients 0, 2, 4 use the first and 1, 3, 5 the second, and each client
      // stays on its own for the whole run.
      httplib::Client cli(urls[size_t(c) % urls.size()]);
      cli.set_keep_alive(true);
      cli.set_tcp_nodelay(true);
      cli.set_connection_timeout(10, 0);
      cli.set_read_timeout(30, 0);
      // These belong to the latest call and are overwritten by the next one, so they must be read
      // before this client calls again.
      float serverMs = -1, poolMs = 0, writerMs = 0, commitMs = 0;
      std::string lastError;  // why the last request got no answer
      auto call = [&](const std::string& name, const json& body, const std::string& cred, int* status) {
        httplib::Headers h;
        if (!cred.empty()) h.emplace("Authorization", "Bearer " + cred);
        auto res = cli.Post(("/v1/" + name).c_str(), h, body.dump(), "application/json");
        *status = res ? res->status : 0;
        if (!res) lastError = httplib::to_string(res.error());
        serverMs = ServerMs(res, "app");
        poolMs = ServerMs(res, "pool");
        writerMs = ServerMs(res, "writer");
        commitMs = ServerMs(res, "commit");
        // Parsing without exceptions yields a discarded value for bad JSON. Replacing whatever is
        // not an object with an empty one lets callers use value() with a default, which throws on
        // other types.
        json out = res ? json::parse(res->body, nullptr, false) : json();
        return out.is_object() ? out : json::object();
      };
      int st = 0;
      std::string ticket;
      // Logging in takes three calls: the new account's id and secret buy an access token, and the
      // token buys the session ticket that the later requests carry. A failed step skips the rest
      // and leaves the ticket empty.
      json acc = call("SocialCreateAccount", {{"Name", "Load " + std::to_string(c)}}, "", &st);
      if (st == 200) {
        json tok = call("SocialLogin", {{"UserId", acc.value("UserId", "")}, {"DeviceSecret", acc.value("DeviceSecret", "")}},
                        "", &st);
        if (st == 200) {
          json login = call("LoginWithFacebook",
                            {{"TitleId", sdk::backend::kDefaultTitleId}, {"AccessToken", tok.value("AccessToken", "")},
                             {"CreateAccount", true}},
                            "", &st);
          if (st == 200) ticket = login.value("SessionTicket", "");
        }
      }
      if (ticket.empty()) {
        if (++loginErrors <= 3) {
          std::fprintf(stderr, "load: a client could not log in (status %d%s%s)\n", st, st ? "" : ": ",
                       st ? "" : lastError.c_str());
        }
        // A failed client must be counted too, or the main thread would wait for it forever.
        ++loggedIn;
        return;
      }
      ++loggedIn;
      while (!go) std::this_thread::yield();
      // Each client has its own generator, seeded from the run's seed and its number: seed 1 and
      // client 5 give 7924. The same options thus repeat each client's sequence of draws.
      std::mt19937_64 rng(o.seed * 7919 + uint64_t(c));
      std::uniform_real_distribution<double> pick(0, 1);
      std::uniform_int_distribution<int32_t> value(1, 2000000000);
      int64_t best = -1;  // the highest acknowledged post
      std::vector<Sample> mine;
      int64_t myErrors[3] = {0, 0, 0};
      // Checked before a request is sent, so the last one may finish after it.
      auto deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds));
      // Paced: this client's requests are due every `every`, the clients staggered across it.
      auto every = std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(o.rate > 0 ? double(o.clients) / o.rate : 0.0));
      // With 200 clients and a rate of 100, every is 2 s and client 50 starts 0.5 s in, which
      // spreads the requests evenly over the interval.
      auto due = start + every * c / std::max(1, o.clients);
      while (Clock::now() < deadline) {
        double r = pick(rng);
        // With a postShare of 0.34, r below 0.34 is a post, below 0.67 a top-100 read, and the
        // rest are around-player reads.
        int kind = o.topOnly ? 1 : r < o.postShare ? 0 : r < o.postShare + (1 - o.postShare) / 2 ? 1 : 2;
        auto t0 = Clock::now();
        if (o.rate > 0) {
          if (due >= deadline) break;
          // Returns at once when due has already passed, so a client that fell behind sends back
          // to back until it has caught up with its schedule.
          std::this_thread::sleep_until(due);
          t0 = due;  // late answers count from when the request was due
          due += every;
        }
        if (kind == 0) {
          int32_t v = value(rng);
          call("UpdatePlayerStatistics",
               {{"Statistics", json::array({{{"StatisticName", "cube-highscore"}, {"Value", v}}})}}, ticket, &st);
          if (st == 200) best = std::max<int64_t>(best, v);
        } else if (kind == 1) {
          call("GetLeaderboard", {{"StatisticName", "cube-highscore"}, {"MaxResultsCount", 100}, {"StartPosition", 0}},
               ticket, &st);
        } else {
          call("GetLeaderboardAroundPlayer", {{"StatisticName", "cube-highscore"}, {"MaxResultsCount", 10}}, ticket, &st);
        }
        float ms = std::chrono::duration<float, std::milli>(Clock::now() - t0).count();
        if (st == 200) {
          mine.push_back({kind, ms, serverMs, poolMs, writerMs, commitMs});
        } else {
          // One message per client and kind keeps a failing server from flooding the output, while
          // the count goes on.
          if (++myErrors[kind] == 1) {
            std::fprintf(stderr, "load: a request failed (status %d%s%s)\n", st, st ? "" : ": ", st ? "" : lastError.c_str());
          }
        }
      }
      // Runs after this client's last timed request and is not sampled. The one row asked for
      // should be the player's own and must equal best exactly; a failed read or a missing row
      // counts as lost as well.
      if (best >= 0 && o.checkLost) {
        json row = call("GetLeaderboardAroundPlayer", {{"StatisticName", "cube-highscore"}, {"MaxResultsCount", 1}},
                        ticket, &st);
        auto rows = row.value("Leaderboard", json::array());
        if (st != 200 || rows.empty() || rows[0].value("StatValue", int64_t(-1)) != best) ++lost;
      }
      std::lock_guard<std::mutex> lock(mutex);
      for (auto& s : mine) lat[s.kind].push_back(s);
      for (int k = 0; k < 3; ++k) errors[k] += myErrors[k];
    });
  }
  while (loggedIn < o.clients) std::this_thread::yield();
  // start must be set before go, because the clients compute their deadlines from it as soon as
  // they are released.
  start = Clock::now();
  go = true;
  for (auto& t : threads) t.join();
  LoadFigures f;
  // Taken after the join, so it covers answers that ran past the deadline and the final checks,
  // and can exceed o.seconds.
  f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  f.post = Summarise(lat[0], errors[0]);
  f.top = Summarise(lat[1], errors[1]);
  f.around = Summarise(lat[2], errors[2]);
  f.requestsPerSecond = double(f.post.count + f.top.count + f.around.count) / std::max(f.seconds, 1e-9);
  f.lost = lost;
  f.loginErrors = loginErrors;
  f.paced = o.rate > 0;
  return f;
}

// Writes straight to the tables instead of going through the server's calls, so the rows and the
// band counts here have to match what the services expect of each other.
std::vector<std::string> SeedPlayers(sdk::backend::Db& db, int players, uint64_t seed) {
  using sdk::backend::DbValue;
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<int32_t> value(1, 100000000);
  std::vector<std::string> tickets;
  tickets.reserve(size_t(players));
  int64_t now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  bool pg = db.dialect() == sdk::backend::Db::Dialect::Postgres;
  const int kBatch = 2000;
  std::map<int64_t, int64_t> bands;
  for (int done = 0; done < players;) {
    // Each batch is one transaction: 5000 players go in as 2000, 2000 and 1000.
    int n = std::min(kBatch, players - done);
    db.Transaction([&] {
      for (int i = 0; i < n; ++i) {
        std::string social = sdk::backend::RandomDigits(16);
        std::string player = sdk::backend::RandomHex(16);
        std::string ticket = sdk::backend::RandomToken();
        // The plain secret is dropped once hashed, so a seeded player is used through its returned
        // ticket.
        db.Query("INSERT INTO social_accounts (user_id, name, secret_hash, color, created_at) VALUES ($1, $2, $3, $4, $5)",
                 {social, "Seed " + std::to_string(done + i), sdk::backend::Sha256Hex(sdk::backend::RandomToken()),
                  int64_t(0x64B5F6), now});
        db.Query("INSERT INTO players (player_id, title_id, social_id, display_name, created_at) VALUES ($1, $2, $3, $3, $4)",
                 {player, std::string(sdk::backend::kDefaultTitleId), social, now});
        // The table holds the ticket's hash; the plain ticket exists just in the returned list.
        // The session expires in seven days.
        db.Query("INSERT INTO sessions (ticket_hash, player_id, expires_at) VALUES ($1, $2, $3)",
                 {sdk::backend::Sha256Hex(ticket), player, now + 7 * 24 * 3600});
        // Postgres draws the number from a sequence, the other dialect from a row in counters. It
        // goes both into reached_seq and into the sort key, so the two must use the same one.
        int64_t seq = pg ? sdk::backend::AsInt(db.Query("SELECT nextval('statistics_reach_seq')")[0][0])
                         : sdk::backend::AsInt(db.Query("UPDATE counters SET value = value + 1 WHERE name = 'reach' RETURNING value")[0][0]);
        int64_t v = value(rng);
        int64_t key = sdk::backend::StatSortKey(v, seq);
        // Counted in memory so that stat_bands gets one statement per band rather than one per
        // player.
        ++bands[sdk::backend::StatBand(v)];
        db.Query("INSERT INTO statistics (player_id, name, value, reached_seq, sort_key) VALUES ($1, $2, $3, $4, $5)",
                 {player, std::string("cube-highscore"), v, seq, key});
        tickets.push_back(ticket);
      }
    });
    done += n;
  }
  // Comes after the last batch, so the band counts match the new statistics rows once this
  // commits. A band that already exists is added to, which keeps the counts of earlier rows.
  db.Transaction([&] {
    for (auto& [band, count] : bands) {
      db.Query("INSERT INTO stat_bands (name, band, n) VALUES ('cube-highscore', $1, $2) "
               "ON CONFLICT (name, band) DO UPDATE SET n = stat_bands.n + excluded.n",
               {band, count});
    }
  });
  return tickets;
}

}  // namespace server
