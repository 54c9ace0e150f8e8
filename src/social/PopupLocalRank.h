#pragma once
// The local rank popup after a lost game: the three best local scores and the score of the game
// just played; Connect logs the player in with the social network and the backend, posts the
// best score and switches to the online leaderboard; Replay starts a new game. Beside the
// game's score it says what became of its online post (verifying, verified, refused: why).
#include <array>
#include <cstdint>
#include <functional>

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
  void OnDisable() override;  // abandons a login wait
  void Update() override;     // the game's online post changed state: the texts again
  void UpdateScoreUI();
  void OnConnectTapped();
  // Posts the best local score; `callback` gets true once the post succeeded, false at once
  // when there is no positive best score, and nothing when it does not fit 32 bits.
  void PostScoreOnPlayFab(std::function<void(bool)> callback);
  void OnReplayTapped();

  // The login wait of a connect tap: name, then picture, then the backend login.
  void WaitForLogin();
  bool waitingForLogin() const { return waitRoutine_ != 0; }

  // Clears the saved board and loads the scene "main" (Replay here and on the leaderboard).
  static void ReplayGame();

 private:
  void OnLoginComplete();
  eng::RoutineId waitRoutine_ = 0;
  uint64_t shownPostVersion_ = 0;
};
