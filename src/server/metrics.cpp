#include "server/metrics.h"

#include <cstdio>

namespace server {

void Metrics::Histogram::Add(double v) {
  for (size_t i = 0; i < kBuckets.size(); ++i) {
    if (v <= kBuckets[i]) {
      ++counts[i];
      break;
    }
  }
  ++count;
  sum += v;
}

void Metrics::Request(const std::string& call, int status, double seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++requests_[{call, status}];
  latency_[call].Add(seconds);
}

void Metrics::HandlerQueueWait(double seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  queueWait_.Add(seconds);
}

void Metrics::DbPoolWait(double seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  poolWait_.Add(seconds);
}

void Metrics::DbError(const std::string& kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++dbErrors_[kind];
}

void Metrics::LoginRefused(const std::string& by) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++loginRefused_[by];
}

void Metrics::PictureDrawn() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++picturesDrawn_;
}

void Metrics::CacheAnswer(const std::string& what, bool hit) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++cache_[{what, hit}];
}

void Metrics::Show(std::string* out, const std::string& name, const std::string& labels, const Histogram& h) {
  char line[256];
  uint64_t cumulative = 0;
  std::string sep = labels.empty() ? "" : labels + ",";
  for (size_t i = 0; i < kBuckets.size(); ++i) {
    cumulative += h.counts[i];
    std::snprintf(line, sizeof line, "%s_bucket{%sle=\"%g\"} %llu\n", name.c_str(), sep.c_str(), kBuckets[i],
                  (unsigned long long)cumulative);
    *out += line;
  }
  std::snprintf(line, sizeof line, "%s_bucket{%sle=\"+Inf\"} %llu\n", name.c_str(), sep.c_str(),
                (unsigned long long)h.count);
  *out += line;
  std::string braces = labels.empty() ? "" : "{" + labels + "}";
  std::snprintf(line, sizeof line, "%s_sum%s %.6f\n%s_count%s %llu\n", name.c_str(), braces.c_str(), h.sum,
                name.c_str(), braces.c_str(), (unsigned long long)h.count);
  *out += line;
}

std::string Metrics::Text(const Now& now) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string out;
  char line[1024];
  out += "# HELP dorv_requests_total Requests answered, by call and status.\n# TYPE dorv_requests_total counter\n";
  for (auto& [key, n] : requests_) {
    std::snprintf(line, sizeof line, "dorv_requests_total{call=\"%s\",status=\"%d\"} %llu\n", key.first.c_str(),
                  key.second, (unsigned long long)n);
    out += line;
  }
  out += "# HELP dorv_request_duration_seconds Time from a complete request to its answer, by call.\n"
         "# TYPE dorv_request_duration_seconds histogram\n";
  for (auto& [call, h] : latency_) Show(&out, "dorv_request_duration_seconds", "call=\"" + call + "\"", h);
  out += "# HELP dorv_handler_queue_wait_seconds Time a request waited for a handler thread.\n"
         "# TYPE dorv_handler_queue_wait_seconds histogram\n";
  Show(&out, "dorv_handler_queue_wait_seconds", "", queueWait_);
  out += "# HELP dorv_db_pool_wait_seconds Time a call waited for a database connection.\n"
         "# TYPE dorv_db_pool_wait_seconds histogram\n";
  Show(&out, "dorv_db_pool_wait_seconds", "", poolWait_);
  out += "# HELP dorv_db_errors_total Calls that failed in the database: unreachable, or another failure.\n"
         "# TYPE dorv_db_errors_total counter\n";
  for (const char* kind : {"unavailable", "failed"}) {
    auto it = dbErrors_.find(kind);
    std::snprintf(line, sizeof line, "dorv_db_errors_total{kind=\"%s\"} %llu\n", kind,
                  (unsigned long long)(it == dbErrors_.end() ? 0 : it->second));
    out += line;
  }
  out += "# HELP dorv_login_refused_total Login attempts refused by the login limit, by what was over it.\n"
         "# TYPE dorv_login_refused_total counter\n";
  for (const char* by : {"address", "account"}) {
    auto it = loginRefused_.find(by);
    std::snprintf(line, sizeof line, "dorv_login_refused_total{by=\"%s\"} %llu\n", by,
                  (unsigned long long)(it == loginRefused_.end() ? 0 : it->second));
    out += line;
  }
  std::snprintf(line, sizeof line,
                "# HELP dorv_pictures_drawn_total Account pictures drawn (the others came from the cache).\n"
                "# TYPE dorv_pictures_drawn_total counter\ndorv_pictures_drawn_total %llu\n",
                (unsigned long long)picturesDrawn_);
  out += line;
  out += "# HELP dorv_cache_answers_total Answers looked up in the server's caches, by cache and result.\n"
         "# TYPE dorv_cache_answers_total counter\n";
  for (const char* what : {"board", "page", "picture"}) {
    for (bool hit : {true, false}) {
      auto it = cache_.find({what, hit});
      std::snprintf(line, sizeof line, "dorv_cache_answers_total{cache=\"%s\",result=\"%s\"} %llu\n", what,
                    hit ? "hit" : "miss", (unsigned long long)(it == cache_.end() ? 0 : it->second));
      out += line;
    }
  }
  std::snprintf(line, sizeof line,
                "# HELP dorv_open_connections Connections open now.\n# TYPE dorv_open_connections gauge\n"
                "dorv_open_connections %lld\n"
                "# HELP dorv_queued_requests Requests waiting for a handler thread now.\n"
                "# TYPE dorv_queued_requests gauge\ndorv_queued_requests %lld\n",
                (long long)now.openConnections, (long long)now.queuedRequests);
  out += line;
  std::snprintf(line, sizeof line,
                "# HELP dorv_busy_handlers Handler threads running a request now.\n# TYPE dorv_busy_handlers gauge\n"
                "dorv_busy_handlers %lld\n"
                "# HELP dorv_handler_threads Handler threads.\n# TYPE dorv_handler_threads gauge\n"
                "dorv_handler_threads %lld\n"
                "# HELP dorv_queue_limit Requests that may wait for a handler thread.\n# TYPE dorv_queue_limit gauge\n"
                "dorv_queue_limit %lld\n",
                (long long)now.busyHandlers, (long long)now.handlerThreads, (long long)now.queueLimit);
  out += line;
  return out;
}

}  // namespace server
