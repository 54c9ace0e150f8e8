#pragma once
// The saved board: the score, every cube on the board and the value waiting on the launcher.
// Stored under "keyGamePlayData" as {"score":..,"data":[CubeInfo..],"gunValue":..}, members in
// that order; the empty text means no saved board.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/CubeInfo.h"

struct GameplayData {
  int64_t score = 0;
  std::vector<CubeInfo> data;
  int32_t gunValue = 2;

  std::string ToJson() const;
  // nullopt (with a log line naming `what`) when the text is not a board record: not JSON, not
  // an object, or members of the wrong kind. Absent members keep their defaults.
  static std::optional<GameplayData> FromJson(const std::string& text, const char* what = "saved board");
};
