#pragma once
// The remote-configuration client: fetches the game's values from the service, keeps them
// until they are activated, and answers the active value of a key as text. The service
// throttles clients that fetch too often; the last-fetch information says how the latest
// fetch went.
#include <cstdint>
#include <functional>
#include <string>

namespace sdk::firebase {

// How an asynchronous task ended.
enum class TaskStatus { Completed, Faulted, Canceled };

enum class LastFetchStatus { Success, Failure, Pending };
enum class FetchFailureReason { Invalid, Throttled, Error };  // Invalid: no failure to report

struct ConfigInfo {
  // Pending while a fetch is in flight and before the first one has ended.
  LastFetchStatus lastFetchStatus = LastFetchStatus::Pending;
  FetchFailureReason lastFetchFailureReason = FetchFailureReason::Invalid;
  int64_t fetchTimeMillis = 0;          // unix time of the last successful fetch (0: none)
  int64_t throttledEndTimeMillis = 0;   // unix time until which fetches are refused (0: none)
};

class RemoteConfig {
 public:
  virtual ~RemoteConfig() = default;
  // Fetches the values, unless the last successful fetch of this client is younger than
  // `cacheExpirationSeconds` (0: always ask the service). `done` runs on the service's thread.
  virtual void FetchAsync(double cacheExpirationSeconds, std::function<void(TaskStatus)> done) = 0;
  // Makes the last fetched values the active ones. `done` (may be empty) runs on the service's
  // thread with whether anything was activated.
  virtual void ActivateAsync(std::function<void(bool activated)> done) = 0;
  // The active value of `key` as text; empty when the key has none. Any thread.
  virtual std::string GetValue(const std::string& key) const = 0;
  virtual ConfigInfo Info() const = 0;  // any thread
};

// Local time as "2024-05-01 14:03:07", for log lines.
std::string FormatLocalTime(int64_t unixMillis);

}  // namespace sdk::firebase
