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

// A fixed number of connections handed out one at a time: a request takes one for its whole
// run and gives it back; a request that finds none free waits.
class DbPool {
 public:
  using Factory = std::function<std::unique_ptr<Db>()>;
  DbPool(Factory factory, size_t size);
  class Lease {
   public:
    Lease(DbPool* pool, std::unique_ptr<Db> db) : pool_(pool), db_(std::move(db)) {}
    Lease(Lease&&) = default;
    ~Lease();
    Db& operator*() { return *db_; }
    Db* operator->() { return db_.get(); }

   private:
    DbPool* pool_;
    std::unique_ptr<Db> db_;
  };
  Lease Take();
  // A connection of its own, outside the pool (a thread that keeps one for good).
  std::unique_ptr<Db> Open() { return factory_(); }
  Db::Dialect dialect() const { return dialect_; }

 private:
  Factory factory_;
  size_t size_;
  size_t made_ = 0;
  Db::Dialect dialect_ = Db::Dialect::Sqlite;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<Db>> free_;
  friend class Lease;
};

}  // namespace sdk::backend
