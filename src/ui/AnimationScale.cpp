// Scale pop-in / pop-out of screen elements.
#include "ui/AnimationScale.h"

#include "engine/tween/tween.h"

// Drives the object's scale with tweens that start from a fixed end, 0 for showing and 1 for
// hiding. A show first kills a running tween, so an unfinished shrink neither pulls the scale back
// nor deactivates the object.
void AnimationScale::OnEnable() {
  eng::Transform& t = transform();
  eng::tween::Kill(&t);
  t.SetLocalScale(glm::vec3(0.0f));
  eng::tween::Scale(t, glm::vec3(1.0f), DURATION).SetEase(eng::Ease::OutBack).SetUnscaled();
}

void AnimationScale::OnHide() {
  eng::Transform& t = transform();
  t.SetLocalScale(glm::vec3(1.0f));
  eng::tween::Scale(t, glm::vec3(0.0f), DURATION).SetEase(eng::Ease::InBack).SetUnscaled();
}

void AnimationScale::OnHideDisable() {
  eng::Transform& t = transform();
  t.SetLocalScale(glm::vec3(1.0f));
  // The completion looks the object up again, as it may have been destroyed during the shrink.
  eng::ObjRef self = gameObject()->ref();
  eng::tween::Scale(t, glm::vec3(0.0f), DURATION)
      .SetEase(eng::Ease::InBack)
      .SetUnscaled()
      .OnComplete([self] {
        if (eng::GameObject* o = self.Get()) o->SetActive(false);
      });
}
