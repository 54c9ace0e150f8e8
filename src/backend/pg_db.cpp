// PostgreSQL through libpq.
#include "backend/pg_db.h"

#include <libpq-fe.h>

#include <chrono>
#include <thread>
#include <unordered_map>

namespace server {

using sdk::backend::Db;
using sdk::backend::DbError;
using sdk::backend::DbRow;
using sdk::backend::DbValue;

namespace {

struct RetryError : DbError {
  using DbError::DbError;
};

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

class PgDb final : public Db {
 public:
  PgDb(const std::string& url, const std::string& applicationName) {
    // A server that does not answer (a host gone, a firewall) fails the connection after a few
    // seconds instead of holding the caller; the address's own settings win.
    const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* values[] = {"3", applicationName.c_str(), url.c_str(), nullptr};
    conn_ = PQconnectdbParams(keys, values, 1);
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
      std::string msg = conn_ ? Trimmed(PQerrorMessage(conn_)) : "out of memory";
      if (conn_) PQfinish(conn_);
      conn_ = nullptr;
      throw sdk::backend::DbUnavailable("cannot connect to PostgreSQL: " + msg, 1);
    }
    // The server's notices (a FATAL as it ends the connection at a restart) would go to
    // standard error unformatted, once per connection; a failure is reported through the pool.
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
    Exec("SET client_min_messages TO warning");
  }
  ~PgDb() override {
    if (conn_) PQfinish(conn_);
  }
  Dialect dialect() const override { return Dialect::Postgres; }
  std::string broken() const override { return broken_; }

  std::vector<DbRow> Query(const std::string& sql, const std::vector<DbValue>& params) override {
    NeedConnection();
    const std::string& name = Prepare(sql);
    std::vector<std::string> texts(params.size());
    std::vector<const char*> values(params.size());
    for (size_t i = 0; i < params.size(); ++i) {
      if (std::holds_alternative<std::nullptr_t>(params[i])) {
        values[i] = nullptr;
      } else {
        texts[i] = sdk::backend::AsText(params[i]);
        values[i] = texts[i].c_str();
      }
    }
    PGresult* res = PQexecPrepared(conn_, name.c_str(), int(params.size()), values.data(), nullptr, nullptr, 0);
    return Take(res);
  }

  void Transaction(const std::function<void()>& fn) override {
    for (int attempt = 0;; ++attempt) {
      Exec("BEGIN");
      try {
        fn();
        Exec("COMMIT");
        return;
      } catch (const RetryError&) {
        Exec("ROLLBACK");
        if (attempt < 5) {
          std::this_thread::sleep_for(std::chrono::milliseconds(2 * (attempt + 1)));
          continue;
        }
        throw;
      } catch (...) {
        if (broken_.empty() && PQtransactionStatus(conn_) != PQTRANS_IDLE) PQclear(PQexec(conn_, "ROLLBACK"));
        throw;
      }
    }
  }

 private:
  std::vector<DbRow> Take(PGresult* res) {
    ExecStatusType st = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) {
      std::string msg = Trimmed(res ? PQresultErrorMessage(res) : PQerrorMessage(conn_));
      const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
      std::string code = state ? state : "";
      PQclear(res);
      // The connection is gone (the server restarted or stopped, the network failed), or the
      // server is shutting down or starting: this connection is done with, and the call may
      // work again on a new one.
      if (PQstatus(conn_) == CONNECTION_BAD || code.rfind("08", 0) == 0 || code == "57P01" ||
          code == "57P02" || code == "57P03") {
        broken_ = msg.empty() ? "the connection was closed" : msg;
        throw sdk::backend::DbUnavailable("PostgreSQL: " + broken_, 1);
      }
      // A serialization failure or deadlock: the transaction is worth running again.
      if (code == "40001" || code == "40P01") throw RetryError(msg);
      throw DbError(msg);
    }
    int rows = PQntuples(res), cols = PQnfields(res);
    std::vector<DbRow> out;
    out.reserve(size_t(rows));
    for (int r = 0; r < rows; ++r) {
      DbRow row;
      row.reserve(size_t(cols));
      for (int c = 0; c < cols; ++c) {
        if (PQgetisnull(res, r, c)) {
          row.emplace_back(nullptr);
          continue;
        }
        Oid t = PQftype(res, c);
        const char* v = PQgetvalue(res, r, c);
        if (t == 20 || t == 21 || t == 23) {  // int8, int2, int4
          row.emplace_back(int64_t(std::strtoll(v, nullptr, 10)));
        } else {
          row.emplace_back(std::string(v, size_t(PQgetlength(res, r, c))));
        }
      }
      out.push_back(std::move(row));
    }
    PQclear(res);
    return out;
  }

  void Exec(const char* sql) {
    NeedConnection();
    Take(PQexec(conn_, sql));
  }
  void NeedConnection() {
    if (!broken_.empty()) throw sdk::backend::DbUnavailable("PostgreSQL: " + broken_, 1);
  }

  const std::string& Prepare(const std::string& sql) {
    auto it = names_.find(sql);
    if (it != names_.end()) return it->second;
    std::string name = "s" + std::to_string(names_.size() + 1);
    PGresult* res = PQprepare(conn_, name.c_str(), sql.c_str(), 0, nullptr);
    Take(res);
    return names_.emplace(sql, name).first->second;
  }

  PGconn* conn_ = nullptr;
  std::string broken_;
  std::unordered_map<std::string, std::string> names_;
};

}  // namespace

std::unique_ptr<Db> OpenPostgres(const std::string& url, const std::string& applicationName) {
  return std::make_unique<PgDb>(url, applicationName);
}

std::string CheckStore(const std::string& spec) {
  if (spec.rfind("sqlite:", 0) == 0) {
    std::string file = spec.substr(7);
    // Each connection to an in-memory or temporary database sees a database of its own, so the
    // pool's connections would not share one leaderboard.
    if (file.empty() || file == ":memory:") {
      return "sqlite: needs a file (sqlite:PATH); an in-memory or temporary database is not shared by the "
             "server's connections";
    }
    return {};
  }
  if (spec.rfind("postgresql://", 0) == 0 || spec.rfind("postgres://", 0) == 0) return {};
  return "the store must be sqlite:FILE or postgresql://...";
}

std::unique_ptr<Db> OpenStore(const std::string& spec, const std::string& applicationName) {
  if (std::string why = CheckStore(spec); !why.empty()) throw DbError(why);
  if (spec.rfind("sqlite:", 0) == 0) return sdk::backend::OpenSqlite(spec.substr(7));
  return OpenPostgres(spec, applicationName);
}

std::string DescribeStore(const std::string& spec) {
  if (spec.rfind("sqlite:", 0) == 0) return "SQLite " + spec.substr(7);
  size_t scheme = spec.find("://");
  if (scheme == std::string::npos) return "an unknown store";
  std::string rest = spec.substr(scheme + 3);
  size_t at = rest.rfind('@');
  if (at != std::string::npos) rest = rest.substr(at + 1);  // user and password left out
  size_t q = rest.find('?');
  if (q != std::string::npos) rest = rest.substr(0, q);
  return "PostgreSQL " + rest;
}

}  // namespace server
