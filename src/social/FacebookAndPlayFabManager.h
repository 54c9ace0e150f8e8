#pragma once
// The social/backend manager's smallest working body, until the social issue builds it: not
// logged in, and a statistic post only writes a log line (its success step never runs). It
// survives scene loads; a copy in a reloaded scene removes itself. Tests can stand in for a
// logged-in player and for a backend that accepts posts (the debug fields below).
#include <functional>
#include <string>

#include "common/Singleton.h"

class FacebookAndPlayFabManager : public MonoSingleton<FacebookAndPlayFabManager> {
 public:
  void Awake() override;

  bool IsLoggedOnFacebook() const { return debugLoggedIn; }
  // Posts `value` under `statisticName`. With a backend that accepts it (`debugStatSucceeds`),
  // `onSuccess` (may be empty) runs at the next frame on the main thread, as the backend
  // library's answer would; otherwise it never runs.
  void UpdateStat(const std::string& statisticName, int32_t value, std::function<void()> onSuccess);

  // Test hooks (off in the game).
  bool debugLoggedIn = false;
  bool debugStatSucceeds = false;
  int updateStatCalls = 0;  // read by tests
  int32_t lastStatValue = 0;
};
