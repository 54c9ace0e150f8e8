#pragma once
// What the server needs of the database layer beside the calls themselves: whether the
// database answers now (GET /healthz), and whether a call failed because the database could not
// be reached (answered 503 with Retry-After).
#include <algorithm>

#include "backend/db.h"
#include "backend/services.h"

namespace server {

// Seconds for Retry-After when `r` says the database could not be reached (the services answer
// 503 with "RetryAfterSeconds"); 0 otherwise.
inline int DbUnavailableRetryAfter(const sdk::backend::Response& r) {
  if (r.status != 503 || !r.body.is_object()) return 0;
  auto it = r.body.find("RetryAfterSeconds");
  if (it != r.body.end() && it->is_number_integer()) return std::max(1, it->get<int>());
  return 0;
}

// True when the database answers a trivial statement now (the services' own probe).
inline bool DatabaseAnswers(sdk::backend::Services& services) { return services.Healthy(); }

}  // namespace server
