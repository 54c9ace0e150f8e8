#pragma once
// Fades a popup's dimmed background in (alpha 0 to 0.8 over 1 s) every time it becomes active,
// and out (0.8 to 0 over 0.5 s) on request, then runs the caller's completion step. Unscaled
// time, so popups fade normally while the game's time scale is 0.
#include <functional>

#include "engine/gui/gui.h"
#include "engine/scene/scene.h"

class AnimationFade : public eng::Component {
 public:
  static constexpr float MAX_FADE_ALPHA = 0.8f;
  static constexpr float DURATION_IN = 1.0f;
  static constexpr float DURATION_OUT = 0.5f;

  // The image on this object, found at every show (nullptr until the first show).
  eng::Image* img = nullptr;

  void OnEnable() override;  // the show step
  // Fade out, then run `actionComplete` (may be empty). A background that was never shown has
  // nothing to fade: it is switched off at once and `actionComplete` does not run.
  void OnHide(std::function<void()> actionComplete);
};
