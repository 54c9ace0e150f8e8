// Fade in / out of a popup's dimmed background.
#include "ui/AnimationFade.h"

#include "engine/tween/tween.h"

// Runs the background fades on the object's own image; each show and each hide first kills the
// tween still running on it, so two fades do not fight over the alpha.
void AnimationFade::OnEnable() {
  if (img) eng::tween::Kill(img);
  img = gameObject()->GetComponent<eng::Image>();
  if (!img) return;
  img->SetAlpha(0.0f);
  eng::tween::Alpha(*img, MAX_FADE_ALPHA, DURATION_IN).SetUnscaled();
}

void AnimationFade::OnHide(std::function<void()> actionComplete) {
  if (!img) {
    gameObject()->SetActive(false);
    return;
  }
  eng::tween::Kill(img);
  img->SetAlpha(MAX_FADE_ALPHA);
  eng::tween::Alpha(*img, 0.0f, DURATION_OUT).SetUnscaled().OnComplete([actionComplete] {
    if (actionComplete) actionComplete();
  });
}
