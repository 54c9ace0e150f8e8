// The popup manager: lazy creation from templates, show and hide by screen type.
#include "ui/PopupManager.h"

#include "engine/base/log.h"
#include "ui/ManagerUI.h"
#include "ui/PopupController.h"
#include "engine/base/trace.h"

const char* ScreenTypeName(ScreenType t) {
  switch (t) {
    case ScreenType::home: return "home";
    case ScreenType::gameplay: return "gameplay";
    case ScreenType::setting: return "setting";
    case ScreenType::pause: return "pause";
    case ScreenType::localrank: return "localrank";
    case ScreenType::lose: return "lose";
    case ScreenType::bomb: return "bomb";
    case ScreenType::heart: return "heart";
    case ScreenType::rate: return "rate";
    case ScreenType::cubecreated: return "cubecreated";
    case ScreenType::leaderboard: return "leaderboard";
  }
  return "?";
}

namespace {
struct Slot {
  const eng::PrefabPtr* prefab = nullptr;
  eng::Ref<eng::GameObject>* cached = nullptr;
};

// A popup that someone destroyed this frame is still in the scene until the frame ends, but it
// is gone for the manager: showing it would show nothing once the removal goes through.
eng::GameObject* Live(const eng::Ref<eng::GameObject>& ref) {
  eng::GameObject* o = ref.get();
  return o && !o->isPendingDestroy() ? o : nullptr;
}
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

eng::GameObject* PopupManager::GetPopupObj(ScreenType type) { return GetOrCreate(type, false); }

eng::GameObject* PopupManager::GetOrCreate(ScreenType type, bool quiet) {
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
  if (eng::GameObject* existing = Live(*slot.cached)) return existing;
  const eng::PrefabPtr& prefab = *slot.prefab;
  if (!prefab) {
    if (!quiet) eng::log::Error("PopupManager: no template for screen type ", int(type));
    return nullptr;
  }
  eng::GameObject* obj = gameObject()->scene().Instantiate(*prefab, gameObject());
  *slot.cached = obj;
  return obj;
}

void PopupManager::ShowPopup(ScreenType type) {
  if (eng::GameObject* obj = GetPopupObj(type)) {
    // A show during the hide cancels it: switching the popup off and on again stops the
    // shrink and the fade (whose completion would switch it off) and runs every show step in
    // full, as for a popup that was hidden.
    auto* controller = obj->GetComponent<PopupController>();
    if (obj->activeSelf() && controller && controller->isHiding()) obj->SetActive(false);
    obj->SetActive(true);
  }
  if (eng::GameObject* obj = CachedObj(type)) eng::trace::Event("popup_shown", {{"popup", obj->name}});
  if (ManagerUI::instance) ManagerUI::instance->isPopupShowed = true;
}

void PopupManager::HidePopup(ScreenType type) {
  // Hiding never fails towards the caller and says nothing: a type without popup (or without
  // a template) is simply ignored.
  try {
    eng::GameObject* obj = GetOrCreate(type, true);
    if (!obj) return;
    eng::trace::Event("popup_hidden", {{"popup", obj->name}});
    if (auto* controller = obj->GetComponent<PopupController>()) controller->OnHide();
  } catch (...) {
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
    case ScreenType::setting: return Live(c.popupSetting);
    case ScreenType::pause: return Live(c.popupPause);
    case ScreenType::localrank: return Live(c.popupLocalRank);
    case ScreenType::lose: return Live(c.popupLose);
    case ScreenType::bomb: return Live(c.popupBoom);
    case ScreenType::heart: return Live(c.popupHeart);
    case ScreenType::rate: return Live(c.popupRate);
    case ScreenType::cubecreated: return Live(c.popupCubeCreated);
    case ScreenType::leaderboard: return Live(c.popupLeaderBoard);
    default: return nullptr;
  }
}
