// Game-over sensor at the warning line.
#include "core/HintLineCheck.h"

#include "engine/time/time.h"
#include "core/ScreenNotifications.h"
#include "engine/base/trace.h"

namespace {
// Reports a loss to the current screen when a body is still in the trigger long enough after the
// last counted entry. OnTriggerEnter stamps the shared lastTimeTrigger, which OnTriggerStay
// compares with the current time.
bool PopupShown() {
  ScreenNotifications* s = ScreenNotifications::Current();
  return s && s->IsPopupShown();
}
}  // namespace

void HintLineCheck::OnTriggerEnter(eng::Collider& other) {
  eng::trace::Event("sensor_enter", {{"sensor", "HintLineCheck"}, {"body", other.gameObject() ? other.gameObject()->tag : ""}});
  if (!PopupShown()) lastTimeTrigger = eng::time::Now();
}

void HintLineCheck::OnTriggerStay(eng::Collider&) {
  if (PopupShown()) return;
  // An entry at 10.0 would end the game at 11.0; a second body entering at 10.6 moves that to
  // 11.6.
  if (eng::time::Now() - lastTimeTrigger >= DURATION_LOSE_CONDITION)
    if (ScreenNotifications* s = ScreenNotifications::Current()) s->OnLose();
}
