#pragma once
// The bomb and heart offers: one more item for a rewarded video. One behaviour, configured in
// each template by `itemType`.
#include "core/PopupItemType.h"
#include "engine/scene/scene.h"

class PopupGetItem : public eng::Component {
 public:
  PopupItemType itemType = PopupItemType::heart;

  void OnEnable() override;  // the show step
  void OnGetTapped();
  void OnCloseTapped();

  const char* position() const;    // "popup_bomb" / "popup_heart"
  const char* rewardType() const;  // "popup_bomb_get" / "popup_heart_get"
};
