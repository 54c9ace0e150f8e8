// The registered game screen.
#include "core/ScreenNotifications.h"

namespace {
// Holds one unowned pointer to the current screen; Unregister ignores a screen that a later one
// has already replaced.
ScreenNotifications* g_screen = nullptr;
}

ScreenNotifications* ScreenNotifications::Current() { return g_screen; }
void ScreenNotifications::Register(ScreenNotifications* screen) { g_screen = screen; }
void ScreenNotifications::Unregister(ScreenNotifications* screen) {
  if (g_screen == screen) g_screen = nullptr;
}
