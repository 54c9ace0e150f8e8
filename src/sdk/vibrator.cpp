// Desktop vibrator: counts pulses and forwards them to a game controller's rumble motors.
#include "sdk/vibrator.h"

#include <SDL2/SDL.h>

#include "engine/base/log.h"
#include "engine/base/trace.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace sdk {
namespace {

std::atomic<int> g_pulses{0};
std::atomic<int> g_lastMs{0};
std::mutex g_padMutex;
SDL_GameController* g_ownPad = nullptr;  // a controller we opened ourselves (kept open)

// The first controller someone already opened; else the first connected one, which we open
// and keep. Only when the app runs SDL's controller subsystem: we never start SDL ourselves.
SDL_GameController* FirstController() {
  if (SDL_WasInit(SDL_INIT_GAMECONTROLLER) == 0) return nullptr;
  if (g_ownPad && !SDL_GameControllerGetAttached(g_ownPad)) {
    SDL_GameControllerClose(g_ownPad);
    g_ownPad = nullptr;
  }
  const int n = SDL_NumJoysticks();
  for (int i = 0; i < n; ++i) {
    if (!SDL_IsGameController(i)) continue;
    if (SDL_GameController* pad = SDL_GameControllerFromInstanceID(SDL_JoystickGetDeviceInstanceID(i)))
      return pad;
  }
  if (g_ownPad) return g_ownPad;
  for (int i = 0; i < n; ++i) {
    if (!SDL_IsGameController(i)) continue;
    g_ownPad = SDL_GameControllerOpen(i);
    if (g_ownPad) return g_ownPad;
  }
  return nullptr;
}

}  // namespace

void Vibrator::Vibrate(int milliseconds) {
  const int ms = std::max(0, milliseconds);
  g_pulses.fetch_add(1);
  g_lastMs.store(ms);
  eng::trace::Event("vibration", {{"ms", ms}});
  if (ms == 0) return;
  std::lock_guard<std::mutex> lock(g_padMutex);
  if (SDL_GameController* pad = FirstController())
    SDL_GameControllerRumble(pad, 0x9000, 0xC000, Uint32(ms));  // unsupported pads just ignore it
}

int Vibrator::pulses() { return g_pulses.load(); }
int Vibrator::lastMs() { return g_lastMs.load(); }

void Vibrator::ResetCounters() {
  g_pulses.store(0);
  g_lastMs.store(0);
}

bool Vibrator::StartControllers() {
  if (SDL_WasInit(SDL_INIT_GAMECONTROLLER) != 0) return true;
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    eng::log::Info("vibrator: no game controller support (", SDL_GetError(), ")");
    return false;
  }
  return true;
}

}  // namespace sdk
