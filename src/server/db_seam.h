#pragma once
// What the server needs of the database layer beside the calls themselves: whether the
// database answers now (GET /healthz, and the page telling an empty board from an unreachable
// one), and whether a call failed because the database could not be reached (answered 503 with
// Retry-After).
#include "backend/db.h"
#include "backend/services.h"

namespace server {

// Seconds for Retry-After when `r` says the database could not be reached; 0 otherwise.
inline int DbUnavailableRetryAfter(const sdk::backend::Response& r) {
  if (r.status != 503 || !r.body.is_object()) return 0;
  auto it = r.body.find("RetryAfterSeconds");
  if (it != r.body.end() && it->is_number_integer()) return std::max(1, it->get<int>());
  std::string code = r.body.value("error", "");
  return code == "DatabaseUnavailable" || code == "ServiceUnavailable" ? 5 : 0;
}

// True when the database answers a trivial statement now.
// (No connection attempt while the pool waits out its backoff after failing to connect.)
inline bool DatabaseAnswers(sdk::backend::Services& services, sdk::backend::DbPool&) { return services.Healthy(); }

}  // namespace server
