#pragma once
// The services embedded in the game: the request handler of services.h on a ServiceThread of
// its own, over the machine's SQLite database (<machine folder>/services.db, shared by every
// profile and by two games running at once). Answers come after the latency setting; the
// failure settings make calls answer status 0, as an unreachable service would.
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "backend/services.h"
#include "sdk/backend/transport.h"
#include "sdk/service.h"

namespace sdk::backend {

struct EmbeddedOptions {
  std::string machineDir;          // services.db and pictures/ live here
  std::string dataDir;             // this player's folder: social_events.jsonl (empty: machineDir)
  ServiceSettings net{0.3f, 0.0f, 1};
  std::set<std::string> failCalls;  // calls that always fail
  ServicesConfig config;           // titleId, remote config values, ...
  bool manualClock = false;        // tests: the service clock (and the services' wall clock)
                                   // stand still until the driver advances them
};

class EmbeddedTransport final : public Transport {
 public:
  explicit EmbeddedTransport(EmbeddedOptions options);
  ~EmbeddedTransport() override;  // Stop(), then the services go
  // Stops the service thread: a call running finishes, the rest are dropped unanswered.
  void Stop() override;

  void Call(const std::string& callName, const nlohmann::json& body, const std::string& credential,
            std::function<void(Response)> done) override;

  ServiceThread& thread() { return *thread_; }
  bool usable() const { return services_ != nullptr; }
  // Tests: the next `count` calls named `callName` fail (status 0).
  void FailNext(const std::string& callName, int count = 1);

 private:
  EmbeddedOptions options_;
  std::unique_ptr<Services> services_;
  FailureDice dice_;
  std::mutex mutex_;
  std::map<std::string, int> failNext_;
  int64_t wallAtStart_ = 0;
  double clockAtStart_ = 0;
  std::unique_ptr<ServiceThread> thread_;  // never null; stopped before the services go
};

// Steps an embedded transport on its manual clock: answers arrive when the test advances time;
// token and ticket expiry follow the same clock.
class EmbeddedDriver {
 public:
  // Makes embedded services over `machineDir` with a manual clock and no latency.
  explicit EmbeddedDriver(const std::string& machineDir, ServicesConfig config = {},
                          float latency = 0.0f);
  std::shared_ptr<EmbeddedTransport> transport() const { return transport_; }
  void Advance(float seconds) { transport_->thread().Advance(seconds); }
  void RunDue() { transport_->thread().RunDue(); }
  void FailNext(const std::string& callName, int count = 1) { transport_->FailNext(callName, count); }
  // Sends one call and steps the clock until it has answered.
  Response CallNow(const std::string& callName, const nlohmann::json& body,
                   const std::string& credential = {});

 private:
  std::shared_ptr<EmbeddedTransport> transport_;
  float latency_;
};

// The answer a call gets when the service cannot be reached or does not answer in time.
Response UnreachableResponse(const std::string& why);

// Makes MakeTransport return `transport` (tests: an embedded transport on a manual clock);
// nullptr goes back to the normal choice.
void SetTransportOverride(std::shared_ptr<Transport> transport);

// The HTTP transport to a dorv-backend server at `baseUrl` ("http://HOST:PORT"): requests run
// on worker threads of its own, each with a time limit of `timeoutSeconds`.
class HttpTransport : public Transport {
 public:
  // Returns once every call made so far has been answered (its `done` has run), or at once
  // when none is waiting. Each call has its time limit, so this waits at most about that long.
  virtual void WaitForAnswers() = 0;
};
std::shared_ptr<HttpTransport> MakeHttpTransport(const std::string& baseUrl, float timeoutSeconds);

}  // namespace sdk::backend
