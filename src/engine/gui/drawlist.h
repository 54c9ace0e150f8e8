#pragma once
// The screen layer's draw list: textured, coloured triangles in window pixels (origin
// bottom-left), in drawing order, batched by sprite. The widgets fill it every frame
// (BuildDrawList); the renderer uploads and draws it over the 3D scene. Headless tests inspect it.
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "engine/gui/sprite.h"

namespace eng {

struct Vertex2D {
  glm::vec2 pos;   // pixels, origin bottom-left
  glm::vec2 uv;    // 0..1 over the sprite, v = 0 at the sprite's top row
  glm::vec4 color; // straight alpha, multiplied with the sprite
};

struct DrawBatch {
  SpritePtr sprite;        // nullptr: plain colour
  uint32_t firstIndex = 0;
  uint32_t indexCount = 0;
  glm::vec4 clip{0, 0, 0, 0};  // scissor in pixels (x, y, w, h); w == 0: none
};

struct DrawList {
  std::vector<Vertex2D> vertices;
  std::vector<uint32_t> indices;
  std::vector<DrawBatch> batches;
  void Clear() { vertices.clear(); indices.clear(); batches.clear(); }
  // Appends a quad (corners bl, tl, tr, br) with uv rect (u0, v0)-(u1, v1): uv0 belongs to the
  // bottom-left corner, uv1 to the top-right one, so a whole sprite is uv0 (0, 1), uv1 (1, 0).
  // A quad or fan joins the last batch when it has the same sprite (and no clip).
  void AddQuad(const SpritePtr& sprite, const glm::vec2 corners[4], glm::vec2 uv0, glm::vec2 uv1,
               const glm::vec4& color);
  // Appends a triangle fan around `center` (radial fills); uvs given per point. Triangles join
  // consecutive rim points; repeat the first point at the end to close the fan.
  void AddFan(const SpritePtr& sprite, glm::vec2 center, glm::vec2 centerUv,
              const std::vector<glm::vec2>& rim, const std::vector<glm::vec2>& rimUv,
              const glm::vec4& color);
};

// Fills `out` with every active widget of every canvas, in drawing order.
void BuildDrawList(DrawList& out);

}  // namespace eng
