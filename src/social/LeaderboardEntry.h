#pragma once
// One row of the online leaderboard: picture, medal (ranks 1-3) or rank number, name, score;
// and, when the row's player has a verified game to watch, a small watch mark.
#include <string>
#include <vector>

#include "engine/gui/gui.h"
#include "engine/scene/scene.h"

class LeaderboardEntry : public eng::Component {
 public:
  eng::Image* userPictureImage = nullptr;
  eng::Image* userPositionBox = nullptr;
  eng::Text* userPositionText = nullptr;
  eng::Text* userNameText = nullptr;
  eng::Text* userScoreText = nullptr;
  std::vector<eng::SpritePtr> spritesMedal;  // ranks 1, 2, 3
  eng::GameObject* watchMark = nullptr;      // shown while watchPostId is set

  // The row's player (the backend id of its leaderboard entry) and that player's best verified
  // game (0: none known), set by the leaderboard screen.
  std::string playerId;
  int64_t watchPostId = 0;

  void SetUserPictureSprite(eng::SpritePtr picture);
  // `userPosition` is the one-based rank.
  void SetUserPosition(int32_t userPosition);
  void SetUserName(const std::string& userName);
  void SetUserScore(const std::string& userScore);
  // The row's game to watch (0: none): the mark follows.
  void SetWatchGame(int64_t postId);
};
