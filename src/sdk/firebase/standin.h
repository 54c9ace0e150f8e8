#pragma once
// The desktop stand-in for the Firebase services, on a service thread of its own:
//  - the dependency check answers the status of the settings (Available unless told otherwise);
//  - a fetch reads the values file (a JSON object of key to value, "remote_config.json" in the
//    machine's data folder unless another file is named), or, when the game plays against a
//    dorv-backend server, asks the server (its GetRemoteConfig call, answered from the file the
//    server was given); a missing or unreadable file, a server that cannot be reached or has no
//    values, or a drawn failure, is a failed fetch. More than `fetchesPerHour` fetches within an hour of one
//    install are throttled, as the real service does; the fetch times of the last hour are
//    kept in "remote_config_fetches.json" in the machine's data folder, so the limit holds
//    across launches;
//  - messaging makes the install's registration token once and keeps it in "messaging_token"
//    (readable only by the user, never logged), and can deliver messages from a named sender.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "sdk/firebase/firebase.h"
#include "sdk/service.h"

namespace sdk::backend {
class Transport;
}

namespace sdk::firebase {

// Where a fetch takes its values from instead of the values file. It is asked on the service
// thread and answers once, on any thread: the values, or false and why not.
using ValuesAnswer = std::function<void(bool ok, std::map<std::string, std::string> values, std::string why)>;
using ValuesSource = std::function<void(ValuesAnswer answer)>;

// The values of a dorv-backend server (or the embedded services): the GetRemoteConfig call over
// `transport`.
ValuesSource BackendValues(std::shared_ptr<sdk::backend::Transport> transport);

struct StandInOptions {
  std::string installDir;   // fetch history and registration token
  std::string valuesFile;   // empty: installDir/remote_config.json
  ValuesSource source;      // set: values from here, not from the file
  ServiceSettings service;  // latency of every answer; failure rate of fetches
  DependencyStatus dependencyStatus = DependencyStatus::Available;
  int fetchesPerHour = 5;   // 0: no limit
  std::string messageFrom;  // when set, one message from this sender follows the token
};

class StandIn final : public Services,
                      public FirebaseApp,
                      public RemoteConfig,
                      public Messaging,
                      public RunServices::Stoppable {
 public:
  explicit StandIn(StandInOptions options);
  ~StandIn() override;  // Stop()

  // Ends the stand-in: a late answer of the values source is dropped, the service thread stops
  // (a job running finishes first; one it schedules is dropped) and the jobs not yet run are
  // dropped. The object stays usable for whoever still holds it: it answers nothing more.
  void Stop() override;

  FirebaseApp& app() override { return *this; }
  RemoteConfig& remoteConfig() override { return *this; }
  Messaging& messaging() override { return *this; }

  void CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> done) override;

  void FetchAsync(double cacheExpirationSeconds, std::function<void(TaskStatus)> done) override;
  void ActivateAsync(std::function<void(bool activated)> done) override;
  std::string GetValue(const std::string& key) const override;
  ConfigInfo Info() const override;

  uint64_t Subscribe(std::function<void(const TokenReceivedEventArgs&)> onTokenReceived,
                     std::function<void(const FirebaseMessage&)> onMessageReceived) override;
  void Unsubscribe(uint64_t id) override;

  // Delivers a message from `from` to every handler, after the latency.
  void SendMessage(const std::string& from, std::map<std::string, std::string> data = {});

  ServiceThread& thread() { return *thread_; }
  const StandInOptions& options() const { return options_; }
  std::string valuesPath() const;
  std::string historyPath() const;
  std::string tokenPath() const;

  // The calendar the service lives by (unix milliseconds); the system clock unless replaced.
  void SetWallClock(std::function<int64_t()> nowMillis);
  void SetDependencyStatus(DependencyStatus status);
  // The next fetch ends this way without asking the service (Faulted or Canceled).
  void FailNextFetch(TaskStatus how);

  // The registration token of this install, made on first use. Empty when it can be neither
  // read nor made (with a warning).
  std::string EnsureToken();

 private:
  struct Subscribers;  // shared with answers already posted to the game
  struct Alive;        // lets an answer of the source that comes late find the stand-in gone
  void RunFetch(double cacheExpirationSeconds, std::function<void(TaskStatus)> done);
  TaskStatus TakeValues(bool ok, std::map<std::string, std::string> values, const std::string& why,
                        const std::string& from, int64_t now);
  int64_t NowMillis() const;
  void EndFetch(LastFetchStatus status, FetchFailureReason reason);

  StandInOptions options_;
  FailureDice dice_;
  mutable std::mutex mutex_;
  std::function<int64_t()> wallClock_;
  std::map<std::string, std::string> fetched_, active_;
  bool haveFetched_ = false;
  int64_t lastSuccessMillis_ = 0;
  int inFlight_ = 0;
  ConfigInfo info_;
  TaskStatus nextFailure_ = TaskStatus::Completed;  // Completed: none asked for
  std::shared_ptr<Subscribers> subscribers_;
  std::shared_ptr<Alive> alive_;
  // Never null: stopped (not reset) at the end, so a job finishing meanwhile finds it.
  std::unique_ptr<ServiceThread> thread_;
};

// The stand-in's options from the running app's settings and folders.
StandInOptions OptionsFromSettings();

// The settings' options for an install: the fetch history and the registration token are the
// install's own (the player's folder, one per --profile); the values file is the machine's.
// Against a server (`--backend`) the values come from the server and no fetch limit applies.

// Test drivers put a connection in place for Connect(); nullptr removes it.
void InstallConnection(std::shared_ptr<Services> services);

}  // namespace sdk::firebase
