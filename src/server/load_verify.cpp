// Score posts with records for load runs (see load_verify.h).
#include "server/load_verify.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "backend/crypto.h"
#include "backend/services.h"
#include "record/format.h"

namespace server {

using nlohmann::json;

namespace {

constexpr int kPollMs = 25;  // the latency's resolution; a few clients asking this often are light beside the mix

// A parsed record with the figures taken from it, read once and then copied for each post made
// from it.
struct Game {
  record::ReadResult rec;
  int64_t score = 0;
  double seconds = 0;
};

// Finished means read without damage or truncation, with at least one session whose last one has
// an end object. On failure g may be partly filled and must not be used.
bool ReadGame(const std::string& file, Game* g, std::string* error) {
  g->rec = record::ReadRecordFile(file);
  // The empty check has to stand before back(), which is undefined without sessions.
  if (!g->rec.ok || g->rec.damaged || g->rec.truncated || g->rec.sessions.empty() ||
      !g->rec.sessions.back().end.is_object()) {
    *error = file + " is not a finished game record" + (g->rec.error.empty() ? "" : ": " + g->rec.error);
    return false;
  }
  g->score = g->rec.sessions.back().end.value("score", int64_t(0));
  g->seconds = 0;
  // Sums the frame times of all sessions, so a game played in two sittings counts both, although
  // its score comes from the last one.
  for (const record::Session& s : g->rec.sessions)
    for (const record::Frame& f : s.frames) g->seconds += f.dt;
  return true;
}

// Needs ascending values. With 10 of them, 0.95 gives index 9, the largest.
double Percentile(std::vector<double>& sorted, double q) {
  if (sorted.empty()) return 0;
  return sorted[std::min(sorted.size() - 1, size_t(double(sorted.size()) * q))];
}

}  // namespace

// Stops at the first bad file and keeps nothing it read; RunRecordLoad reads the files again. An
// empty list is refused because the games are later picked by a remainder over their number.
bool CheckRecordFiles(const std::vector<std::string>& files, std::string* error) {
  if (files.empty()) {
    *error = "no record files";
    return false;
  }
  for (const std::string& f : files) {
    Game g;
    if (!ReadGame(f, &g, error)) return false;
  }
  return true;
}

std::string RecordLoadFigures::Describe(int workerCores) const {
  char line[512];
  std::ostringstream s;
  std::snprintf(line, sizeof line,
                "record posts: %lld posted, %lld accepted, %lld refused, %lld wrong verdicts, %lld unsettled, "
                "%lld failed, over %.1f s\n",
                (long long)posted, (long long)accepted, (long long)refused, (long long)wrong, (long long)unsettled,
                (long long)failed, seconds);
  s << line;
  // Posts without a verdict are left out, as they are no finished work.
  const double settled = double(accepted + refused);
  // Throughput is shown for a burst alone, since otherwise the schedule limits the rate. For
  // example, 120 verdicts in 60 s on 2 cores print 2.00 posts/s and 1.00 per core.
  if (burst && seconds > 0 && workerCores > 0) {
    std::snprintf(line, sizeof line,
                  "  verified: %.2f posts/s, %.2f posts/s per worker core (%d), %.0f s of recorded play (the "
                  "frame times' sum) per second per core\n",
                  settled / seconds, settled / seconds / workerCores, workerCores,
                  gameSeconds / seconds / workerCores);
    s << line;
  }
  std::snprintf(line, sizeof line, "  post to leaderboard (or refusal): median %.0f ms, p95 %.0f ms, max %.0f ms\n",
                p50Ms, p95Ms, maxMs);
  s << line;
  return s.str();
}

// Each client thread first creates its players and encodes their posts, then waits for the common
// start. After that it sends one post at a time and polls for its verdict before the next, so at
// most `clients` posts are in flight. o.urls must not be empty.
RecordLoadFigures RunRecordLoad(const RecordLoadOptions& o) {
  using Clock = std::chrono::steady_clock;
  RecordLoadFigures fig;
  std::vector<Game> games(o.records.size());
  for (size_t i = 0; i < games.size(); ++i) {
    std::string error;
    if (!ReadGame(o.records[i], &games[i], &error)) {
      std::fprintf(stderr, "load: %s\n", error.c_str());
      // Makes the caller's check of the figures fail although nothing was posted.
      fig.failed = 1;
      return fig;
    }
  }
  const int clients = std::max(1, o.clients);
  // A burst is divided rounding up. A paced run prepares one post more than its share: rate 2 for
  // 60 s over 4 clients gives 31 each, and the deadline cuts off what is left over.
  const int perClient = o.burst > 0 ? (o.burst + clients - 1) / clients
                                    : int(std::ceil(o.rate * o.seconds / clients)) + 1;
  std::mutex mutex;
  std::vector<double> latencies;
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::atomic<int64_t> posted{0}, accepted{0}, refused{0}, wrong{0}, unsettled{0}, failed{0};
  std::atomic<int64_t> playMs{0};
  // The clients update lastVerdict under the mutex; start is written once, before go.
  Clock::time_point start{}, lastVerdict{};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      httplib::Client cli(o.urls[size_t(c) % o.urls.size()]);
      cli.set_keep_alive(true);
      cli.set_tcp_nodelay(true);
      cli.set_connection_timeout(10, 0);
      cli.set_read_timeout(60, 0);
      auto call = [&](const std::string& name, const json& body, const std::string& cred, int* status) {
        httplib::Headers h;
        if (!cred.empty()) h.emplace("Authorization", "Bearer " + cred);
        auto res = cli.Post(("/v1/" + name).c_str(), h, body.dump(), "application/json");
        *status = res ? res->status : 0;
        json out = res ? json::parse(res->body, nullptr, false) : json();
        return out.is_object() ? out : json::object();
      };
      // The players and their posts, made before the clock starts.
      struct Post {
        // The body is complete JSON text, so copying, encoding and Base64 stay out of the measured
        // latency.
        std::string ticket, body;
        int64_t value = 0;
        bool forged = false;
        double seconds = 0;
      };
      std::vector<Post> posts;
      std::mt19937_64 rng(o.seed * 104729 + uint64_t(c));
      std::uniform_real_distribution<double> pick(0, 1);
      // The last clients take what remains: a burst of 10 over 4 clients gives 3, 3, 3 and 1. When
      // the remainder is already used up the max turns a negative share into 0.
      const int mine = o.burst > 0 ? std::max(0, std::min(perClient, o.burst - c * perClient)) : perClient;
      for (int i = 0; i < mine; ++i) {
        int st = 0;
        // A fresh player for each post has no earlier score, so the row read back later can be
        // compared with this post's value exactly.
        json acc = call("SocialCreateAccount", {{"Name", "Record " + std::to_string(c) + "." + std::to_string(i)}}, "", &st);
        json tok = call("SocialLogin", {{"UserId", acc.value("UserId", "")}, {"DeviceSecret", acc.value("DeviceSecret", "")}},
                        "", &st);
        json login = call("LoginWithFacebook",
                          {{"TitleId", sdk::backend::kDefaultTitleId}, {"AccessToken", tok.value("AccessToken", "")},
                           {"CreateAccount", true}},
                          "", &st);
        if (st != 200) {
          if (++failed <= 3) std::fprintf(stderr, "load: a record client could not log in (status %d)\n", st);
          continue;
        }
        // Walks through the games across clients and posts: with 4 clients and 3 games, client 1
        // uses games 1, 2 and 0.
        const Game& g = games[size_t(c + i * clients) % games.size()];
        // A copy, because games is shared by the threads and has to stay unchanged while they run.
        record::ReadResult r = g.rec;
        // Set for genuine posts too, so that the record names the player who posts it.
        r.sessions.back().end["player"] = login.value("PlayFabId", "");
        Post p;
        p.ticket = login.value("SessionTicket", "");
        p.value = g.score;
        p.seconds = g.seconds;
        p.forged = pick(rng) < o.forgedShare;
        if (p.forged) {
          // Half edit the record's score up, half post a genuine record with a higher score.
          p.value = g.score + 1000;
          // For a game of 5000 both kinds post 6000; with an even i the record says 6000 as well,
          // with an odd i it still says 5000.
          if (i % 2 == 0) r.sessions.back().end["score"] = p.value;
        }
        p.body = json{{"Statistics", json::array({{{"StatisticName", "cube-highscore"}, {"Value", p.value}}})},
                      {"Record", sdk::backend::Base64Encode(record::EncodeRecord(r))}}
                     .dump();
        posts.push_back(std::move(p));
      }
      ++ready;
      while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const auto every = std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(o.burst > 0 || o.rate <= 0 ? 0.0 : double(clients) / o.rate));
      // At a rate of 2 with 4 clients, every is 2 s and client 1 starts 0.5 s in. In a burst every
      // is zero and the clients start together.
      auto due = start + every * c / clients;
      const auto deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds));
      std::vector<double> mineLat;
      for (Post& p : posts) {
        // A burst ignores the deadline and sends all its prepared posts.
        if (o.burst <= 0) {
          if (due >= deadline) break;
          std::this_thread::sleep_until(due);
          due += every;
        }
        // Counts from the sending, not from when the post was due, so time lost waiting for the
        // previous verdict is not included.
        const auto t0 = Clock::now();
        httplib::Headers h{{"Authorization", "Bearer " + p.ticket}};
        auto res = cli.Post("/v1/UpdatePlayerStatistics", h, p.body, "application/json");
        json ans = res ? json::parse(res->body, nullptr, false) : json();
        if (!res || res->status != 200 || !ans.is_object()) {
          if (++failed <= 3)
            std::fprintf(stderr, "load: a record post failed (status %d): %s\n", res ? res->status : 0,
                         res ? res->body.substr(0, 200).c_str() : "");
          continue;
        }
        // Each post counted here ends as exactly one of accepted, refused or unsettled.
        ++posted;
        playMs += int64_t(p.seconds * 1000);
        const int64_t id = ans.value("PostId", int64_t(0));
        std::string status = "verifying";
        json last;
        const auto giveUp = Clock::now() + std::chrono::seconds(300);
        while (status == "verifying" && Clock::now() < giveUp) {
          std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
          int st = 0;
          last = call("GetScorePost", {{"PostId", id}}, p.ticket, &st);
          // A failed poll or an answer without a Status leaves the post verifying, and the loop
          // asks again until giveUp, 300 s on.
          if (st == 200) status = last.value("Status", "verifying");
        }
        // Taken before the leaderboard is read, so that check adds nothing to the latency.
        const auto t1 = Clock::now();
        if (status == "verifying") {
          ++unsettled;
          continue;
        }
        mineLat.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        {
          std::lock_guard<std::mutex> lock(mutex);
          // Threads may get here out of order, so the later time has to win.
          lastVerdict = std::max(lastVerdict, t1);
        }
        if (status == "accepted") {
          ++accepted;
          bool onBoard = false;
          int st = 0;
          json board = call("GetLeaderboardAroundPlayer", {{"StatisticName", "cube-highscore"}, {"MaxResultsCount", 1}},
                            p.ticket, &st);
          json rows = board.value("Leaderboard", json::array());
          onBoard = st == 200 && !rows.empty() && rows[0].value("StatValue", int64_t(-1)) == p.value;
          // An accepted post is wrong if it was forged, or if the player's row does not show
          // exactly the posted value.
          if (p.forged || !onBoard) {
            if (++wrong <= 3)
              std::fprintf(stderr, "load: %s\n", p.forged ? "a forged record was accepted" : "an accepted score is not on the board");
          }
        } else {
          ++refused;
          // The order of the tests matters: a refused forgery is the expected result and stops
          // before wrong is raised.
          if (!p.forged && ++wrong <= 3) std::fprintf(stderr, "load: a genuine record was refused: %s\n", last.dump().c_str());
        }
      }
      std::lock_guard<std::mutex> lock(mutex);
      latencies.insert(latencies.end(), mineLat.begin(), mineLat.end());
    });
  }
  while (ready < clients) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  start = Clock::now();
  // Without any verdict the duration stays 0, and Describe then leaves out the rates instead of
  // dividing by it.
  lastVerdict = start;
  go = true;
  for (auto& t : threads) t.join();
  fig.burst = o.burst > 0;
  fig.posted = posted;
  fig.accepted = accepted;
  fig.refused = refused;
  fig.wrong = wrong;
  fig.unsettled = unsettled;
  fig.failed = failed;
  fig.gameSeconds = double(playMs) / 1000.0;
  // Ends at the last verdict rather than at the join, so waiting for unsettled posts does not
  // lower the throughput by itself.
  fig.seconds = std::chrono::duration<double>(lastVerdict - start).count();
  std::sort(latencies.begin(), latencies.end());
  fig.p50Ms = Percentile(latencies, 0.5);
  fig.p95Ms = Percentile(latencies, 0.95);
  fig.maxMs = latencies.empty() ? 0 : latencies.back();
  return fig;
}

}  // namespace server
