#pragma once
// The screen's size in pixels and its safe area (bottom-left origin, like pointer positions).
// The window or the --width/--height settings set it; widgets and the camera read it.
#include <glm/glm.hpp>

namespace eng {

struct Screen {
  int width = 540;
  int height = 960;
  glm::vec4 safeArea{0, 0, 540, 960};  // x, y, w, h
};

// The running app's screen.
Screen& GameScreen();

}  // namespace eng
