#pragma once
// The lose popup: records the finished game (local top three, the count of finished games,
// analytics), then gives the player five seconds, shown by a draining ring and
// a seconds counter, to continue the same game for a rewarded video. When the time runs out
// it declines on the player's behalf. Declined, the game is over: its record ends and its score
// goes online with the record (an online player's).
#include <cstdint>

#include "engine/gui/gui.h"
#include "engine/scene/scene.h"

class PopupLose : public eng::Component {
 public:
  static constexpr int32_t DURATION_WAIT = 5;

  eng::Image* imgProcess = nullptr;  // drawn by fill amount: 1 full, 0 empty
  eng::Text* txtSecond = nullptr;
  int32_t currentSecond = DURATION_WAIT;

  void OnEnable() override;  // the show step
  void OnAdsTapped();
  void OnNoTapped();
  void OnComplete();
  void IncreaseSecond();

 private:
  void StopCountdown();
  // The continue is declined: the game is over (its record ends) and its score is posted.
  void EndGame();
};
