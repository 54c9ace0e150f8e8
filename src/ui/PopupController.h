#pragma once
// Sits on the root of every popup: gives the popup's buttons their click sound the first time
// the popup becomes active, and runs its hide sequence (the body shrinks, the dimmed background
// fades, then the whole popup switches off). A popup without a background fade only shrinks and
// stays active.
#include "engine/scene/scene.h"

class AnimationFade;
class AnimationScale;

class PopupController : public eng::Component {
 public:
  AnimationFade* bgAnimation = nullptr;        // may be absent
  AnimationScale* contentAnimation = nullptr;  // may be absent

  void Awake() override;
  void OnHide();
};
