// The run-long tuning integers.
#include "core/ConfigValues.h"

// The first live instance owns this pointer; OnDestroy clears it only for that owner, so a
// discarded duplicate leaves it set.
ConfigValues* ConfigValues::instance = nullptr;

void ConfigValues::Awake() {
  gameObject()->dontDestroyOnLoad = true;
  if (instance && instance != this) {
    gameObject()->scene().Destroy(gameObject());
    return;
  }
  instance = this;
}

void ConfigValues::OnDestroy() {
  if (instance == this) instance = nullptr;
}
