#pragma once
// One saved cube: world position, world rotation as Euler angles in degrees, value. Stored as
// {"p":{"x":..,"y":..,"z":..},"r":{...},"v":16}, members in that order, floats exact.
#include <cstdint>
#include <optional>

#include <glm/glm.hpp>

#include "engine/store/json.h"

struct CubeInfo {
  glm::vec3 p{0.0f};
  glm::vec3 r{0.0f};
  int64_t v = 2;

  eng::json::Json ToJson() const;
  // nullopt when `j` is not an object; absent or malformed members keep their defaults.
  static std::optional<CubeInfo> FromJson(const eng::json::Json& j);
};
