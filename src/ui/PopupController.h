#pragma once
// Sits on the root of every popup: gives the popup's buttons their click sound the first time
// the popup becomes active, and runs its hide sequence (the body shrinks, the dimmed background
// fades, then the whole popup switches off). A popup without a background fade only shrinks and
// stays active. A show while the hide runs (or after a hide that left the popup active) brings
// the popup back in full: the manager switches it off and on again.
#include "engine/scene/scene.h"

class AnimationFade;
class AnimationScale;

class PopupController : public eng::Component {
 public:
  AnimationFade* bgAnimation = nullptr;        // may be absent
  AnimationScale* contentAnimation = nullptr;  // may be absent

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnHide();
  // A hide was started since the popup was last switched on.
  bool isHiding() const { return hiding_; }

 private:
  bool hiding_ = false;
};
