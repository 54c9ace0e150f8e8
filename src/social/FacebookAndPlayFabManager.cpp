// Social/backend manager stand-in.
#include "social/FacebookAndPlayFabManager.h"

#include "engine/base/main_queue.h"
#include "engine/base/log.h"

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
  if (!debugStatSucceeds) {
    eng::log::Info("Scorvik.UpdateStat => ", statisticName, " = ", value, " not posted: no backend yet");
    return;
  }
  eng::log::Info("Scorvik.UpdateStat => ", statisticName, " = ", value, " posted");
  if (!onSuccess) return;
  eng::ObjRef self = gameObject()->ref();
  eng::MainQueue().Post([self, onSuccess = std::move(onSuccess)] {
    if (self.Get()) onSuccess();
  });
}
