#pragma once
// The floating "+" text that pops up where points were won (a merge or a combo bonus), rises
// and fades, then removes itself. Lives on a screen-layer template copied under the game
// screen's controller.
#include <cstdint>
#include <string>

#include "engine/gui/gui.h"
#include "engine/scene/scene.h"

class FlyScore : public eng::Component {
 public:
  eng::Text* text = nullptr;  // the text widget of the same object
  ~FlyScore() override;

  // Placed clear of the top bar and of the texts alive, then: pop in (0.5 s), fade to 0.2
  // (2 s), remove.
  void OnEnable() override;
  // Rises two screen units per frame, whatever the frame time.
  void Update() override;
  // "+" and the value; above 9000 whole thousands with "k" (+9216 reads +9k).
  void UpdateViewValue(int64_t currentValue);

  static std::string ShortValue(int64_t value);  // "9000", "9k", "524k"
};
