#pragma once
// The authored content of the game: registers the scene "main" (lane, camera, templates,
// screen layout) with the engine's scene registry.
namespace content {
void RegisterScenes();
}
