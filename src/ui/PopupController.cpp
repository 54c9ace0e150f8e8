// Popup root behaviour: click sounds and the hide sequence.
#include "ui/PopupController.h"

#include "engine/gui/gui.h"
#include "ui/AnimationFade.h"
#include "ui/AnimationScale.h"
#include "ui/SoundManager.h"

void PopupController::Awake() {
  // Awake runs once, at the popup's first activation; the popup object is then reused, so each
  // button that is active now gets exactly one click handler. Buttons shown later get none.
  for (eng::Button* b : gameObject()->GetComponentsInChildren<eng::Button>(false)) SoundManager::AddClickSound(*b);
}

void PopupController::OnEnable() { hiding_ = false; }
void PopupController::OnDisable() { hiding_ = false; }

void PopupController::OnHide() {
  // Set first: a background fade that never showed switches the popup off at once.
  hiding_ = true;
  if (contentAnimation) contentAnimation->OnHide();
  if (bgAnimation) {
    eng::ObjRef popup = gameObject()->ref();
    bgAnimation->OnHide([popup] {
      if (eng::GameObject* o = popup.Get()) o->SetActive(false);
    });
  }
}
