#pragma once
// The services' view of their database: statements with $1, $2 ... parameters, prepared once per
// connection and reused, rows of integers, texts and nulls, and transactions. Two stores sit
// behind it: SQLite (the game's embedded services, and the server's default) and PostgreSQL
// (the server, when several processes share one database). Outside input only ever reaches a
// statement as a bound parameter.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <chrono>
#include <condition_variable>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace sdk::backend {

using DbValue = std::variant<std::nullptr_t, int64_t, std::string>;
using DbRow = std::vector<DbValue>;

struct DbError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The database cannot be reached (refused, gone away, restarting): the call may succeed if it is
// made again later. The HTTP layer answers it with 503 and a Retry-After of `retryAfterSeconds`.
struct DbUnavailable : DbError {
  DbUnavailable(const std::string& what, int retryAfterSeconds)
      : DbError(what), retryAfterSeconds(retryAfterSeconds < 1 ? 1 : retryAfterSeconds) {}
  int retryAfterSeconds;
};

int64_t AsInt(const DbValue& v);        // null reads 0; a text is parsed
std::string AsText(const DbValue& v);   // null reads ""

class Db {
 public:
  enum class Dialect { Sqlite, Postgres };
  virtual ~Db() = default;
  virtual Dialect dialect() const = 0;
  // Runs one statement; throws DbError when it fails.
  virtual std::vector<DbRow> Query(const std::string& sql, const std::vector<DbValue>& params = {}) = 0;
  // Runs `fn` in one transaction: committed when it returns, rolled back when it throws (the
  // exception goes on). A transaction that lost a race with another process (busy, a
  // serialization failure) is run again, a few times.
  virtual void Transaction(const std::function<void()>& fn) = 0;
  // Why this connection can no longer be used (the server closed it, the network failed); empty
  // while it is fine. The pool drops a broken connection instead of handing it out again.
  virtual std::string broken() const { return {}; }
};

// Where the current thread's database time went since the last reset: waiting for a pooled
// connection, waiting for the turn to write (SQLite), and committing. The server reports it per
// request (its Server-Timing header), so a load run shows which wait makes the slow requests.
struct DbTimes {
  double poolWaitMs = 0, writerWaitMs = 0, commitMs = 0;
};
DbTimes& ThreadDbTimes();

// Opens the SQLite database at `path` (WAL journal; writers of one process take turns on a lock,
// those of other processes wait in a busy handler, so several processes can share
// it). Throws DbError when it cannot be opened.
std::unique_ptr<Db> OpenSqlite(const std::string& path);

// At most a fixed number of connections, handed out one at a time: a request takes one for its
// whole run and gives it back; a request that finds none free waits.
//
// Losing the database: a connection that comes back broken is dropped, with every idle one made
// before it (a database restart ends them all), and new ones are made as they are needed. When
// a new one cannot be made, Take throws DbUnavailable at once for a backoff time (0.25 s,
// doubling to 5 s) instead of trying again for every request, so an outage costs the callers
// no waiting. The log says what failed once per outage, and when the database is back.
class DbPool {
 public:
  using Factory = std::function<std::unique_ptr<Db>()>;
  // Makes the first connection at once: throws what the factory throws (a server refuses to
  // start on a database it cannot reach). `name` goes into the log lines ("database", "read
  // replica").
  DbPool(Factory factory, size_t size, std::string name = "database");
  class Lease {
   public:
    Lease(DbPool* pool, std::unique_ptr<Db> db, uint64_t generation)
        : pool_(pool), db_(std::move(db)), generation_(generation) {}
    Lease(Lease&&) = default;
    ~Lease();
    Db& operator*() { return *db_; }
    Db* operator->() { return db_.get(); }

   private:
    DbPool* pool_;
    std::unique_ptr<Db> db_;
    uint64_t generation_ = 0;
  };
  // Throws DbUnavailable when no connection can be had (the database is away).
  Lease Take();
  // A connection of its own, outside the pool (a thread that keeps one for good).
  std::unique_ptr<Db> Open() { return factory_(); }
  Db::Dialect dialect() const { return dialect_; }
  // False while new connections are refused and the pool waits out its backoff.
  bool Reachable();

  static constexpr int kFirstBackoffMs = 250, kMaxBackoffMs = 5000;

 private:
  using Clock = std::chrono::steady_clock;
  std::unique_ptr<Db> Make(uint64_t* generation);
  void Give(std::unique_ptr<Db> db, uint64_t generation);

  Factory factory_;
  size_t size_;
  std::string name_;
  size_t made_ = 0;
  Db::Dialect dialect_ = Db::Dialect::Sqlite;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<std::pair<std::unique_ptr<Db>, uint64_t>> free_;
  // Raised at each loss of the database: connections of an older generation are not reported
  // again when they come back broken.
  uint64_t generation_ = 0;
  bool unreachable_ = false;       // a connection could not be made (logged once)
  Clock::time_point outageStart_;  // when it was first found away
  Clock::time_point retryAt_;      // no new connection before this
  int backoffMs_ = 0;
  std::string lastError_;
  friend class Lease;
};

}  // namespace sdk::backend
