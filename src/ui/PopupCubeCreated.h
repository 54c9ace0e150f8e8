#pragma once
// The cube-created popup: shows the value of the big cube just made and offers a bomb or a
// heart (drawn anew at every show) for a rewarded video. It stops game time while it waits for
// the player; Get and No thanks set the time scale back to 1.
#include <cstdint>
#include <string>

#include "engine/gui/gui.h"
#include "engine/scene/scene.h"

class PopupCubeCreated : public eng::Component {
 public:
  eng::Text* txtScore = nullptr;
  eng::Image* imgReward = nullptr;
  // The tile behind the value (optional): SetValue paints it in the colour the cube has on the
  // board.
  eng::Image* imgCube = nullptr;
  eng::SpritePtr imageHeart, imageBomb;

  void OnEnable() override;  // the show step
  void SetValue(int64_t value);
  void UpdateReward();
  void OnGetTapped();
  void OnNoThanksTapped();

  // The value text: whole thousands and "k" above 9000 (16384 -> "16k"), else in full.
  static std::string FormatValue(int64_t value);
};
