#pragma once
// A sprite: an RGBA picture in memory (straight alpha, rows top to bottom), drawn by image
// widgets. Sprites are made at start-up by the procedural art; the renderer uploads each one
// to a texture the first time it is drawn and keeps it while the sprite lives.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace eng {

struct Sprite {
  std::string name;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4 bytes
  // Set by the renderer: the texture made from this sprite (0 = not uploaded yet).
  mutable uint32_t textureId = 0;
};

using SpritePtr = std::shared_ptr<Sprite>;

}  // namespace eng
