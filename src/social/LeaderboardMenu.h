#pragma once
// The online leaderboard popup: 2 s after it shows, the top rows of "cube-highscore" with
// medals, scores, names and pictures (the player's own row from what the manager knows, every
// other player's picture and then name from the social network), a podium of the first three,
// and the player's own rank in a row of its own (with the state of the last game's post:
// verifying, verified, refused). Each showing refreshes once, and again when the last game's
// post is verified.
#include <optional>
#include <string>
#include <vector>

#include "engine/gui/gui.h"
#include "engine/scene/scene.h"
#include "sdk/playfab/playfab.h"

class LeaderboardEntry;

class LeaderboardMenu : public eng::Component {
 public:
  static constexpr int width = 140;
  static constexpr int height = 140;

  std::vector<eng::Image*> avtTop3;
  std::vector<eng::Text*> txtTop3;
  eng::SpritePtr defaultAvatar;
  LeaderboardEntry* myRank = nullptr;
  std::vector<LeaderboardEntry*> listEntries;
  eng::GameObject* objTextLoading = nullptr;
  int32_t _maxResultsCount = 10;

  void OnEnable() override;
  void OnDisable() override;
  void Update() override;  // refreshes once the game just posted is verified
  void RefreshLeaderBoard();
  void GetLeaderboard(const std::string& statisticName, bool friendsOnly, int32_t startPosition);
  void GetLeaderboardCallback(const sdk::playfab::GetLeaderboardResult& result);
  void DisplayMyRank(std::optional<sdk::playfab::PlayerLeaderboardEntry> playerEntry);
  void OnReplayTapped();

 private:
  static std::string MyRankName();  // the player's name, with the last game's post state
  uint64_t seenPostVersion_ = 0;
  void SetPodium(int32_t position, const eng::SpritePtr* picture, const std::string* name);
};
