// The merge pulse.
#include "ui/Vibration.h"

#include "core/GameData.h"
#include "sdk/vibrator.h"

// Reads the stored setting at every call, so a toggle needs no notification.
void Vibration::VibratePeek() {
  if (GameData::vibrateOn()) sdk::Vibrator::Vibrate(PULSE_MS);
}
