#pragma once
// A lane of numbered cubes that shows every look of the renderer: bevelled lit cubes with
// labels, contact shadows, trails behind moving cubes, bursts, an aim line and a warning line,
// and a small screen layer. The frame benchmark and the render tests draw it; it is registered
// as the scene "render-demo".
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/scene/scene.h"

namespace eng {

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

// The rotation that turns an object's +Z (its forward) towards `forward`, keeping +Y near `up`.
glm::quat LookRotation(const glm::vec3& forward, const glm::vec3& up = glm::vec3(0, 1, 0));

// The colour the demo gives a cube of value 2^power.
glm::vec4 DemoCubeColor(int power);

}  // namespace eng
