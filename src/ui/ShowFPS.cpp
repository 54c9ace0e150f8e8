// Frame-time overlay.
#include "ui/ShowFPS.h"

#include <cstdio>

#include "engine/gui/gui.h"
#include "engine/time/time.h"

// Smooths the frame time on every update and writes it as text. A time of zero or less reads as 0
// fps, which avoids dividing by zero; 0.0167 s gives "16.7 ms (60 fps)".
std::string ShowFPS::Format(float deltaSeconds) {
  char buf[64];
  const float fps = deltaSeconds > 0.0f ? 1.0f / deltaSeconds : 0.0f;
  std::snprintf(buf, sizeof buf, "%.1f ms (%.0f fps)", double(deltaSeconds * 1000.0f), double(fps));
  return buf;
}

void ShowFPS::Update() {
  // Exponential smoothing over roughly ten frames, in real time.
  deltaTime_ += (eng::GameClock().unscaledDeltaTime - deltaTime_) * 0.1f;
  if (auto* t = gameObject()->GetComponent<eng::Text>()) t->text = Format(deltaTime_);
}
