#pragma once
// The messaging client: a registration token for this install, and the messages sent to it.
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace sdk::firebase {

struct TokenReceivedEventArgs {
  std::string token;  // a secret of this install: never log or show it
};

struct FirebaseMessage {
  std::string from;  // the sender
  std::map<std::string, std::string> data;
};

class Messaging {
 public:
  virtual ~Messaging() = default;
  // Registers a pair of handlers (either may be empty). The token is handed over once after
  // registering, messages as they arrive; both on the main thread. Returns an id for
  // Unsubscribe; a handler that was unsubscribed is never called again.
  virtual uint64_t Subscribe(std::function<void(const TokenReceivedEventArgs&)> onTokenReceived,
                             std::function<void(const FirebaseMessage&)> onMessageReceived) = 0;
  virtual void Unsubscribe(uint64_t id) = 0;
};

}  // namespace sdk::firebase
