// Combo display: digits, pop-in and squash-out animations, delayed hide.
#include "core/ComboUI.h"

#include <string>

#include "core/DorvGun.h"
#include "engine/tween/tween.h"
#include "engine/base/trace.h"

// Runs the combo display as a chain of timers and tweens. ShowCombo sets the digits, starts the
// pop-in and schedules HideCombo, which starts the squash and schedules DisableHolder. Both timers
// are cancelled by name on each new show, so the names must match between Invoke and CancelInvoke.
// Without a holder the images still fade, but nothing scales.
void ComboUI::Awake() {
  if (!holder && transform().childCount() > 0) holder = transform().GetChild(0)->gameObject();
}

void ComboUI::Start() {
  if (!holder && transform().childCount() > 0) holder = transform().GetChild(0)->gameObject();
}

void ComboUI::ShowCombo(int combo) {
  // Drops both pending timers, or an earlier combo's countdown would hide this one. A second show
  // at 2 s moves the squash from 3 s to 5 s.
  CancelInvoke("DisableHolder");
  CancelInvoke("HideCombo");
  if (holder) holder->SetActive(true);
  eng::trace::Event("combo_shown", {{"combo", combo}});
  UpdateComboValue(combo);
  ComboAnimation(true);
  Invoke("HideCombo", 3.0f, [this] { HideCombo(); });
}

void ComboUI::HideCombo() {
  ComboAnimation(false);
  Invoke("DisableHolder", 5.0f, [this] { DisableHolder(); });
}

void ComboUI::DisableHolder() {
  if (holder) holder->SetActive(false);
}

void ComboUI::UpdateComboValue(int combo) {
  const int n = combo >= 1000 ? 999 : combo;
  // Slots fill from the left: 42 puts 4 and 2 in the first two and hides the third. A count of 1
  // or less shows no digit.
  const bool visible[3] = {n > 1, n > 9, n >= 100};
  for (int i = 0; i < 3; ++i)
    if (images[size_t(i)]) images[size_t(i)]->gameObject()->SetActive(visible[i]);
  const std::string s = std::to_string(n);
  for (size_t i = 0; i < s.size() && i < images.size(); ++i) {
    const int d = s[i] - '0';
    if (images[i] && d >= 0 && size_t(d) < numberImages.size()) images[i]->sprite = numberImages[size_t(d)];
  }
}

void ComboUI::KillImageTweens() {
  if (titleImage) eng::tween::Kill(titleImage);
  for (eng::Image* img : images)
    if (img) eng::tween::Kill(img);
}

void ComboUI::ComboAnimation(bool isShow) {
  KillImageTweens();
  AnimationForImage(isShow, titleImage);
  for (eng::Image* img : images) AnimationForImage(isShow, img);
  if (!holder) return;
  eng::Transform& h = holder->transform;
  // A show may interrupt the squash (or a pulse); only one scale animation runs at a time.
  eng::tween::Kill(&h, false);
  if (isShow) {
    h.SetLocalScale(glm::vec3(3.0f));
    // The callbacks run after this call returns, when the component may be gone, so they hold a
    // Ref and test it first.
    eng::Ref<ComboUI> self(this);
    eng::tween::Scale(h, glm::vec3(1.0f), 0.25f).SetEase(eng::Ease::InBack).OnComplete([self] {
      ComboUI* me = self.get();
      if (!me || !me->holder) return;
      // The pulse, with the combo effect at the world anchor as it begins.
      DorvGun* gun = DorvGun::instance;
      if (me->prefab_comboEffect && gun && gun->objComboEffect) {
        eng::Scene& scene = me->gameObject()->scene();
        if (eng::GameObject* fx = scene.Instantiate(*me->prefab_comboEffect, gun->objComboEffect->transform.position(),
                                                    glm::quat(1, 0, 0, 0), nullptr))
          scene.Destroy(fx, 3.0f);
      }
      eng::Transform& ht = me->holder->transform;
      eng::tween::Scale(ht, glm::vec3(1.2f), 0.1f).OnComplete([self] {
        ComboUI* m = self.get();
        if (m && m->holder) eng::tween::Scale(m->holder->transform, glm::vec3(1.0f), 0.1f);
      });
    });
  } else {
    // Resets the scale, as a pop-in or pulse killed above may have stopped partway.
    h.SetLocalScale(glm::vec3(1.0f));
    eng::tween::Scale(h, glm::vec3(3.0f, 0.1f, 1.0f), 0.25f).SetEase(eng::Ease::InBack);
  }
}

void ComboUI::AnimationForImage(bool isShow, eng::Image* img) {
  if (!img) return;
  // Jumps to the opposite end first, so an interrupted fade restarts in full.
  img->SetAlpha(isShow ? 0.0f : 1.0f);
  eng::tween::Alpha(*img, isShow ? 1.0f : 0.0f, 0.25f);
}
