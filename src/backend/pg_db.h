#pragma once
// The PostgreSQL store behind the server (libpq): the same statements as on SQLite, prepared
// once per connection. Several server processes share one database through it.
#include <memory>
#include <string>

#include "backend/db.h"

namespace server {

// `url` is a libpq connection address (postgresql://user@host:port/db). Throws DbError when
// the database cannot be reached; the message never holds the address's password.
std::unique_ptr<sdk::backend::Db> OpenPostgres(const std::string& url);

// Opens "sqlite:FILE" or "postgresql://..." / "postgres://...".
std::unique_ptr<sdk::backend::Db> OpenStore(const std::string& spec);
// What to print of a store's address: the password left out.
std::string DescribeStore(const std::string& spec);

}  // namespace server
