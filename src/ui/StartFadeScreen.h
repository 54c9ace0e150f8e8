#pragma once
// The opaque cover over the screen when the scene starts: fades to transparent in 2 s of game
// time, then removes its object. It acts once, when it is created with the scene.
#include "engine/scene/scene.h"

class StartFadeScreen : public eng::Component {
 public:
  static constexpr float DURATION = 2.0f;
  void Awake() override;
};
