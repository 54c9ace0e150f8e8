#pragma once
// The game-over sensor: a trigger volume at the warning line. Bodies that stay in it end the
// game one second after the most recent entry; every entry restarts that second for all
// bodies inside, so cubes passing through never end the game. Nothing counts while a popup
// covers the game screen.
#include "engine/physics/physics.h"
#include "engine/scene/scene.h"

class HintLineCheck : public eng::Component {
 public:
  static constexpr float DURATION_LOSE_CONDITION = 1.0f;
  float lastTimeTrigger = 0.0f;  // game time of the last counted entry

  void OnTriggerEnter(eng::Collider& other) override;
  void OnTriggerStay(eng::Collider& other) override;
};
