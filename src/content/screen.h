#pragma once
// The game screen's authored layout: the screen-layer canvas, the game-screen controller with
// its heads-up display and popup templates, the sound manager, the analytics logger and the
// service stand-ins' scene objects. The scene builder calls BuildScreen first and then hands
// the controller its references into the world (red line, clearing volume, fly-item templates).
#include <glm/glm.hpp>

#include "engine/scene/scene.h"

class ManagerUI;

namespace content {

struct ScreenRefs {
  eng::GameObject* canvas = nullptr;       // root of the screen layer
  ManagerUI* managerUI = nullptr;          // its object is the parent of floating texts and fly items
  eng::GameObject* comboParent = nullptr;  // where the combo display goes (upper middle of the screen)
};

ScreenRefs BuildScreen(eng::Scene& scene);

// The colour of the opaque cover the scene opens under (#1C2340); it fades in the first 2 s.
constexpr glm::vec4 kStartCoverColor{0.110f, 0.137f, 0.251f, 1.0f};

}  // namespace content
