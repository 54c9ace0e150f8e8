#pragma once
// The social/backend manager's smallest working body, until the social issue builds it: never
// logged in, and a statistic post only writes a log line (its success step never runs). It
// survives scene loads; a copy in a reloaded scene removes itself.
#include <functional>
#include <string>

#include "ui/Singleton.h"

class FacebookAndPlayFabManager : public MonoSingleton<FacebookAndPlayFabManager> {
 public:
  void Awake() override;

  bool IsLoggedOnFacebook() const { return false; }
  void UpdateStat(const std::string& statisticName, int32_t value, std::function<void()> onSuccess);

  int updateStatCalls = 0;  // read by tests
  int32_t lastStatValue = 0;
};
