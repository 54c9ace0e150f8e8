#pragma once
// The score of the game in progress and the local top three (stored under "keyLocalRank"),
// plus the number format of every score on screen. One per scene, reachable through
// `instance`; the score starts at 0 with every scene.
#include <array>
#include <cstdint>
#include <string>

#include "core/LocalRankData.h"
#include "engine/scene/scene.h"

class ScoreManager : public eng::Component {
 public:
  static ScoreManager* instance;

  int64_t currentScore = 0;
  LocalRankData localRank;

  void Awake() override;  // reads the stored top three
  void OnDestroy() override;

  // Saturates at the ends of the 64-bit range (only a hand-made stored score gets near them).
  void IncreaseScore(int64_t score);
  int64_t GetScore() const { return currentScore; }
  void ResetScore() { currentScore = 0; }
  // Enters currentScore into the top three; stores the list only when it changed. A score
  // equal to the smallest of the four never enters.
  void SaveTopRank();
  // The live list, best first; with saveData, SaveTopRank() first.
  std::array<int64_t, 3>& GetRank(bool saveData);
  void SaveRankData();

  // "0" below 1; whole numbers grouped by commas up to 999,999,999; then millions with "M",
  // then millions of millions with "T" (1234567890 -> "1,235M").
  static std::string FormatNumber(double value);
};
