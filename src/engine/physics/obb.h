#pragma once
// Oriented boxes and the separating-axis overlap test the trigger volumes use. Triggers do their
// own test every step instead of reading Bullet's contact manifolds, because Bullet stops
// refreshing a sleeping body's manifolds and a cube resting in a volume must keep reporting.
#include <cmath>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace eng::physics_detail {

struct Obb {
  glm::vec3 center{0.0f};
  glm::mat3 axes{1.0f};  // columns: the box's local x, y, z in world space (unit length)
  glm::vec3 half{0.5f};  // half extents along those axes
};

inline Obb MakeObb(const glm::vec3& center, const glm::quat& rotation, const glm::vec3& half) {
  return Obb{center, glm::mat3_cast(rotation), glm::abs(half)};
}

// True when the boxes share volume. Boxes that only touch (within float rounding) may go either
// way; gameplay volumes are placed so that this never matters.
inline bool ObbOverlap(const Obb& a, const Obb& b) {
  // Separating-axis test over the 3 + 3 face normals and the 9 edge cross products, in a's frame.
  constexpr float kParallel = 1e-6f;
  float r[3][3], absR[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      r[i][j] = glm::dot(a.axes[i], b.axes[j]);
      // The epsilon keeps near-parallel edges from producing a zero-length cross axis that
      // would claim a separation that is not there.
      absR[i][j] = std::fabs(r[i][j]) + kParallel;
    }
  glm::vec3 d = b.center - a.center;
  float t[3] = {glm::dot(d, a.axes[0]), glm::dot(d, a.axes[1]), glm::dot(d, a.axes[2])};
  const glm::vec3& ea = a.half;
  const glm::vec3& eb = b.half;

  for (int i = 0; i < 3; ++i) {
    float ra = ea[i];
    float rb = eb[0] * absR[i][0] + eb[1] * absR[i][1] + eb[2] * absR[i][2];
    if (std::fabs(t[i]) >= ra + rb) return false;
  }
  for (int j = 0; j < 3; ++j) {
    float ra = ea[0] * absR[0][j] + ea[1] * absR[1][j] + ea[2] * absR[2][j];
    float rb = eb[j];
    float tj = t[0] * r[0][j] + t[1] * r[1][j] + t[2] * r[2][j];
    if (std::fabs(tj) >= ra + rb) return false;
  }
  for (int i = 0; i < 3; ++i) {
    int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
    for (int j = 0; j < 3; ++j) {
      int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      float ra = ea[i1] * absR[i2][j] + ea[i2] * absR[i1][j];
      float rb = eb[j1] * absR[i][j2] + eb[j2] * absR[i][j1];
      float tl = t[i2] * r[i1][j] - t[i1] * r[i2][j];
      if (std::fabs(tl) >= ra + rb) return false;
    }
  }
  return true;
}

}  // namespace eng::physics_detail
