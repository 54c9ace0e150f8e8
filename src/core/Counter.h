#pragma once
// Counters the game keeps in the store (ad views, finished games, items) are 32-bit: they stop
// at the limit rather than overflow (a hand-made or very old count at the top stays there).
#include <cstdint>
#include <limits>

namespace counter {
constexpr int32_t Next(int32_t v) { return v < std::numeric_limits<int32_t>::max() ? v + 1 : v; }
}  // namespace counter
