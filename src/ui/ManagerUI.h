#pragma once
// The game screen's controller: the heads-up display (score, bomb and heart buttons with their
// counters, the settings/pause button, the logo and slide hint shown before play) and every
// flow that opens or closes a popup. Gameplay reports to it (first touch, score, big cubes,
// item counts, game over); popups call back into it. One per scene, reachable through
// `instance`.
#include <cstdint>
#include <functional>

#include "core/ScreenNotifications.h"
#include "engine/gui/gui.h"
#include "engine/scene/scene.h"

class PopupManager;
class ScoreManager;
enum class PopupItemType : int32_t;

class ManagerUI : public eng::Component, public ScreenNotifications {
 public:
  static ManagerUI* instance;

  // Authored references (set by the scene builder).
  eng::Text* txtScore = nullptr;
  eng::Text* txtBomb = nullptr;
  eng::Text* txtHeart = nullptr;
  eng::RectTransform* rectTransformTopUI = nullptr;
  PopupManager* popupManager = nullptr;
  eng::GameObject* btnSetting = nullptr;
  eng::GameObject* btnBomb = nullptr;
  eng::GameObject* btnHeart = nullptr;
  eng::GameObject* objGameplayScore = nullptr;
  eng::GameObject* objLogo = nullptr;
  eng::GameObject* txtSlide = nullptr;
  eng::Image* imgButtonSetting = nullptr;
  eng::SpritePtr imagePause;
  eng::GameObject* objDestroyArea = nullptr;
  eng::GameObject* objRedLine = nullptr;
  eng::PrefabPtr objItemBomb;
  eng::PrefabPtr objItemHeart;
  eng::GameObject* objLoadingPanel = nullptr;  // optional

  bool isPopupShowed = false;
  ScoreManager* scoreManager = nullptr;
  bool isStarted = false;
  int32_t timeStepShowCubeCreatedPopup = 30;
  float nextTimeShowCubeCreated = 30.0f;
  eng::SpritePtr imageSetting;

  ~ManagerUI() override;

  // What gameplay asks of the screen (core/ScreenNotifications.h); the notifications among
  // them are the handlers below.
  bool IsPopupShown() const override { return isPopupShowed; }
  bool IsGameOverShown() const override;
  eng::Transform* ItemCounter(PopupItemType type) override;
  eng::GameObject* FlyScoreLayer() override { return gameObject(); }
  void PlaySound(int index) override;
  void PlayComboSound(int combo) override;
  void VibratePeek() override;
  void SettingSound(bool isOn) override;
  void SettingMusic(bool isOn) override;

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  void OnGamePlay() override;
  void IncreaseScore(int64_t score) override;
  void UpdateTextBomb() override;
  void UpdateTextHeart() override;
  void OnBombTapped();
  void OnHeartTapped();
  void OnMoreBombTapped();
  void OnMoreHeartTapped();
  void OnHideBomb();
  void OnHideHeart();
  void OnGetItem(PopupItemType itemType);
  void SetTimeStepPopupCubeCreated(int32_t second);
  void OnShowPopupCubeCreated(int64_t value) override;
  void OnCubeCreatedHide();
  void OnLose() override;
  void OnLoseContinue();
  void HidePopupLose();
  void OnLoseNoThanks();
  void OnLocalRankShowGlobalRank();
  void PostScoreOnPlayFab(std::function<void(bool)> callback);
  void OnSettingTapped();
  void OnSettingClosed();
  void OnPausedPopupResume();
  void OnPausedPopupMainMenu();
  void OnPausedPopupRestart();
  void HideMainUI();
  void ShowMainUI();
  void DestroyAllCube();
  void CheckTopSafeArea();

  // The delayed routine of the cube-created popup: 1 s of game time, then the popup.
  void StartShowPopupCube(int64_t value);
  // txtScore = the formatted current score.
  void RefreshScoreText();
};
