#pragma once
// The picture of a won bomb or heart: pops up in the middle of the game screen, flies to its
// item counter and only on arrival adds the item to the player's stock. A copy removed before
// it arrives credits nothing.
#include "core/PopupItemType.h"
#include "engine/scene/scene.h"

class FlyItem : public eng::Component {
 public:
  PopupItemType type = PopupItemType::bomb;  // set in the template; one template per item

  void OnEnable() override;  // behind its siblings; 5x -> 1x in 0.8 s; fly 1 s; credit
  // Adds one item, refreshes its counter, hides the picture and removes the object 0.2 s later.
  void UpdateItemData();
};
