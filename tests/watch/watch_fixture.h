#pragma once
// Fixture for the watching tests: genuine game records made by the game executable, the real
// embedded services (SQLite in a machine folder), verified games put into their queue the way
// the server's verifier finishes them, and read-only snapshots of a player's store and of the
// services' tables, to show that watching leaves them as they were.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "backend/crypto.h"
#include "backend/db.h"
#include "backend/services.h"
#include "backend/verify_queue.h"
#include "harness/harness.h"
#include "record/format.h"

namespace watchtest {

inline std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
}

// Runs the game executable; returns its exit status, its output in `out`.
// `tmp`, when given, is the game's temp folder (where a watched game's folders go).
inline int RunGame(const std::string& args, std::string* out = nullptr, const std::string& tmp = "") {
  const std::string cmd = "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 " + (tmp.empty() ? "" : "TMPDIR=" + tmp + " ") +
                          std::string(DORV_LANE_EXE) + " " + args + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  const int status = ::pclose(p);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A record of a short genuine game of this build: the sample script's twelve launches and quit.
inline const std::string& SampleRecord() {
  static const std::string bytes = [] {
    const std::string dir = harness::MakeTempDir("watch-sample");
    std::string out;
    const int rc = RunGame("--headless --data-dir " + dir + " --seed 3 --script " DORV_SOURCE_DIR
                           "/samples/game.txt --seconds 20 --record " + dir + "/game.dlr",
                           &out);
    EXPECT_EQ(rc, 0) << out;
    std::string b = ReadAll(dir + "/game.dlr");
    std::filesystem::remove_all(dir);
    return b;
  }();
  return bytes;
}

// The same record as if another build had written it (every launch's header says so).
inline std::string AsOtherBuild(const std::string& bytes) {
  record::ReadResult r = record::ReadRecordBytes(bytes);
  EXPECT_TRUE(r.ok) << r.error;
  for (record::Session& s : r.sessions) s.header["build"] = "0123456789abcdef";
  return record::EncodeRecord(r);
}

// The score a record's last launch ended with.
inline int64_t RecordScore(const std::string& bytes) {
  record::ReadResult r = record::ReadRecordBytes(bytes);
  return r.ok && r.sessions.back().end.is_object() ? r.sessions.back().end.value("score", int64_t(-1)) : -1;
}

inline int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Puts `record` into the services' database (a machine folder's services.db, or a server's) as
// `player`'s accepted game, as the verifier leaves a post it replayed: queued, claimed and
// finished. Returns the post's id.
inline int64_t AcceptGame(const std::string& database, const std::string& player, const std::string& record,
                          int64_t value) {
  auto db = sdk::backend::OpenSqlite(database);
  const int64_t now = NowMs();
  sdk::backend::EnsureVerifySchema(*db);
  sdk::backend::Response r = sdk::backend::QueueScorePost(
      *db, player, "cube-highscore", value, {{"Record", sdk::backend::Base64Encode(record)}}, now);
  EXPECT_EQ(r.status, 200) << r.body.dump();
  auto job = sdk::backend::ClaimVerifyJob(*db, now, 60000);
  EXPECT_TRUE(job.has_value());
  if (!job) return 0;
  EXPECT_TRUE(sdk::backend::FinishVerifyJob(*db, job->id, true, "", "", 600, 10.0, now));
  return job->id;
}

// Puts `player`'s score on the leaderboard as the verifier does once it has accepted a post
// (the games here start from a laid-out board, which a real verifier would not take).
inline void PutOnLeaderboard(const std::string& database, const std::string& player, int64_t value) {
  auto pool = std::make_shared<sdk::backend::DbPool>([database] { return sdk::backend::OpenSqlite(database); }, 1);
  sdk::backend::Services services(sdk::backend::ServicesConfig{}, pool);
  services.PostVerifiedScore(player, "cube-highscore", value);
}

// Every row of the SQLite database's tables, as one text (read-only; WAL contents included).
inline std::string DatabaseText(const std::string& path, const std::vector<std::string>& tables) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return "cannot open " + path;
  }
  for (const std::string& t : tables) {
    out += "[" + t + "]\n";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, ("SELECT * FROM " + t + " ORDER BY 1").c_str(), -1, &st, nullptr) != SQLITE_OK) {
      out += "no table\n";
      continue;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        const unsigned char* v = sqlite3_column_text(st, c);
        out += v ? reinterpret_cast<const char*>(v) : "NULL";
        out += "|";
      }
      out += "\n";
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return out;
}

inline std::string StoreText(const std::string& dataDir) { return DatabaseText(dataDir + "/store.db", {"kv"}); }

// The services' tables a watched game could write to: accounts, logins, statistics, posts.
inline std::string ServicesText(const std::string& machineDir) {
  return DatabaseText(machineDir + "/services.db", {"social_accounts", "social_tokens", "players", "sessions",
                                                    "statistics", "verify_posts"}) +
         ReadAll(machineDir + "/social_accounts.json");
}

// What a watched game's calls would add to the services, without the values that differ from
// run to run (ids, tokens, times): the accounts by name, and how many tokens, players, sessions,
// statistics and posts there are, with the statistics' values and the posts' states.
inline std::string ServicesSummary(const std::string& machineDir) {
  auto db = sdk::backend::OpenSqlite(machineDir + "/services.db");
  std::string out = "accounts:";
  for (auto& r : db->Query("SELECT name FROM social_accounts ORDER BY name")) out += " " + sdk::backend::AsText(r[0]);
  for (const char* t : {"social_tokens", "players", "sessions", "statistics", "verify_posts"})
    out += std::string("\n") + t + ": " + std::to_string(db->Query(std::string("SELECT 1 FROM ") + t).size());
  out += "\nvalues:";
  for (auto& r : db->Query("SELECT value FROM statistics ORDER BY value")) out += " " + sdk::backend::AsText(r[0]);
  out += "\nposts:";
  for (auto& r : db->Query("SELECT id, status, value FROM verify_posts ORDER BY id"))
    out += " " + sdk::backend::AsText(r[0]) + "/" + sdk::backend::AsText(r[1]) + "/" + sdk::backend::AsText(r[2]);
  return out;
}

// Every file of a player's folder with its bytes (the store read as its rows): what a watched
// game must leave alone.
inline std::string FolderText(const std::string& dir) {
  std::string out;
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    // The store and its journal files are compared by their rows (reading them folds the journal
    // in, so whether the journal files exist says nothing).
    if (f.filename().string().rfind("store.db", 0) == 0) continue;
    out += "== " + std::filesystem::relative(f, dir).string() + "\n" + ReadAll(f.string()) + "\n";
  }
  return out + StoreText(dir);
}

}  // namespace watchtest
