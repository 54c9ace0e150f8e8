// Desktop vibrator: counts pulses and forwards them to a game controller's rumble motors.
#include "sdk/vibrator.h"

#include <SDL2/SDL.h>

#include "engine/base/log.h"
#include "engine/base/trace.h"
#include "sdk/service.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace sdk {
namespace {

// The pulses of one run of the app, owned by the run (sdk::RunServices): each run counts its
// own, as a run in a process of its own does.
struct Counts {
  std::atomic<int> pulses{0};
  std::atomic<int> lastMs{0};
};
Counts g_noRun;  // pulses while no app runs

Counts& Current() {
  if (auto run = RunServices::Current())
    if (auto c = run->Get<Counts>([] { return std::make_shared<Counts>(); })) return *c;
  return g_noRun;
}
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
  Counts& c = Current();
  c.pulses.fetch_add(1);
  c.lastMs.store(ms);
  eng::trace::Event("vibration", {{"ms", ms}});
  if (ms == 0) return;
  std::lock_guard<std::mutex> lock(g_padMutex);
  if (SDL_GameController* pad = FirstController())
    SDL_GameControllerRumble(pad, 0x9000, 0xC000, Uint32(ms));  // unsupported pads just ignore it
}

int Vibrator::pulses() { return Current().pulses.load(); }
int Vibrator::lastMs() { return Current().lastMs.load(); }

void Vibrator::ResetCounters() {
  Counts& c = Current();
  c.pulses.store(0);
  c.lastMs.store(0);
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
