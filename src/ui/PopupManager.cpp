// The popup manager: lazy creation from templates, show and hide by screen type.
#include "ui/PopupManager.h"

#include <exception>

#include "engine/app/log.h"
#include "ui/ManagerUI.h"
#include "ui/PopupController.h"

namespace {
struct Slot {
  const eng::PrefabPtr* prefab = nullptr;
  eng::Ref<eng::GameObject>* cached = nullptr;
};
}  // namespace

PopupManager::~PopupManager() = default;

void PopupManager::Start() { EnsureCache(); }

void PopupManager::OnDestroy() {
  popupCache = nullptr;
  cacheStorage_.reset();
}

void PopupManager::EnsureCache() {
  if (popupCache) return;
  cacheStorage_ = std::make_unique<PopupCache>();
  popupCache = cacheStorage_.get();
}

eng::GameObject* PopupManager::GetPopupObj(ScreenType type) {
  // A popup asked for before the manager started still gets a cache.
  EnsureCache();
  PopupCache& c = *popupCache;
  Slot slot;
  switch (type) {
    case ScreenType::setting: slot = {&prefab_popupSetting, &c.popupSetting}; break;
    case ScreenType::pause: slot = {&prefab_popupPause, &c.popupPause}; break;
    case ScreenType::localrank: slot = {&prefab_popupLocalRank, &c.popupLocalRank}; break;
    case ScreenType::lose: slot = {&prefab_popupLose, &c.popupLose}; break;
    case ScreenType::bomb: slot = {&prefab_popupBoom, &c.popupBoom}; break;
    case ScreenType::heart: slot = {&prefab_popupHeart, &c.popupHeart}; break;
    case ScreenType::rate: slot = {&prefab_popupRate, &c.popupRate}; break;
    case ScreenType::cubecreated: slot = {&prefab_popupCubeCreated, &c.popupCubeCreated}; break;
    case ScreenType::leaderboard: slot = {&prefab_popupLeaderBoard, &c.popupLeaderBoard}; break;
    default: return nullptr;  // home, gameplay and unknown values have no popup
  }
  if (eng::GameObject* existing = slot.cached->get()) return existing;
  const eng::PrefabPtr& prefab = *slot.prefab;
  if (!prefab) {
    eng::log::Error("PopupManager: no template for screen type ", int(type));
    return nullptr;
  }
  eng::GameObject* obj = gameObject()->scene().Instantiate(*prefab, gameObject());
  *slot.cached = obj;
  return obj;
}

void PopupManager::ShowPopup(ScreenType type) {
  if (eng::GameObject* obj = GetPopupObj(type)) obj->SetActive(true);
  if (ManagerUI::instance) ManagerUI::instance->isPopupShowed = true;
}

void PopupManager::HidePopup(ScreenType type) {
  // Hiding never fails towards the caller.
  try {
    eng::GameObject* obj = GetPopupObj(type);
    if (!obj) return;
    if (auto* controller = obj->GetComponent<PopupController>()) controller->OnHide();
  } catch (const std::exception&) {
  }
}

bool PopupManager::IsShown(ScreenType type) {
  if (!popupCache) return false;
  eng::GameObject* obj = CachedObj(type);
  return obj && obj->activeInHierarchy();
}

eng::GameObject* PopupManager::CachedObj(ScreenType type) const {
  if (!popupCache) return nullptr;
  const PopupCache& c = *popupCache;
  switch (type) {
    case ScreenType::setting: return c.popupSetting.get();
    case ScreenType::pause: return c.popupPause.get();
    case ScreenType::localrank: return c.popupLocalRank.get();
    case ScreenType::lose: return c.popupLose.get();
    case ScreenType::bomb: return c.popupBoom.get();
    case ScreenType::heart: return c.popupHeart.get();
    case ScreenType::rate: return c.popupRate.get();
    case ScreenType::cubecreated: return c.popupCubeCreated.get();
    case ScreenType::leaderboard: return c.popupLeaderBoard.get();
    default: return nullptr;
  }
}
