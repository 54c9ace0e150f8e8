#pragma once
// The launcher at the near end of the lane. It holds the body waiting to be launched (a cube,
// a bomb or a heart), slides it sideways under the finger, pushes it down the lane when the
// finger lifts and puts the next cube on after a short delay. It also owns the templates and
// tuning that cubes and merge results use, produces merge results (score, combo, the doubled
// cube and its throw towards a cube of the same value) and counts combos. One per scene,
// reachable through `instance`.
#include <cfloat>
#include <cstdint>
#include <functional>
#include <vector>

#include <glm/glm.hpp>

#include "engine/render/render.h"
#include "engine/scene/scene.h"

class ComboUI;
class ScreenNotifications;

class DorvGun : public eng::Component {
 public:
  static DorvGun* instance;

  ComboUI* comboUI = nullptr;
  std::vector<eng::MaterialPtr> dorvMaterials;  // one per colour step; never empty (checked at Start)
  std::vector<glm::vec3> trailColors;           // never empty (checked at Start)
  float dorvMovingSpeed = 10.0f;   // launch push (tuning replaces it at start)
  float dorvJumpSpeed = 380.0f;    // merge result push
  float dorvTargetJumpY = 80.0f;   // up part of a merge result's push direction
  float dorvTargetJumpZ = 10.0f;   // forward part
  float spawnDorvTimeStep = 1.0f;  // seconds between a launch and the next cube
  eng::PrefabPtr prefab_dorv, prefab_mergeEffect, prefab_bomb, prefab_heart;
  eng::PrefabPtr effectBomb, effectBombAppear, effectHeartMerge;
  eng::GameObject* objLine = nullptr;         // aim line, shown while something waits
  eng::GameObject* objComboEffect = nullptr;  // world anchor of combo effects and the bonus text
  eng::PrefabPtr prefab_flyScore;
  ScreenNotifications* managerUI = nullptr;  // the game screen (ManagerUI)
  eng::Camera* m_camera = nullptr;
  eng::Ref<eng::GameObject> currentDorv;  // the waiting body, or none
  glm::vec3 startMousePosition{0.0f};
  glm::vec3 startPosition{0.0f};
  // The press under way began on the board while play could take it: only such a press drags
  // the launcher and launches on release. A press that began on a button or a popup (the tap
  // that closes a popup and brings an interstitial) launches nothing.
  bool pressOnBoard = false;
  static constexpr float BOUND_X_DORV_GUN = 0.17f;
  // The finger moves the launcher in screen terms, whatever the camera's pose or field of view:
  // the launcher's local x follows the finger's x as a share of the window's height times
  // 2 tan(31 deg), so the whole travel (twice the bound, 0.34) takes 0.34 / 1.2017 = 28 % of the
  // window's height (272 px of 960): about half the width of a portrait window, a comfortable
  // thumb stroke.
  static constexpr float kDragHalfAngleDegrees = 31.0f;
  // The finger's x (window pixels) in the launcher's units, measured from the window's middle.
  static float DragX(float screenX);
  int32_t currentMaxValue = 1;  // exponent of the largest cube on the board
  int32_t combo = 0;
  int32_t comboTimeStep = 3;
  float nextTimeCombo = FLT_MAX;
  int32_t maxCubeValue = 6;  // exponent cap of random new cubes

  void Awake() override;
  void Start() override;
  void Update() override;  // pointer: down, held, up
  void OnDestroy() override;

  void SpawnInitDorv(int32_t value);
  void SpawnNewDorv();
  void SpawnHeart();
  void SpawnBomb();
  void OnReleaseDorv();
  void ActionMouseDown();
  void ActionMouse();
  void ActionMouseUp();
  // The pointer is on a button or on any screen widget that takes presses (a popup's dimmed
  // background, a full-screen ad).
  bool TapOverlapUI() const;

  // Short-lived effects (world rotation identity, no parent, removed after 3 s); the first two
  // appear 2.5 above the object and 2.5 back towards the launcher.
  void SpawnEffect(eng::GameObject* obj);
  void SpawnEffect(eng::GameObject* obj, const eng::PrefabPtr& effect);
  void SpawnEffect(const glm::vec3& position, const eng::PrefabPtr& effect);

  void SetMaxCubeValue(int32_t value) { maxCubeValue = value; }
  int32_t GetCurrentMaxValue() const { return currentMaxValue < maxCubeValue ? currentMaxValue : maxCubeValue; }
  void ExecuteActionDelay(float delay, std::function<void()> action);

  // Merge results: replaces dorv1 and dorv2 (for a heart: the cube hit and the heart) by one
  // cube of `value` at `position`, scores value / 2 and counts the combo.
  void SpawnNewDorvAt(eng::GameObject* dorv1, eng::GameObject* dorv2, const glm::vec3& position,
                      int64_t value, bool isHeart);
  // A parentless body of `value` other than sender (the last one met wins), or nullptr; also
  // recomputes currentMaxValue.
  eng::GameObject* GetTarget(int64_t value, eng::GameObject* sender);
  glm::vec3 RandomBound(const glm::vec3& pos, float bound);

  // Combo counting: once per merge, before its score is added.
  void CheckCombo();
  void CountDownResetCombo();
  void ResetCombo();

  // The offset at which effects appear next to an object.
  static constexpr glm::vec3 kEffectOffset{0.0f, 2.5f, -2.5f};
  static constexpr float kEffectLifetime = 3.0f;

 private:
  eng::GameObject* SpawnOnLauncher(const eng::PrefabPtr& prefab);
  void CreateFlyScore(const glm::vec3& worldPos, int64_t value);
};
