#pragma once
// The builder of the scene "main".
#include "engine/scene/scene.h"

namespace content {
void BuildMainScene(eng::Scene& scene);
}  // namespace content
