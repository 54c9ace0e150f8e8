#pragma once
// Game-wide constants: score formats, animation durations and the cube value limits.
#include <cstdint>

struct Const {
  static constexpr const char* TEXT_FORMAT_SCORE = "{0:##,##}";
  static constexpr const char* TEXT_FORMAT_BEST_SCORE = "BEST {0:##,##}";
  static constexpr float ANIMATION_DURATION_FLASH = 0.25f;
  static constexpr float ANIMATION_DURATION_FAST = 0.5f;
  static constexpr float ANIMATION_DURATION_NORMAL = 1.0f;
  // A merge whose result would reach this value creates no cube: 524288 is the largest cube.
  static constexpr int32_t MAX_CUBE_VALUE = 1048576;
  // Merge results of at least this value are reported for the cube-created reward.
  static constexpr int32_t MIN_CUBE_VALUE_FOR_REWARD = 128;
};
