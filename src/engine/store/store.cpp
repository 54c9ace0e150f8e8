// The key/value store on SQLite: one table kv(key, value) where value is an INTEGER or TEXT
// cell, WAL journal with synchronous=NORMAL (a commit is in the log file before the write
// returns, so it survives the process being killed). SQLite's own checkpoint would stall a write
// for milliseconds every ~1000 commits, so it is off; a background thread on a second connection
// folds the log into the main file instead (holding writes back for a short last pass only when
// a steady stream of writes would otherwise let the log grow without bound), and Checkpoint()
// empties the log at pause and quit.
#include "engine/store/store.h"

#include <sqlite3.h>

#include <atomic>
#include <cassert>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "engine/base/log.h"
#include "engine/base/trace.h"

namespace eng {
namespace {

namespace fs = std::filesystem;

// PRAGMA application_id of our stores ("DRLN"); a SQLite file without it is someone else's.
constexpr int32_t kApplicationId = 0x44524C4E;
constexpr int32_t kSchemaVersion = 1;
// Log size (in pages, one or two per write) at which the background checkpointer is woken.
constexpr int kCheckpointPages = 1000;
// The checkpointer makes passes that never hold up the writer until one ends at most this many
// pages behind (or it has made kMaxPassivePasses). Only when the log has grown this large (a
// steady stream of writes never leaves it a quiet moment to start over) does it add a short
// pass that holds writes back.
constexpr int kCatchUpPages = 64;
constexpr int kMaxPassivePasses = 16;
// Set well above what a burst of 10,000 back-to-back writes leaves (about 20,000 pages), so no
// write on the frame ever waits for it; game play, with its quiet moments, never gets near it.
constexpr int kHoldWritesPages = 32 * kCheckpointPages;
// How long the game's connection waits for a lock held by another connection: our own
// checkpointer's short catch-up pass, or another process. The checkpointer itself gives up
// quickly and tries again on its next wake-up.
constexpr int kWriterLockWaitUs = 1'000'000;
constexpr int kCheckpointerLockWaitUs = 20'000;
// An open that finds the file locked tries again every 10 ms until half a second has passed
// (on top of the lock wait of the try itself).
constexpr int kOpenBusyGiveUpMs = 500;
constexpr int kOpenBusyWaitMs = 10;

// Damaged: the file's own bytes are bad (or it is not a store of ours): it is moved aside.
// Busy: another connection holds a lock. Unwritable: the file is fine but cannot be written
// here (read-only file or folder, disk full, I/O errors). Later: a store of ours in a layout a
// later version wrote. Only Damaged ever moves the player's file.
enum class OpenResult { Ok, Damaged, Busy, Unwritable, Later };

bool IsBusy(int rc) {
  int primary = rc & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

bool IsDamage(int rc) {
  int primary = rc & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_FORMAT;
}

OpenResult Classify(int rc) {
  if (IsBusy(rc)) return OpenResult::Busy;
  return IsDamage(rc) ? OpenResult::Damaged : OpenResult::Unwritable;
}

// A write that failed because of where the file lives, not because of what it holds.
bool IsUnwritable(int rc) {
  int primary = rc & 0xff;
  return primary == SQLITE_FULL || primary == SQLITE_READONLY || primary == SQLITE_IOERR ||
         primary == SQLITE_CANTOPEN || primary == SQLITE_PERM;
}

// A file: URI for `path` (percent-encoded), with `query` appended.
std::string FileUri(const std::string& path, const char* query) {
  static const char* hex = "0123456789ABCDEF";
  std::string uri = "file:";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += char(c);
    } else {
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 15];
    }
  }
  return uri + query;
}

// Runs `sql` (no parameters) and returns the first column of its first row in *firstText,
// if asked. Returns the SQLite result code.
int Exec(sqlite3* db, const char* sql, std::string* firstText = nullptr) {
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
  if (rc != SQLITE_OK) return rc;
  bool first = true;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    if (first && firstText) {
      const unsigned char* t = sqlite3_column_text(st, 0);
      *firstText = t ? reinterpret_cast<const char*>(t) : "";
    }
    first = false;
  }
  sqlite3_finalize(st);
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Busy handler that waits in short steps at first: the usual holder is our checkpointer
// finishing a pass of a few hundred microseconds, and SQLite's own handler sleeps a whole
// millisecond before the first retry. `limitUs` carries the total wait allowed, in µs.
int WaitForLock(void* limitUs, int count) {
  constexpr int kShortSteps = 40, kShortUs = 25, kLongUs = 1000;
  long long waited = count < kShortSteps ? count * kShortUs
                                         : kShortSteps * kShortUs + (count - kShortSteps) * (long long)kLongUs;
  if (waited >= reinterpret_cast<intptr_t>(limitUs)) return 0;
  std::this_thread::sleep_for(std::chrono::microseconds(count < kShortSteps ? kShortUs : kLongUs));
  return 1;
}

std::string Describe(sqlite3* db, int rc) {
  return log::Cat(sqlite3_errstr(rc), " (", db ? sqlite3_errmsg(db) : "no connection", ")");
}

}  // namespace

struct Store::Impl {
  std::string path;
  bool inMemory = false;
  // The file is fine but this run cannot write it: its data was copied into memory and the
  // game plays on with that copy.
  bool memoryCopy = false;
  bool toMemoryEmpty = false;  // Open: no file data to keep, an empty store in memory
  sqlite3* db = nullptr;

  // One statement of each kind, kept prepared; `mu` serializes their use.
  mutable std::mutex mu;
  sqlite3_stmt* getStmt = nullptr;
  sqlite3_stmt* hasStmt = nullptr;
  sqlite3_stmt* setStmt = nullptr;
  sqlite3_stmt* delStmt = nullptr;
  sqlite3_stmt* allStmt = nullptr;
  std::function<void(const std::string&)> writeObserver;  // used under `mu`

  // Background checkpointer. The writer only ever touches `pending` and, once per wake-up,
  // `wakeMu` for an instant; the checkpoint itself runs on `ckDb` under `ckRunMu`.
  sqlite3* ckDb = nullptr;
  std::thread ckThread;
  std::mutex wakeMu;
  std::condition_variable wakeCv;
  bool wake = false;
  bool stop = false;
  std::atomic<bool> pending{false};
  std::mutex ckRunMu;

  ~Impl() { Close(); }

  void Close() {
    StopCheckpointer();
    for (sqlite3_stmt** st : {&getStmt, &hasStmt, &setStmt, &delStmt, &allStmt}) {
      sqlite3_finalize(*st);
      *st = nullptr;
    }
    if (db) {
      sqlite3_close_v2(db);
      db = nullptr;
    }
  }

  void StopCheckpointer() {
    if (ckThread.joinable()) {
      {
        std::lock_guard<std::mutex> l(wakeMu);
        stop = true;
      }
      wakeCv.notify_one();
      ckThread.join();
    }
    if (ckDb) {
      sqlite3_close_v2(ckDb);
      ckDb = nullptr;
    }
    stop = false;
    wake = false;
    pending = false;
  }

  OpenResult OpenAt(const std::string& file, std::string* why);
  // SQLITE_OK with *empty set for a new database, SQLITE_OK for one of ours, else an error
  // (with *result set when the layout, not the reading, is the trouble).
  int CheckSchema(bool* empty, OpenResult* result, std::string* why);
  int PrepareStatements(std::string* why);
  void StartCheckpointer();
  void CheckpointLoop();
  static int OnWalCommit(void* self, sqlite3*, const char*, int pages);

  // Runs a prepared write statement (already bound); logs a failure. A write the file cannot
  // take (disk full, made read-only) moves the store into memory and is made there.
  void StepWrite(sqlite3_stmt* Impl::*which, const char* what, const std::string& key,
                 const std::function<void(sqlite3_stmt*)>& bind);

  // Opens an in-memory store holding a copy of the key/value rows of the file at `path`
  // (left untouched). Returns the number of rows copied, or -1 when the file's rows could not
  // be read (the memory store is then empty).
  int OpenMemoryCopy(std::string* why);
  // Copies the rows of `from` into this (in-memory) store's table.
  int CopyRowsFrom(sqlite3* from, std::string* why);
};

OpenResult Store::Impl::OpenAt(const std::string& file, std::string* why) {
  Close();
  int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  auto fail = [&](int code, const std::string& text) {
    *why = text;
    Close();
    return Classify(code);
  };
  auto failAs = [&](OpenResult result, const std::string& text) {
    *why = text;
    Close();
    return result;
  };
  if (rc != SQLITE_OK) return fail(rc, Describe(db, rc));
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_handler(db, &WaitForLock, reinterpret_cast<void*>(intptr_t(kWriterLockWaitUs)));
  if (!inMemory && sqlite3_db_readonly(db, "main") == 1) return failAs(OpenResult::Unwritable, "the file is read-only");

  // Nothing is written until the file has proved to be a store of ours (or empty): a file
  // moved aside keeps its bytes. The first read fails on garbage ("not a database"); the quick
  // check finds truncated or overwritten pages.
  std::string check;
  rc = Exec(db, "PRAGMA quick_check", &check);
  if (rc != SQLITE_OK) return fail(rc, Describe(db, rc));
  if (check != "ok") return failAs(OpenResult::Damaged, "integrity check: " + check);
  bool empty = false;
  OpenResult schema = OpenResult::Ok;
  rc = CheckSchema(&empty, &schema, why);
  if (rc != SQLITE_OK) return schema != OpenResult::Ok ? failAs(schema, *why) : fail(rc, *why);
  if (!empty) {
    rc = PrepareStatements(why);  // the table has the columns we use
    if (rc != SQLITE_OK) return IsBusy(rc) ? fail(rc, *why) : failAs(OpenResult::Damaged, *why);
  }

  std::string mode;
  rc = Exec(db, "PRAGMA journal_mode=WAL", &mode);
  if (rc != SQLITE_OK) return fail(rc, Describe(db, rc));
  if (!inMemory && mode != "wal") return failAs(OpenResult::Unwritable, "cannot use a write-ahead log (journal_mode " + mode + ")");
  if (empty) {
    // A new database: lay out the table and sign it as ours in one transaction. Another copy
    // of the game starting at the same moment may have done so since the look above, so the
    // look is made again inside the transaction; losing that race is no damage.
    rc = Exec(db, "BEGIN IMMEDIATE");
    if (rc != SQLITE_OK) return fail(rc, Describe(db, rc));
    rc = CheckSchema(&empty, &schema, why);
    if (rc == SQLITE_OK && empty) {
      std::string create = log::Cat(
          "CREATE TABLE IF NOT EXISTS kv(key TEXT PRIMARY KEY NOT NULL, value) WITHOUT ROWID;"
          "PRAGMA application_id=", kApplicationId, ";"
          "PRAGMA user_version=", kSchemaVersion, ";");
      char* err = nullptr;
      rc = sqlite3_exec(db, create.c_str(), nullptr, nullptr, &err);
      if (rc != SQLITE_OK) *why = log::Cat("cannot create the table: ", err ? err : sqlite3_errstr(rc));
      sqlite3_free(err);
    }
    if (rc == SQLITE_OK) {
      rc = Exec(db, "COMMIT");
      if (rc != SQLITE_OK) *why = Describe(db, rc);
    }
    if (rc != SQLITE_OK) {
      Exec(db, "ROLLBACK");
      // A store the other copy made in a layout we do not read is still not ours to move.
      return schema != OpenResult::Ok ? failAs(schema, *why) : fail(rc, *why);
    }
    rc = PrepareStatements(why);
    if (rc != SQLITE_OK) return IsBusy(rc) ? fail(rc, *why) : failAs(OpenResult::Damaged, *why);
  }

  if (!inMemory) {
    // NORMAL: commits are written to the log but not synced; a crash of the process loses
    // nothing, a power cut may lose the last few writes.
    Exec(db, "PRAGMA synchronous=NORMAL");
    Exec(db, "PRAGMA wal_autocheckpoint=0");
  }

  return OpenResult::Ok;
}

int Store::Impl::PrepareStatements(std::string* why) {
  struct { sqlite3_stmt** st; const char* sql; } stmts[] = {
      {&getStmt, "SELECT value FROM kv WHERE key = ?1"},
      {&hasStmt, "SELECT 1 FROM kv WHERE key = ?1"},
      {&setStmt, "INSERT INTO kv(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value"},
      {&delStmt, "DELETE FROM kv WHERE key = ?1"},
      {&allStmt, "SELECT key, value FROM kv ORDER BY key"},
  };
  for (auto& s : stmts) {
    int rc = sqlite3_prepare_v3(db, s.sql, -1, SQLITE_PREPARE_PERSISTENT, s.st, nullptr);
    if (rc != SQLITE_OK) {
      *why = "unexpected table layout: " + Describe(db, rc);
      return rc;
    }
  }
  return SQLITE_OK;
}

int Store::Impl::CheckSchema(bool* empty, OpenResult* result, std::string* why) {
  std::string appId, version, objects;
  int rc = Exec(db, "PRAGMA application_id", &appId);
  if (rc == SQLITE_OK) rc = Exec(db, "PRAGMA user_version", &version);
  if (rc == SQLITE_OK) rc = Exec(db, "SELECT count(*) FROM sqlite_schema", &objects);
  if (rc != SQLITE_OK) {
    *why = Describe(db, rc);
    return rc;
  }
  *empty = appId == "0" && version == "0" && objects == "0";
  if (*empty) return SQLITE_OK;
  if (appId != std::to_string(kApplicationId)) {
    *why = "an SQLite database, but not a Dorv Lane store (application_id " + appId + ")";
    *result = OpenResult::Damaged;
    return SQLITE_ERROR;
  }
  if (version != std::to_string(kSchemaVersion)) {
    *why = "store layout version " + version + " is not one this build reads";
    // A later version's store holds the player's progress in a layout of its own: never ours
    // to reset. An older layout than ours was never written by any version.
    *result = std::atoll(version.c_str()) > kSchemaVersion ? OpenResult::Later : OpenResult::Damaged;
    return SQLITE_ERROR;
  }
  return SQLITE_OK;
}

int Store::Impl::OnWalCommit(void* self, sqlite3*, const char*, int pages) {
  auto* impl = static_cast<Impl*>(self);
  if (pages >= kCheckpointPages && !impl->pending.exchange(true)) {
    {
      std::lock_guard<std::mutex> l(impl->wakeMu);
      impl->wake = true;
    }
    impl->wakeCv.notify_one();
  }
  return SQLITE_OK;
}

void Store::Impl::StartCheckpointer() {
  int rc = sqlite3_open_v2(path.c_str(), &ckDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_busy_handler(ckDb, &WaitForLock, reinterpret_cast<void*>(intptr_t(kCheckpointerLockWaitUs)));
  if (rc == SQLITE_OK) rc = Exec(ckDb, "PRAGMA synchronous=NORMAL");
  if (rc != SQLITE_OK) {
    log::Warn("store: no background checkpointer for ", path, ": ", Describe(ckDb, rc),
              "; SQLite will checkpoint during writes");
    sqlite3_close_v2(ckDb);
    ckDb = nullptr;
    sqlite3_wal_autocheckpoint(db, kCheckpointPages);
    return;
  }
  // Replaces the (disabled) automatic checkpoint hook; called after every commit.
  sqlite3_wal_hook(db, &Impl::OnWalCommit, this);
  ckThread = std::thread([this] { CheckpointLoop(); });
}

void Store::Impl::CheckpointLoop() {
  int lastReported = SQLITE_OK;
  for (;;) {
    {
      std::unique_lock<std::mutex> l(wakeMu);
      wakeCv.wait(l, [this] { return wake || stop; });
      if (stop) return;
      wake = false;
    }
    {
      std::lock_guard<std::mutex> run(ckRunMu);
      // PASSIVE copies the log into the main file without holding up the writer; a thousand
      // pages take a few milliseconds (mostly the fsync). SQLite starts the log over only once
      // a write finds all of it copied, which happens at the next write after a quiet moment.
      // Under a steady stream of writes each pass ends behind the pages added meanwhile, so
      // passes repeat until they are only a few pages behind, and once the log has grown past
      // kHoldWritesPages a RESTART pass holds writes back while it copies those last pages
      // (about a millisecond) and leaves the log ready to start over. If the writer keeps its
      // lock past our short wait, the next wake-up tries again.
      int logPages = 0, copied = 0, previous = 0, passes = 0;
      int rc = SQLITE_OK;
      do {
        previous = logPages;
        rc = sqlite3_wal_checkpoint_v2(ckDb, "main", SQLITE_CHECKPOINT_PASSIVE, &logPages, &copied);
      } while (rc == SQLITE_OK && ++passes < kMaxPassivePasses && logPages - previous > kCatchUpPages);
      int rc2 = SQLITE_OK;
      bool held = rc == SQLITE_OK && logPages >= kHoldWritesPages;
      auto holdStart = std::chrono::steady_clock::now();
      if (held) rc2 = sqlite3_wal_checkpoint_v2(ckDb, "main", SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
      auto holdUs = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - holdStart);
      // A failure that persists (a disk error) is reported once, not at every wake-up.
      bool failed = false;
      for (int code : {rc, rc2}) {
        if (code == SQLITE_OK || IsBusy(code)) continue;
        if (code != lastReported) log::Warn("store: background checkpoint of ", path, " failed: ", Describe(ckDb, code));
        lastReported = code;
        failed = true;
      }
      if (!failed) lastReported = SQLITE_OK;
      log::Debug("store: background checkpoint of ", path, ": ", passes, " passes, ", copied, " of ", logPages,
                 " pages (", sqlite3_errstr(rc), ")", held ? log::Cat(", held writes ", holdUs.count(), " us: ", sqlite3_errstr(rc2)) : "");
    }
    pending = false;
  }
}

void Store::Impl::StepWrite(sqlite3_stmt* Impl::*which, const char* what, const std::string& key,
                            const std::function<void(sqlite3_stmt*)>& bind) {
  sqlite3_stmt* st = this->*which;
  bind(st);
  int rc = sqlite3_step(st);
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  if (rc == SQLITE_DONE) return;
  if (!inMemory && IsUnwritable(rc)) {
    // The disk filled up or the file was made read-only while the game runs: play on with what
    // the store holds, in memory, and say once that progress is no longer saved.
    std::string failure = Describe(db, rc), why;
    int rows = OpenMemoryCopy(&why);
    log::Error("store: ", path, " can no longer be written (", failure, "); ",
               rows >= 0 ? "the game goes on with its data in memory" : "its data could not be read (" + why + ")",
               ", and progress from now on cannot be saved");
    st = this->*which;
    bind(st);
    rc = sqlite3_step(st);
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    if (rc == SQLITE_DONE) return;
  }
  log::Error("store: ", what, " of key '", log::Clip(key), "' in ", path, " failed: ", Describe(db, rc));
}

int Store::Impl::CopyRowsFrom(sqlite3* from, std::string* why) {
  sqlite3_stmt* read = nullptr;
  int rc = sqlite3_prepare_v2(from, "SELECT key, value FROM kv", -1, &read, nullptr);
  if (rc != SQLITE_OK) {
    *why = Describe(from, rc);
    return -1;
  }
  int rows = 0;
  Exec(db, "BEGIN");
  while ((rc = sqlite3_step(read)) == SQLITE_ROW) {
    sqlite3_bind_value(setStmt, 1, sqlite3_column_value(read, 0));
    sqlite3_bind_value(setStmt, 2, sqlite3_column_value(read, 1));
    sqlite3_step(setStmt);
    sqlite3_reset(setStmt);
    sqlite3_clear_bindings(setStmt);
    ++rows;
  }
  if (rc != SQLITE_DONE) {
    *why = Describe(from, rc);
    Exec(db, "ROLLBACK");
    sqlite3_finalize(read);
    return -1;
  }
  Exec(db, "COMMIT");
  sqlite3_finalize(read);
  return rows;
}

int Store::Impl::OpenMemoryCopy(std::string* why) {
  // The file's rows are read first, over a connection of its own: plainly read-only (it sees
  // the write-ahead log), or, when even that needs a write here (the log's index cannot be
  // made), as an unchanging file.
  std::vector<sqlite3*> sources;
  for (int attempt = 0; attempt < 2; ++attempt) {
    sqlite3* src = nullptr;
    std::string uri = FileUri(path, attempt == 0 ? "?mode=ro" : "?immutable=1");
    if (sqlite3_open_v2(uri.c_str(), &src, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr) ==
        SQLITE_OK) {
      sqlite3_busy_handler(src, &WaitForLock, reinterpret_cast<void*>(intptr_t(kWriterLockWaitUs)));
    }
    sources.push_back(src);
  }
  inMemory = true;
  memoryCopy = true;
  std::string ignored;
  OpenResult r = OpenAt(":memory:", &ignored);
  (void)r;
  assert(r == OpenResult::Ok && "an in-memory SQLite database always opens");
  int rows = -1;
  for (sqlite3* src : sources) {
    if (rows < 0 && src) rows = CopyRowsFrom(src, why);
    sqlite3_close_v2(src);
  }
  return rows;
}

namespace {

// Moves the unusable store and its log aside so a fresh one can start at `path`. A log left
// next to the fresh file would be replayed into it, so it goes along (or, failing that, away).
bool MoveAside(const std::string& path, std::string* aside, std::string* err) {
  std::string base = path + ".corrupt-" + std::to_string(static_cast<long long>(std::time(nullptr)));
  std::string target = base;
  std::error_code ec;
  for (int n = 1; fs::exists(target, ec) || fs::exists(target + "-wal", ec); ++n) target = base + "." + std::to_string(n);
  fs::rename(path, target, ec);
  if (ec) {
    *err = ec.message();
    return false;
  }
  *aside = target;
  for (const char* side : {"-wal", "-journal"}) {
    std::string from = path + side;
    if (!fs::exists(from, ec)) continue;
    fs::rename(from, target + side, ec);
    if (ec) fs::remove(from, ec);
    if (ec) log::Error("store: cannot move or remove ", from, ": ", ec.message());
  }
  fs::remove(path + "-shm", ec);  // shared-memory index, rebuilt from the log
  return true;
}

}  // namespace

std::unique_ptr<Store> Store::Open(const std::string& path) {
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  auto toMemory = [&impl] {
    impl->inMemory = true;
    std::string why;
    OpenResult r = impl->OpenAt(":memory:", &why);
    (void)r;
    assert(r == OpenResult::Ok && "an in-memory SQLite database always opens");
  };

  if (path == ":memory:") {
    toMemory();
    return std::unique_ptr<Store>(new Store(std::move(impl)));
  }

  std::string why;
  OpenResult r = impl->OpenAt(path, &why);
  // SQLite answers "locked" at once, without waiting, where waiting could deadlock: two copies
  // of the game switching the same new file to the write-ahead log at the same moment. Such a
  // lock lasts milliseconds, so the open is tried again for a while before giving up.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kOpenBusyGiveUpMs);
  while (r == OpenResult::Busy && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kOpenBusyWaitMs));
    r = impl->OpenAt(path, &why);
  }
  if (r == OpenResult::Unwritable || r == OpenResult::Later) {
    std::error_code ec;
    auto status = fs::status(path, ec);
    if (r == OpenResult::Unwritable && !fs::exists(status)) {
      log::Error("store: cannot create ", path, " (", why, "); this run's data is kept in memory only");
      impl->toMemoryEmpty = true;
    } else if (r == OpenResult::Unwritable && !fs::is_regular_file(status)) {
      log::Error("store: ", path, " is not a regular file (", why, "); this run's data is kept in memory only");
      impl->toMemoryEmpty = true;
    } else {
      // The player's data is fine (or in a layout of a later version): it is read, played
      // with and left as it is on disk.
      std::string readWhy;
      int rows = impl->OpenMemoryCopy(&readWhy);
      std::string data = rows >= 0 ? log::Cat("its ", rows, " entries are played with in memory")
                                   : log::Cat("its data cannot be read here (", readWhy, ")");
      if (r == OpenResult::Later) {
        log::Error("store: ", path, " was written by a later version of the game (", why, "); it is left untouched, ",
                   data, ", and this run's progress cannot be saved");
      } else {
        log::Error("store: ", path, " cannot be written (", why, "); ", data, ", and this run's progress cannot be saved");
      }
    }
  }
  if (impl->toMemoryEmpty) {
    toMemory();
  } else if (r == OpenResult::Busy) {
    // Another process has the store locked (a second copy of the game?). Its data is fine;
    // moving it aside would lose the player's progress, so this run keeps its data in memory.
    log::Error("store: ", path, " is locked by another process (", why, "); this run's data is kept in memory only");
    toMemory();
  } else if (r == OpenResult::Damaged) {
    std::error_code ec;
    auto status = fs::status(path, ec);
    if (!fs::is_regular_file(status)) {
      log::Error("store: ", path, " is not a regular file (", why, "); this run's data is kept in memory only");
      toMemory();
    } else {
      std::string aside, moveErr;
      if (MoveAside(path, &aside, &moveErr)) {
        log::Warn("store: ", path, " is not a usable store (", why, "); moved it to ", aside, " and started a fresh one");
        r = impl->OpenAt(path, &why);
      }
      if (r != OpenResult::Ok) {
        log::Error("store: ", path, " is not a usable store (", why, ") and ",
                   moveErr.empty() ? "a fresh one cannot be started" : "cannot be moved aside: " + moveErr,
                   "; this run's data is kept in memory only");
        toMemory();
      }
    }
  }
  if (!impl->inMemory) impl->StartCheckpointer();
  return std::unique_ptr<Store>(new Store(std::move(impl)));
}

Store::Store(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Store::~Store() {
  impl_->StopCheckpointer();
  Checkpoint();
  impl_->Close();
}

int32_t Store::GetInt(const std::string& key, int32_t defaultValue) const {
  std::lock_guard<std::mutex> l(impl_->mu);
  sqlite3_stmt* st = impl_->getStmt;
  sqlite3_bind_text(st, 1, key.data(), int(key.size()), SQLITE_STATIC);
  int32_t result = defaultValue;
  int rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) {
    if (sqlite3_column_type(st, 0) == SQLITE_INTEGER) {
      sqlite3_int64 v = sqlite3_column_int64(st, 0);
      if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max()) {
        result = int32_t(v);
      } else {
        log::Warn("store: key '", log::Clip(key), "' holds ", v, ", outside the int range; using the default");
      }
    }
  } else if (rc != SQLITE_DONE) {
    log::Error("store: read of key '", log::Clip(key), "' in ", impl_->path, " failed: ", Describe(impl_->db, rc));
  }
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  return result;
}

std::string Store::GetString(const std::string& key, const std::string& defaultValue) const {
  std::lock_guard<std::mutex> l(impl_->mu);
  sqlite3_stmt* st = impl_->getStmt;
  sqlite3_bind_text(st, 1, key.data(), int(key.size()), SQLITE_STATIC);
  std::string result = defaultValue;
  int rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) {
    if (sqlite3_column_type(st, 0) == SQLITE_TEXT) {
      const char* t = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      result.assign(t ? t : "", size_t(sqlite3_column_bytes(st, 0)));
    }
  } else if (rc != SQLITE_DONE) {
    log::Error("store: read of key '", log::Clip(key), "' in ", impl_->path, " failed: ", Describe(impl_->db, rc));
  }
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  return result;
}

bool Store::HasKey(const std::string& key) const {
  std::lock_guard<std::mutex> l(impl_->mu);
  sqlite3_stmt* st = impl_->hasStmt;
  sqlite3_bind_text(st, 1, key.data(), int(key.size()), SQLITE_STATIC);
  int rc = sqlite3_step(st);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    log::Error("store: read of key '", log::Clip(key), "' in ", impl_->path, " failed: ", Describe(impl_->db, rc));
  }
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  return rc == SQLITE_ROW;
}

void Store::SetInt(const std::string& key, int32_t value) {
  trace::Event("store_write", {{"key", key}, {"int", value}});
  std::lock_guard<std::mutex> l(impl_->mu);
  impl_->StepWrite(&Impl::setStmt, "write", key, [&](sqlite3_stmt* st) {
    sqlite3_bind_text(st, 1, key.data(), int(key.size()), SQLITE_STATIC);
    sqlite3_bind_int(st, 2, value);
  });
  if (impl_->writeObserver) impl_->writeObserver(key);
}

void Store::SetString(const std::string& key, const std::string& value) {
  trace::Event("store_write", {{"key", key}, {"bytes", value.size()}});
  std::lock_guard<std::mutex> l(impl_->mu);
  impl_->StepWrite(&Impl::setStmt, "write", key, [&](sqlite3_stmt* st) {
    sqlite3_bind_text(st, 1, key.data(), int(key.size()), SQLITE_STATIC);
    sqlite3_bind_text(st, 2, value.data(), int(value.size()), SQLITE_STATIC);
  });
  if (impl_->writeObserver) impl_->writeObserver(key);
}

void Store::DeleteKey(const std::string& key) {
  trace::Event("store_delete", {{"key", key}});
  std::lock_guard<std::mutex> l(impl_->mu);
  impl_->StepWrite(&Impl::delStmt, "delete", key,
                   [&](sqlite3_stmt* st) { sqlite3_bind_text(st, 1, key.data(), int(key.size()), SQLITE_STATIC); });
  if (impl_->writeObserver) impl_->writeObserver(key);
}

void Store::SetWriteObserver(std::function<void(const std::string& key)> observer) {
  std::lock_guard<std::mutex> l(impl_->mu);
  impl_->writeObserver = std::move(observer);
}

void Store::Checkpoint() {
  if (impl_->inMemory || !impl_->db) return;
  std::lock_guard<std::mutex> l(impl_->mu);
  // Waits for a background checkpoint in progress: two checkpoints cannot run at once.
  std::lock_guard<std::mutex> run(impl_->ckRunMu);
  int rc = sqlite3_wal_checkpoint_v2(impl_->db, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  if (rc != SQLITE_OK) log::Warn("store: checkpoint of ", impl_->path, " failed: ", Describe(impl_->db, rc));
}

std::vector<Store::Entry> Store::All() const {
  std::lock_guard<std::mutex> l(impl_->mu);
  std::vector<Entry> out;
  sqlite3_stmt* st = impl_->allStmt;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    Entry e;
    const char* k = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    e.key.assign(k ? k : "", size_t(sqlite3_column_bytes(st, 0)));
    // The type is read before any conversion: reading a text cell as a number changes it.
    bool isInteger = sqlite3_column_type(st, 1) == SQLITE_INTEGER;
    sqlite3_int64 v = isInteger ? sqlite3_column_int64(st, 1) : 0;
    if (isInteger && v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max()) {
      e.isInt = true;
      e.i = int32_t(v);
    } else {
      // Text, or a cell this game never writes (edited by hand): shown as its text.
      const char* t = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
      e.s.assign(t ? t : "", size_t(sqlite3_column_bytes(st, 1)));
    }
    out.push_back(std::move(e));
  }
  if (rc != SQLITE_DONE) log::Error("store: listing ", impl_->path, " failed: ", Describe(impl_->db, rc));
  sqlite3_reset(st);
  return out;
}

const std::string& Store::path() const { return impl_->path; }

bool Store::inMemory() const {
  std::lock_guard<std::mutex> l(impl_->mu);
  return impl_->inMemory;
}

}  // namespace eng
