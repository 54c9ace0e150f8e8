#pragma once
// The frame every sample runs in: reads the command line (the game's own settings: --headless,
// --seconds, --data-dir, ...), builds the app with the screen layer and, unless headless, a
// window; loads the sample's scene and runs the loop. When the run ends the sample's check says
// whether what it shows happened; the exit status is 0 if so, 1 if not, 2 for a bad setting.
//
//   build/samples/sample-tween                     a window; close it to end
//   build/samples/sample-tween --headless --seconds 1
#include <functional>
#include <string>

#include "engine/scene/scene.h"

namespace samples {

int RunSample(int argc, char** argv, const std::string& name, std::function<void(eng::Scene&)> build,
              std::function<bool()> check);

// A camera looking at `target` from `from`, tagged "MainCamera".
void AddCamera(eng::Scene& scene, const glm::vec3& from, const glm::vec3& target);

}  // namespace samples
