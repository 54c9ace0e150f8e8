#pragma once
// The combo display: from the second merge in a row it shows the count in big digits (at most
// three, capped at 999), pops in, and squashes away 3 s after the last refresh; its holder is
// hidden 5 s after that.
#include <array>
#include <vector>

#include "engine/gui/gui.h"
#include "engine/scene/scene.h"

class ComboUI : public eng::Component {
 public:
  eng::Image* titleImage = nullptr;
  std::array<eng::Image*, 3> images{};    // digit images, entry 0 the most significant
  std::vector<eng::SpritePtr> numberImages;  // ten digit pictures, in digit order
  eng::PrefabPtr prefab_comboEffect;      // shown at the combo anchor when the display has popped in
  eng::GameObject* holder = nullptr;      // first child: title and digits

  void Awake() override;  // finds the holder
  void Start() override;

  void ShowCombo(int combo);
  void HideCombo();
  void DisableHolder();
  void UpdateComboValue(int combo);
  void ComboAnimation(bool isShow);
  void AnimationForImage(bool isShow, eng::Image* img);

 private:
  void KillImageTweens();
};
