// Orientation helpers.
#include "engine/base/rotation.h"

namespace eng {

glm::quat LookRotation(const glm::vec3& forward, const glm::vec3& up) {
  glm::vec3 f = glm::length(forward) > 1e-6f ? glm::normalize(forward) : glm::vec3(0, 0, 1);
  glm::vec3 r = glm::cross(up, f);
  // An up parallel to f gives a zero cross product, so Z stands in: f = (0, 1, 0) yields r = (-1,
  // 0, 0).
  if (glm::length(r) < 1e-6f) r = glm::cross(glm::vec3(0, 0, 1), f);
  if (glm::length(r) < 1e-6f) r = glm::vec3(1, 0, 0);
  r = glm::normalize(r);
  // Already unit length, since f and r are perpendicular unit vectors.
  glm::vec3 u = glm::cross(f, r);
  return glm::normalize(glm::quat_cast(glm::mat3(r, u, f)));
}

}  // namespace eng
