// The run observer's slot.
#include "engine/app/run_observer.h"

#include "engine/app/app.h"

namespace eng {

namespace {
// Not owned: must be reset to nullptr before the observer is destroyed.
RunObserver* g_observer = nullptr;
}

void SetRunObserver(RunObserver* observer) { g_observer = observer; }
RunObserver* CurrentRunObserver() { return g_observer; }

bool ServicesFollowFrames(const App& app) {
  // Headless decides without asking the observer; a windowed run with none installed gives false.
  return app.settings.headless || (g_observer && g_observer->ServicesFollowFrames());
}

}  // namespace eng
