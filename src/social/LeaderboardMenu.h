#pragma once
// The online leaderboard popup: 2 s after it shows, the top rows of "cube-highscore" with
// medals, scores, names and pictures (the player's own row from what the manager knows, every
// other player's picture and then name from the social network), a podium of the first three,
// and the player's own rank in a row of its own (with the state of the last game's post:
// verifying, verified, refused). Each showing refreshes once, and again when the last game's
// post is verified.
//
// Watching: with the rows, the screen asks the backend for the verified games (each player's
// best game whose record the backend replayed); a row whose player has one shows a watch mark.
// Tapping a top row downloads that game's record and, when this build can play it, hands it to
// the executable (social/WatchGame.h), which ends the player's game as a quit does, plays the
// record and comes back. A row without a game, a record of another build, or a download that
// fails or takes longer than WATCH_DOWNLOAD_LIMIT says so in the status line, and the screen
// stays as it was.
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
  // The line under the rows that says what a tap on a row did (loading a game, or why it
  // cannot be watched); while it shows, `objYourRankLabel` gives it its place.
  eng::Text* txtWatchStatus = nullptr;
  eng::GameObject* objYourRankLabel = nullptr;
  static constexpr float WATCH_DOWNLOAD_LIMIT = 10.0f;  // seconds of unscaled time

  void OnEnable() override;
  void OnDisable() override;
  // Refreshes once the game just posted is verified; gives up a download past its time limit.
  void Update() override;
  void RefreshLeaderBoard();
  void GetLeaderboard(const std::string& statisticName, bool friendsOnly, int32_t startPosition);
  void GetLeaderboardCallback(const sdk::playfab::GetLeaderboardResult& result);
  void DisplayMyRank(std::optional<sdk::playfab::PlayerLeaderboardEntry> playerEntry);
  void OnReplayTapped();
  // Watching.
  void GetTopGamesCallback(const sdk::playfab::GetTopGamesResult& result);
  void OnRowTapped(size_t index);
  void ShowWatchStatus(const std::string& text);
  bool downloading() const { return downloading_; }

 private:
  static std::string MyRankName();  // the player's name, with the last game's post state
  uint64_t seenPostVersion_ = 0;
  void SetPodium(int32_t position, const eng::SpritePtr* picture, const std::string* name);
  void ApplyWatchMarks();
  void StopDownload();
  void CheckDownloadLimit();
  std::vector<sdk::playfab::VerifiedGameEntry> topGames_;
  uint64_t watchAsk_ = 0;   // the download being waited for; a later answer of an older one is dropped
  bool downloading_ = false;
  float downloadStarted_ = 0.0f;
};
