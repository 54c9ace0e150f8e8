#pragma once
// The local rank popup after a lost game: the three best local scores and the score of the game
// just played, and Replay, which starts a new game. (Connecting to the online leaderboard comes
// with the social login.)
#include <array>
#include <cstdint>

#include "engine/gui/gui.h"
#include "engine/scene/scene.h"

class PopupLocalRank : public eng::Component {
 public:
  static constexpr const char* TEXT_YOUR_SCORE = "Your score: ";

  eng::Text* txtYourScore = nullptr;
  eng::Text* txtScore1 = nullptr;
  eng::Text* txtScore2 = nullptr;
  eng::Text* txtScore3 = nullptr;
  std::array<int64_t, 3>* rank = nullptr;  // the score manager's live list, taken at show

  void OnEnable() override;  // UpdateScoreUI
  void UpdateScoreUI();
  void OnReplayTapped();

  // Clears the saved board and loads the scene "main" (Replay here and on the leaderboard).
  static void ReplayGame();
};
