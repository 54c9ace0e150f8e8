// The SQLite store behind the services, and the connection pool shared by both stores.
#include "backend/db.h"

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>
#include <unordered_map>

#include "engine/base/log.h"

namespace sdk::backend {

int64_t AsInt(const DbValue& v) {
  if (auto* i = std::get_if<int64_t>(&v)) return *i;
  if (auto* s = std::get_if<std::string>(&v)) {
    try {
      return std::stoll(*s);
    } catch (...) {
      return 0;
    }
  }
  return 0;
}

std::string AsText(const DbValue& v) {
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  if (auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
  return {};
}

DbTimes& ThreadDbTimes() {
  thread_local DbTimes t;
  return t;
}

namespace {

using Clock = std::chrono::steady_clock;
double MsSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// $N parameters become SQLite's ?N, which binds by the same number.
std::string ToSqliteParams(const std::string& sql) {
  std::string out;
  out.reserve(sql.size());
  bool quoted = false;
  for (size_t i = 0; i < sql.size(); ++i) {
    char c = sql[i];
    if (c == '\'') quoted = !quoted;
    if (!quoted && c == '$' && i + 1 < sql.size() && sql[i + 1] >= '0' && sql[i + 1] <= '9') {
      out += '?';
    } else {
      out += c;
    }
  }
  return out;
}

// SQLite has one writer per database file. Connections of one process that want to write take
// turns on this lock instead of in SQLite's busy handler, whose sleeps grow to 100 ms and made
// the slowest posts wait hundreds of milliseconds under load; only writers of other processes
// are left to the busy handler.
std::shared_ptr<std::mutex> WriterLock(const std::string& path) {
  static std::mutex m;
  static std::map<std::string, std::weak_ptr<std::mutex>> locks;
  std::error_code ec;
  std::string key = std::filesystem::weakly_canonical(path, ec).string();
  if (ec || key.empty()) key = path;
  std::lock_guard<std::mutex> lock(m);
  auto& weak = locks[key];
  auto shared = weak.lock();
  if (!shared) {
    shared = std::make_shared<std::mutex>();
    weak = shared;
  }
  return shared;
}

// Waiting for a writer of another process: short sleeps, so the lock is taken soon after it is
// free, for up to about ten seconds.
int BusyWait(void*, int count) {
  if (count >= 20000) return 0;
  std::this_thread::sleep_for(std::chrono::microseconds(count < 100 ? 100 : 500));
  return 1;
}

class SqliteDb final : public Db {
 public:
  explicit SqliteDb(const std::string& path) : writer_(WriterLock(path)) {
    int rc = sqlite3_open_v2(path.c_str(), &db_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
      if (db_) sqlite3_close(db_);
      db_ = nullptr;
      throw DbError("cannot open " + path + ": " + msg);
    }
    // The destructor does not run for a constructor that throws: the handle is closed here.
    std::string failure;
    try {
      sqlite3_busy_handler(db_, BusyWait, nullptr);
      // Several connections (and processes) share the file only in WAL mode; a file where it
      // cannot be set (a read-only folder, a full disk, a database in memory) is refused.
      std::string mode = ExecText("PRAGMA journal_mode=WAL");
      if (mode != "wal") {
        failure = "its journal cannot be put in WAL mode (it stays '" + mode +
                  "'; is the folder read-only or the disk full?)";
      } else {
        // NORMAL in WAL mode: a commit survives the process being killed; only a power loss
        // can take the last commits back.
        Exec("PRAGMA synchronous=NORMAL");
        Exec("PRAGMA foreign_keys=ON");
      }
    } catch (const std::exception& e) {
      failure = e.what();
    }
    if (!failure.empty()) {
      sqlite3_close(db_);
      db_ = nullptr;
      throw DbError("cannot use " + path + ": " + failure);
    }
  }
  ~SqliteDb() override {
    for (auto& [sql, st] : statements_) sqlite3_finalize(st);
    if (db_) sqlite3_close(db_);
  }

  Dialect dialect() const override { return Dialect::Sqlite; }

  std::vector<DbRow> Query(const std::string& sql, const std::vector<DbValue>& params) override {
    sqlite3_stmt* st = Prepare(sql);
    // A write outside a transaction takes its turn like a transaction does.
    std::unique_lock<std::mutex> turn;
    if (!inTransaction_ && !sqlite3_stmt_readonly(st)) {
      auto t0 = Clock::now();
      turn = std::unique_lock<std::mutex>(*writer_);
      ThreadDbTimes().writerWaitMs += MsSince(t0);
    }
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    for (size_t i = 0; i < params.size(); ++i) {
      int idx = int(i) + 1;
      const DbValue& p = params[i];
      int rc;
      if (auto* v = std::get_if<int64_t>(&p)) {
        rc = sqlite3_bind_int64(st, idx, *v);
      } else if (auto* s = std::get_if<std::string>(&p)) {
        rc = sqlite3_bind_text(st, idx, s->data(), int(s->size()), SQLITE_TRANSIENT);
      } else {
        rc = sqlite3_bind_null(st, idx);
      }
      if (rc != SQLITE_OK) throw DbError(std::string("bind: ") + sqlite3_errmsg(db_));
    }
    std::vector<DbRow> rows;
    for (;;) {
      int rc = sqlite3_step(st);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) {
        std::string msg = sqlite3_errmsg(db_);
        int code = sqlite3_extended_errcode(db_);
        sqlite3_reset(st);
        if ((code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED) throw BusyError(msg);
        throw DbError(msg);
      }
      int n = sqlite3_column_count(st);
      DbRow row;
      row.reserve(n);
      for (int c = 0; c < n; ++c) {
        switch (sqlite3_column_type(st, c)) {
          case SQLITE_INTEGER: row.emplace_back(int64_t(sqlite3_column_int64(st, c))); break;
          case SQLITE_NULL: row.emplace_back(nullptr); break;
          default: {
            const unsigned char* t = sqlite3_column_text(st, c);
            row.emplace_back(std::string(t ? reinterpret_cast<const char*>(t) : "",
                                         size_t(sqlite3_column_bytes(st, c))));
          }
        }
      }
      rows.push_back(std::move(row));
    }
    sqlite3_reset(st);
    return rows;
  }

  void Transaction(const std::function<void()>& fn) override {
    auto t0 = Clock::now();
    std::lock_guard<std::mutex> turn(*writer_);
    ThreadDbTimes().writerWaitMs += MsSince(t0);
    inTransaction_ = true;
    struct Reset {
      bool& flag;
      ~Reset() { flag = false; }
    } reset{inTransaction_};
    for (int attempt = 0;; ++attempt) {
      try {
        // IMMEDIATE takes the write lock up front, so two processes never deadlock upgrading
        // a read lock; the busy handler waits for a writer of another process.
        Exec("BEGIN IMMEDIATE");
      } catch (const BusyError&) {
        if (attempt < 5) continue;
        throw;
      }
      try {
        fn();
        auto c0 = Clock::now();
        Exec("COMMIT");
        ThreadDbTimes().commitMs += MsSince(c0);
        return;
      } catch (const BusyError&) {
        Rollback();
        if (attempt < 5) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5 * (attempt + 1)));
          continue;
        }
        throw;
      } catch (...) {
        Rollback();
        throw;
      }
    }
  }

 private:
  struct BusyError : DbError {
    using DbError::DbError;
  };

  void Rollback() {
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }

  void Exec(const char* sql) {
    char* err = nullptr;
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
      std::string msg = err ? err : sqlite3_errstr(rc);
      sqlite3_free(err);
      if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) throw BusyError(msg);
      throw DbError(std::string(sql) + ": " + msg);
    }
  }

  // Runs one statement and returns the first column of its first row ("" when none).
  std::string ExecText(const char* sql) {
    std::string first;
    char* err = nullptr;
    auto take = [](void* out, int n, char** values, char**) {
      auto* s = static_cast<std::string*>(out);
      if (s->empty() && n > 0 && values[0]) *s = values[0];
      return 0;
    };
    int rc = sqlite3_exec(db_, sql, take, &first, &err);
    if (rc != SQLITE_OK) {
      std::string msg = err ? err : sqlite3_errstr(rc);
      sqlite3_free(err);
      throw DbError(std::string(sql) + ": " + msg);
    }
    return first;
  }

  sqlite3_stmt* Prepare(const std::string& sql) {
    auto it = statements_.find(sql);
    if (it != statements_.end()) return it->second;
    std::string text = ToSqliteParams(sql);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(db_, text.c_str(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &st,
                           nullptr) != SQLITE_OK) {
      throw DbError(std::string("prepare: ") + sqlite3_errmsg(db_));
    }
    statements_.emplace(sql, st);
    return st;
  }

  sqlite3* db_ = nullptr;
  std::shared_ptr<std::mutex> writer_;
  bool inTransaction_ = false;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

}  // namespace

std::unique_ptr<Db> OpenSqlite(const std::string& path) {
  // Without memory statistics SQLite's allocations take no process-wide lock, which many
  // connections on many threads would otherwise queue on. Only possible before SQLite starts
  // (refused harmlessly when something else in the process opened a database first).
  static std::once_flag once;
  std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
  return std::make_unique<SqliteDb>(path);
}

DbPool::DbPool(Factory factory, size_t size, std::string name)
    : factory_(std::move(factory)), size_(size ? size : 1), name_(std::move(name)) {
  auto first = factory_();
  dialect_ = first->dialect();
  free_.emplace_back(std::move(first), generation_);
  made_ = 1;
}

namespace {
// A message on one line (libpq's span several).
std::string OneLine(std::string s) {
  for (char& c : s)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  size_t end = s.find_last_not_of(' ');
  s.erase(end == std::string::npos ? 0 : end + 1);
  std::string out;
  for (char c : s)
    if (!(c == ' ' && !out.empty() && out.back() == ' ')) out += c;
  return out;
}
int SecondsUntil(std::chrono::steady_clock::time_point t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - std::chrono::steady_clock::now()).count();
  return int((ms + 999) / 1000);
}
}  // namespace

DbPool::Lease DbPool::Take() {
  auto t0 = Clock::now();
  struct Count {
    Clock::time_point t0;
    ~Count() { ThreadDbTimes().poolWaitMs += MsSince(t0); }
  } count{t0};
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (!free_.empty()) {
      auto [db, generation] = std::move(free_.back());
      free_.pop_back();
      return Lease(this, std::move(db), generation);
    }
    if (made_ < size_) {
      if (unreachable_ && Clock::now() < retryAt_) {
        throw DbUnavailable("the " + name_ + " cannot be reached: " + lastError_, SecondsUntil(retryAt_));
      }
      ++made_;
      lock.unlock();
      std::unique_ptr<Db> db;
      try {
        db = factory_();
      } catch (const std::exception& e) {
        lock.lock();
        --made_;
        auto now = Clock::now();
        if (!unreachable_) {
          unreachable_ = true;
          outageStart_ = now;
          backoffMs_ = kFirstBackoffMs;
          eng::log::Error("db pool: cannot reach the ", name_, ": ", OneLine(e.what()),
                          "; calls answer 503 until it is back (trying again with a backoff)");
        } else {
          backoffMs_ = std::min(backoffMs_ * 2, kMaxBackoffMs);
        }
        lastError_ = OneLine(e.what());
        retryAt_ = now + std::chrono::milliseconds(backoffMs_);
        freed_.notify_all();  // the waiting callers give up too, instead of waiting for a connection
        throw DbUnavailable("the " + name_ + " cannot be reached: " + lastError_, SecondsUntil(retryAt_));
      }
      lock.lock();
      if (unreachable_) {
        unreachable_ = false;
        backoffMs_ = 0;
        eng::log::Info("db pool: the ", name_, " is reachable again after ",
                       std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - outageStart_).count(),
                       " ms");
      }
      return Lease(this, std::move(db), generation_);
    }
    freed_.wait(lock);
  }
}

bool DbPool::Reachable() {
  std::lock_guard<std::mutex> lock(mutex_);
  return !(unreachable_ && Clock::now() < retryAt_);
}

void DbPool::Give(std::unique_ptr<Db> db, uint64_t generation) {
  std::string why = db->broken();
  std::vector<std::pair<std::unique_ptr<Db>, uint64_t>> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (why.empty()) {
      free_.emplace_back(std::move(db), generation);
      freed_.notify_one();
      return;
    }
    --made_;
    if (generation == generation_) {
      // The first connection found broken since the last loss: the idle ones were made before
      // it and are most likely gone too (a database restart ends every connection).
      ++generation_;
      made_ -= free_.size();
      dropped.swap(free_);
      if (!unreachable_) {
        eng::log::Warn("db pool: lost the connection to the ", name_, ": ", OneLine(why), "; making new connections");
      }
    }
    freed_.notify_all();
  }
  // Closed outside the lock.
  db.reset();
  dropped.clear();
}

DbPool::Lease::~Lease() {
  if (!pool_ || !db_) return;
  pool_->Give(std::move(db_), generation_);
}

}  // namespace sdk::backend
