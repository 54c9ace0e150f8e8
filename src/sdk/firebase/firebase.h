#pragma once
// The Firebase client libraries as the game uses them: the dependency check, remote
// configuration and messaging, reached through one connection (Services). The game talks only
// to these interfaces; Connect() hands out the desktop stand-in (standin.h), or the one a test
// driver has put in place (driver.h).
//
// Threads: the dependency check's and the remote-config tasks' completions run on the
// service's own thread, as the real libraries' tasks do, so a caller that touches game state
// moves onto the main thread first (sdk::PostToGame). Messaging handlers are called on the main
// thread.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "sdk/firebase/messaging.h"
#include "sdk/firebase/remote_config.h"

namespace sdk::firebase {

// The answer of the dependency check; only Available lets the other libraries run.
enum class DependencyStatus {
  Available,
  UnavailableDisabled,
  UnavailableInvalid,
  UnavailableMissing,
  UnavailablePermission,
  UnavailableUpdaterequired,
  UnavailableUpdating,
  UnavailableOther,
};
const char* ToString(DependencyStatus status);  // "Available", "UnavailableMissing", ...
// Reads a status name, case-insensitive, with or without the "Unavailable" prefix ("missing").
bool ParseDependencyStatus(std::string_view name, DependencyStatus* out);

class FirebaseApp {
 public:
  virtual ~FirebaseApp() = default;
  // Checks (and would repair) what the client libraries need; `done` runs on the service's
  // thread with the status.
  virtual void CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> done) = 0;
};

// One connection to the services.
class Services {
 public:
  virtual ~Services() = default;
  virtual FirebaseApp& app() = 0;
  virtual RemoteConfig& remoteConfig() = 0;
  virtual Messaging& messaging() = 0;
};

// The connection for the running app: the installed one when a test driver has put one in
// place, else a new stand-in made from the app's settings and the machine's data folder.
// Nullptr (with an error line) when no app is running.
std::shared_ptr<Services> Connect();

// Declares the services' settings (latency, failures, the values file, ...) for the command
// line; main calls it before the settings are read.
void RegisterSettings();

}  // namespace sdk::firebase
