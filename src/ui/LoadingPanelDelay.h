#pragma once
// Sits on the loading overlay and switches it off by itself 15 s of game time after its last
// activation, the upper bound of how long a service wait can block the screen (the services
// usually switch it off earlier).
#include "engine/scene/scene.h"

class LoadingPanelDelay : public eng::Component {
 public:
  static constexpr float timeout = 15.0f;
  void OnEnable() override;
};
