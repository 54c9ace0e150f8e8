// The seeded random generator's draws.
#include "engine/base/random.h"

#include <cmath>

namespace eng {

int Random::Range(int a, int b) {
  if (b <= a) return a;
  std::uniform_int_distribution<int> d(a, b - 1);
  return d(gen_);
}

float Random::Range(float a, float b) {
  if (b <= a) return a;
  // Both ends included: draw on a grid of 2^24 steps including the last one.
  std::uniform_int_distribution<uint32_t> d(0, 1u << 24);
  float u = float(d(gen_)) / float(1u << 24);
  return a + (b - a) * u;
}

glm::quat Random::Rotation() {
  // Shoemake's uniform random unit quaternion.
  std::uniform_real_distribution<double> d(0.0, 1.0);
  double u1 = d(gen_), u2 = d(gen_), u3 = d(gen_);
  double s1 = std::sqrt(1 - u1), s2 = std::sqrt(u1);
  double t1 = 2 * M_PI * u2, t2 = 2 * M_PI * u3;
  return glm::normalize(glm::quat(float(s2 * std::cos(t2)), float(s1 * std::sin(t1)),
                                  float(s1 * std::cos(t1)), float(s2 * std::sin(t2))));
}

}  // namespace eng
