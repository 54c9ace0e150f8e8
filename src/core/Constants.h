#pragma once
// Names shared with the online backend.

struct Constants {
  // The backend statistic that holds the player's best score.
  static constexpr const char* LeaderboardName = "cube-highscore";
};
