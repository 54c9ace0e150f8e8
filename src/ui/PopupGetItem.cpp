// Bomb / heart offer behaviour.
#include "ui/PopupGetItem.h"

#include <string>

#include "ads/AdsManager.h"
#include "services/FirebaseEventManager.h"
#include "ui/ManagerUI.h"

namespace ev = analytics_events;

// Any type other than heart counts as a bomb, here as in rewardType and OnCloseTapped, so a new
// item type needs a branch in all three.
const char* PopupGetItem::position() const {
  return itemType == PopupItemType::heart ? ev::popup_heart : ev::popup_bomb;
}

const char* PopupGetItem::rewardType() const {
  return itemType == PopupItemType::heart ? ev::popup_heart_get : ev::popup_bomb_get;
}

void PopupGetItem::OnEnable() {
  if (auto* fe = FirebaseEventManager::instance()) fe->LogEvent(ev::ad_video_impression, ev::ad_video_position, position());
}

void PopupGetItem::OnGetTapped() {
  // Both strings are copied at the tap, so the callbacks own their text and the "show" event can
  // be logged even after the popup is gone.
  const std::string pos = position();
  const std::string reward = rewardType();
  eng::Ref<PopupGetItem> self(this);
  AdsManager::instance()->ShowVideo(
      [pos] {
        if (auto* fe = FirebaseEventManager::instance()) fe->LogEvent(ev::ad_video_show, ev::ad_video_position, pos);
      },
      nullptr,
      [self, pos, reward] {
        if (!self) return;  // the popup went with its scene
        if (auto* fe = FirebaseEventManager::instance())
          fe->LogEvent(ev::ad_video_reward, ev::ad_video_position, pos, ev::ad_video_rewardType, reward);
        // The item is granted before the popup closes. Only this reward callback closes it after
        // Get; a video that earns nothing leaves the offer open.
        if (ManagerUI::instance) ManagerUI::instance->OnGetItem(self->itemType);
        self->OnCloseTapped();
      });
}

void PopupGetItem::OnCloseTapped() {
  if (!ManagerUI::instance) return;
  if (itemType == PopupItemType::heart) ManagerUI::instance->OnHideHeart();
  else ManagerUI::instance->OnHideBomb();
}
