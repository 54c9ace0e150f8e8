#pragma once
// The local top three: the three best scores reached on this device, best first. Stored as
// {"rank":[a,b,c]} under "keyLocalRank".
#include <array>
#include <cstdint>
#include <optional>
#include <string>

struct LocalRankData {
  std::array<int64_t, 3> rank{0, 0, 0};

  // The stored text. The game only ever writes three entries.
  std::string ToJson() const;
  // Reads a stored text. A list that does not hold exactly three integers keeps its first
  // three (missing ones read 0) and is reported; text that is not a rank record gives nullopt.
  static std::optional<LocalRankData> FromJson(const std::string& text);
};
