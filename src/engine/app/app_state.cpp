// The per-app state and the accessors the game reaches it through.
#include "engine/app/app_state.h"

namespace eng {

namespace {
AppState* g_state = nullptr;

AppState& Standalone() {
  // Never destroyed: code without an app may still run during the process's exit.
  static AppState* s = new AppState();
  return *s;
}
}  // namespace

AppState::AppState() = default;
AppState::~AppState() = default;

AppState& CurrentAppState() { return g_state ? *g_state : Standalone(); }
void SetCurrentAppState(AppState* state) { g_state = state; }

Clock& GameClock() { return CurrentAppState().clock; }
Scheduler& GameScheduler() { return CurrentAppState().scheduler; }
TweenManager& GameTweens() { return CurrentAppState().tweens; }
Input& GameInput() { return CurrentAppState().input; }
Random& GameRandom() { return CurrentAppState().random; }
Screen& GameScreen() { return CurrentAppState().screen; }
EventSystem& EventSystem::current() { return CurrentAppState().events; }

}  // namespace eng
