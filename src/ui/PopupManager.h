#pragma once
// Owns every popup of the game screen: creates each lazily from its template the first time it
// is asked for, keeps it under itself for the life of the scene, and shows or hides it by
// screen type. Showing any type marks the game screen as covered (ManagerUI::isPopupShowed).
#include <cstdint>
#include <memory>

#include "engine/scene/scene.h"

enum class ScreenType : int32_t {
  home = 0,
  gameplay = 1,
  setting = 2,
  pause = 3,
  localrank = 4,
  lose = 5,
  bomb = 6,
  heart = 7,
  rate = 8,
  cubecreated = 9,
  leaderboard = 10,
};

// The type's name as the code spells it ("cubecreated"), for dumps and logs; "?" for a value
// outside the enumeration.
const char* ScreenTypeName(ScreenType t);

// The created popups; a slot whose object is gone reads as empty (through `get()`; the manager
// also counts an object whose removal is pending as gone).
struct PopupCache {
  eng::Ref<eng::GameObject> popupSetting, popupPause, popupLocalRank, popupLose, popupBoom,
      popupHeart, popupRate, popupCubeCreated, popupLeaderBoard;
};

class PopupManager : public eng::Component {
 public:
  PopupCache* popupCache = nullptr;  // created at Start
  eng::PrefabPtr prefab_popupSetting, prefab_popupPause, prefab_popupLocalRank, prefab_popupLose,
      prefab_popupBoom, prefab_popupHeart, prefab_popupRate, prefab_popupCubeCreated,
      prefab_popupLeaderBoard;

  ~PopupManager() override;
  void Start() override;
  void OnDestroy() override;
  void ShowPopup(ScreenType type);
  void HidePopup(ScreenType type);
  eng::GameObject* GetPopupObj(ScreenType type);

  // The created popup of `type` (never creates one); nullptr when none exists.
  eng::GameObject* CachedObj(ScreenType type) const;
  // A popup of `type` exists and is active (the board saver's "game over" test uses this).
  bool IsShown(ScreenType type);

 private:
  void EnsureCache();
  // GetPopupObj; `quiet` drops the error line for a missing template (the hide path).
  eng::GameObject* GetOrCreate(ScreenType type, bool quiet);
  std::unique_ptr<PopupCache> cacheStorage_;
};
