#pragma once
// One row of the online leaderboard: picture, medal (ranks 1-3) or rank number, name, score.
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

  void SetUserPictureSprite(eng::SpritePtr picture);
  // `userPosition` is the one-based rank.
  void SetUserPosition(int32_t userPosition);
  void SetUserName(const std::string& userName);
  void SetUserScore(const std::string& userScore);
};
