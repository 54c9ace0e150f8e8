#pragma once
// The server's figures in the Prometheus text format (GET /metrics): requests by call and
// status, latency histograms by call, the waits for a handler thread and for a database
// connection, database errors, and the open connections and queue at the moment of asking.
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace server {

class Metrics {
 public:
  // `call`: a small fixed set of names (the protocol's calls, "page", "picture", ...), never
  // outside text, so the number of series stays bounded.
  void Request(const std::string& call, int status, double seconds);
  void HandlerQueueWait(double seconds);
  void DbPoolWait(double seconds);
  void DbError(const std::string& kind);  // "unavailable" or "failed"
  void LoginRefused(const std::string& by);  // "address" or "account"
  void PictureDrawn();
  void CacheAnswer(const std::string& what, bool hit);  // "board" or "page" or "picture"

  struct Now {
    int64_t openConnections = 0, queuedRequests = 0, busyHandlers = 0, handlerThreads = 0, queueLimit = 0;
  };
  std::string Text(const Now& now) const;

  static constexpr std::array<double, 14> kBuckets = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                      0.1,    0.25,  0.5,    1,     2.5,   5,    10};

 private:
  struct Histogram {
    std::array<uint64_t, kBuckets.size()> counts{};  // not cumulative; summed when shown
    uint64_t count = 0;
    double sum = 0;
    void Add(double v);
  };
  static void Show(std::string* out, const std::string& name, const std::string& labels, const Histogram& h);
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, int>, uint64_t> requests_;
  std::map<std::string, Histogram> latency_;
  Histogram queueWait_, poolWait_;
  std::map<std::string, uint64_t> dbErrors_, loginRefused_;
  uint64_t picturesDrawn_ = 0;
  std::map<std::pair<std::string, bool>, uint64_t> cache_;
};

}  // namespace server
