#pragma once
// The PostgreSQL store behind the server (libpq): the same statements as on SQLite, prepared
// once per connection. Several server processes share one database through it.
#include <memory>
#include <string>

#include "backend/db.h"

namespace server {

// `url` is a libpq connection address (postgresql://user@host:port/db). Throws DbUnavailable
// when the database cannot be reached; the message never holds the address's password. A
// connection whose server goes away (a restart) throws DbUnavailable from then on and reports
// itself broken(), so the pool makes a new one. `applicationName` shows in pg_stat_activity.
std::unique_ptr<sdk::backend::Db> OpenPostgres(const std::string& url,
                                               const std::string& applicationName = "dorv-backend");

// Why a store address cannot be used ("" when it can): "sqlite:FILE" or "postgresql://..." /
// "postgres://...". SQLite in memory ("sqlite::memory:") or without a file ("sqlite:") is
// refused: each connection would see a database of its own.
std::string CheckStore(const std::string& spec);
// Opens a store CheckStore accepts; throws DbError otherwise.
std::unique_ptr<sdk::backend::Db> OpenStore(const std::string& spec,
                                            const std::string& applicationName = "dorv-backend");
// What to print of a store's address: the password left out.
std::string DescribeStore(const std::string& spec);

}  // namespace server
