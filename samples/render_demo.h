#pragma once
// Sample: a lane of numbered cubes that shows every look of the renderer: bevelled lit cubes
// with labels, contact shadows, trails behind moving cubes, bursts, an aim line and a warning
// line, and a small screen layer. The frame benchmark and the render tests draw it; the game
// registers it as the scene "render-demo" (dorv-lane --scene render-demo), and the sample
// program sample-render-demo shows it on its own.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/scene/scene.h"

namespace samples {

using eng::Scene;

struct RenderDemoOptions {
  int cubes = 200;
  bool rounded = true;  // RoundedBox cubes (else plain boxes)
  bool labels = true;   // a number on each of the six faces
  bool trails = true;   // every cube slides to and fro with a trail
  bool effects = true;  // bursts that restart every second, aim and warning lines
  bool screen = true;   // a top bar with a score and a progress bar
};

// Builds the demo into `scene` (objects are made with Scene::CreateObject).
void BuildRenderDemo(Scene& scene, const RenderDemoOptions& options);

// Registers "render-demo" (default options) with the scene registry.
void RegisterRenderDemoScene();

// The colour the demo gives a cube of value 2^power.
glm::vec4 DemoCubeColor(int power);

}  // namespace samples
