// Social/backend manager stand-in.
#include "social/FacebookAndPlayFabManager.h"

#include "engine/app/log.h"

void FacebookAndPlayFabManager::Awake() {
  MonoSingleton<FacebookAndPlayFabManager>::Awake();
  if (isDuplicate()) return;
  // Only a root object survives scene loads.
  if (gameObject()->transform.parent()) gameObject()->transform.SetParent(nullptr);
  gameObject()->dontDestroyOnLoad = true;
}

void FacebookAndPlayFabManager::UpdateStat(const std::string& statisticName, int32_t value,
                                           std::function<void()> onSuccess) {
  ++updateStatCalls;
  lastStatValue = value;
  eng::log::Info("Scorvik.UpdateStat => ", statisticName, " = ", value, " not posted: not logged in");
}
