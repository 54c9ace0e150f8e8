#pragma once
// Pops a display element or popup body in and out by scaling its own object: in from 0 with an
// overshoot every time the object becomes active, out to 0 on request (staying active, or
// switching itself off at the end). Runs in unscaled time, so it also plays while the game's
// time scale is 0.
#include "engine/scene/scene.h"

class AnimationScale : public eng::Component {
 public:
  static constexpr float DURATION = 0.5f;

  void OnEnable() override;  // the show step
  void OnHide();             // shrink; the object stays active at scale 0
  void OnHideDisable();      // shrink, then deactivate the object
};
