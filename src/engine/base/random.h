#pragma once
// The game's seeded random generator: integer draws in [a, b), float draws in [a, b] and a
// uniformly random orientation. One stream per app, seeded from the --seed setting (or the
// clock); tests fix the seed so that the same inputs give the same board.
#include <cstdint>
#include <random>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace eng {

class Random {
 public:
  void Seed(uint64_t seed) { gen_.seed(seed); }
  int Range(int minInclusive, int maxExclusive);        // [a, b); a when b <= a
  float Range(float minInclusive, float maxInclusive);  // [a, b]
  float Value() { return Range(0.0f, 1.0f); }
  glm::quat Rotation();                                 // uniformly random orientation
  std::mt19937_64& engine() { return gen_; }

 private:
  std::mt19937_64 gen_{12345};
};

// The running app's generator.
Random& GameRandom();

}  // namespace eng
