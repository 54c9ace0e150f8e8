#pragma once
// Orientation helpers the camera, the samples and the tests share.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace eng {

// The rotation that turns an object's +Z (its forward) towards `forward`, keeping +Y near `up`.
glm::quat LookRotation(const glm::vec3& forward, const glm::vec3& up = glm::vec3(0, 1, 0));

}  // namespace eng
