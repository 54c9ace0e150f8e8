#pragma once
// The clearing volume used for a continue after losing: switched on, it removes every numbered
// cube that enters it (including those already inside) and switches itself off 0.2 s later.
// Bombs and hearts stay. No score, effect or sound.
#include "engine/physics/physics.h"
#include "engine/scene/scene.h"

class DestroyArea : public eng::Component {
 public:
  static constexpr float kActiveSeconds = 0.2f;
  void OnEnable() override;
  void OnTriggerEnter(eng::Collider& other) override;
};
