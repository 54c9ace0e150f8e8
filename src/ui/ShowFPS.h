#pragma once
// Development overlay: the smoothed frame time and frame rate, "16.7 ms (60 fps)", in the text
// on the same object. Part of no game flow.
#include <string>

#include "engine/scene/scene.h"

class ShowFPS : public eng::Component {
 public:
  void Update() override;
  // The text for a smoothed frame time in seconds.
  static std::string Format(float deltaSeconds);

 private:
  float deltaTime_ = 0.0f;
};
