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
inline bool DatabaseAnswers(sdk::backend::Services&, sdk::backend::DbPool& pool) {
  try {
    auto db = pool.Take();
    db->Query("SELECT 1");
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace server
