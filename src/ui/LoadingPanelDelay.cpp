// Self-timeout of the loading overlay.
#include "ui/LoadingPanelDelay.h"

namespace {
constexpr const char* kSwitchOff = "SwitchOff";
}

void LoadingPanelDelay::OnEnable() {
  CancelInvoke(kSwitchOff);
  Invoke(kSwitchOff, timeout, [this] { gameObject()->SetActive(false); });
}
