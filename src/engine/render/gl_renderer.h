#pragma once
// The OpenGL 3.3 core drawing of one frame (internal to the render module): the scene's lit
// meshes in one instanced draw per shape, contact shadows, text labels batched per text,
// trails and lines, particles, and then the screen layer's draw list. Needs a current context.
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "engine/gui/drawlist.h"
#include "engine/gui/sprite.h"

namespace eng {

class Camera;

// How edges are smoothed: multisampling (hardware GPUs); a post-process edge filter over the
// finished scene; silhouettes of boxes faded out over their outermost pixel in the mesh shader,
// boxes drawn far to near (software renderers: no second target, no extra pass, no wait); or
// nothing. The screen layer is drawn after any of them, sharp.
enum class AntiAliasing { Off, Msaa, EdgeFilter, Silhouette };

// What the last frame drew (for the benchmark line and tests).
struct RenderStats {
  int meshes = 0;
  int labels = 0;
  int shadows = 0;
  int ribbonVertices = 0;
  int particles = 0;
  int screenBatches = 0;
  int screenTriangles = 0;
  int faces = 0;  // box and plane faces drawn (those turned away are left out)
  int drawCalls = 0;
  // Milliseconds of the main thread: gathering the scene into vertex streams, issuing the
  // scene's GL calls (a software renderer does its vertex work and triangle setup inside them),
  // and issuing the screen layer's.
  double gatherMs = 0, sceneGlMs = 0, screenGlMs = 0;
};

class GlRenderer {
 public:
  GlRenderer();
  ~GlRenderer();
  GlRenderer(const GlRenderer&) = delete;
  GlRenderer& operator=(const GlRenderer&) = delete;

  // Compiles the shaders and builds the meshes and textures. Logs and returns false on failure.
  bool Init();
  // Draws the scene from Camera::main() (just the clear colour without one), then `screen`,
  // into the current framebuffer of `width` x `height` pixels.
  void Render(int width, int height, const DrawList& screen);
  const RenderStats& stats() const { return stats_; }

  // Chooses the anti-aliasing of the frames from now on (samples: for Msaa). If the driver
  // cannot make the offscreen target, frames are drawn without it (one log line).
  void SetAntiAliasing(AntiAliasing mode, int samples = 4);
  AntiAliasing antiAliasing() const;

  // The texture of a sprite, uploaded (premultiplied, mipmapped) on first use; 0 for a sprite
  // without pixels. Textures of sprites that are gone are deleted a little later.
  uint32_t TextureFor(const SpritePtr& sprite);
  // Own textures held now: of pictures drawn outside the atlases in the last few seconds (a
  // picture not drawn for 600 frames gives its texture back, even while it lives).
  size_t OwnTextureCount() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  RenderStats stats_;
};

}  // namespace eng
