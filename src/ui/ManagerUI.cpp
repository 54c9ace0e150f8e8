// The game screen's controller: heads-up display and every popup flow.
#include "ui/ManagerUI.h"

#include <limits>
#include <string>

#include "ads/AdsManager.h"
#include "core/Constants.h"
#include "core/DorvCube.h"
#include "core/DorvGun.h"
#include "core/GameData.h"
#include "core/PopupItemType.h"
#include "core/ScoreManager.h"
#include "engine/base/check.h"
#include "engine/base/screen.h"
#include "engine/base/log.h"
#include "engine/time/time.h"
#include "engine/tween/tween.h"
#include "services/FirebaseEventManager.h"
#include "social/FacebookAndPlayFabManager.h"
#include "ui/AnimationScale.h"
#include "ui/PopupCubeCreated.h"
#include "ui/PopupManager.h"
#include "engine/base/trace.h"
#include "ui/SoundManager.h"
#include "ui/Vibration.h"

// Gameplay calls and button taps arrive here and become changes to the heads-up display and popups
// shown or hidden through popupManager, which must be set because the popup flows use it
// unchecked. A flow usually shrinks the display with HideMainUI and opens its popup; the closing
// handler restores the display with ShowMainUI, hides the popup and may ask for an interstitial
// ad. isStarted decides which half of the display these two work on: score and item buttons during
// play, the logo before it. A lost game instead moves from popup to popup, towards the local ranks
// and, for a logged-in player, the leaderboard.
ManagerUI* ManagerUI::instance = nullptr;

namespace {

constexpr const char* kHidePopupLose = "HidePopupLose";

void LogEvent(const char* name) {
  if (FirebaseEventManager* fe = FirebaseEventManager::instance()) fe->LogEvent(name);
  else eng::log::Warn("no analytics logger in the scene: '", name, "' not sent");
}

void ShowInter(const char* position) { AdsManager::instance()->ShowInter(position); }

// Shrinks an element and switches it off (or just switches it off when it has no animation).
void HideDisable(eng::GameObject* obj) {
  if (!obj) return;
  if (auto* a = obj->GetComponent<AnimationScale>()) a->OnHideDisable();
  else obj->SetActive(false);
}

// Stops a pending shrink so its deactivation does not fire.
void StopAnimation(eng::GameObject* obj) {
  if (obj) eng::tween::Kill(&obj->transform);
}

// Activates or deactivates an element. One that becomes active pops in by itself; one that was
// still active but caught mid-shrink pops back in as well, instead of staying half-sized.
void SetShown(eng::GameObject* obj, bool on) {
  if (!obj) return;
  if (!on) {
    obj->SetActive(false);
    return;
  }
  // An element that is shrinking is still active, so SetActive(true) alone would not restart its
  // pop-in. The scale tells the cases apart: one stopped at 0.4 goes on to the replay below, while
  // one resting at exactly 1 is left alone and does not pop again.
  if (!obj->activeSelf()) {
    obj->SetActive(true);
    return;
  }
  if (obj->transform.localScale() != glm::vec3(1.0f)) {
    if (auto* a = obj->GetComponent<AnimationScale>()) a->OnEnable();
    else obj->transform.SetLocalScale(glm::vec3(1.0f));
  }
}

}  // namespace

ManagerUI::~ManagerUI() {
  // The comparison matters when another screen's Awake has already taken the pointer: this one
  // going away must not clear it. OnDestroy does the same cleanup, so keep the two in step.
  if (instance == this) instance = nullptr;
  ScreenNotifications::Unregister(this);
}

void ManagerUI::Awake() {
  instance = this;
  ScreenNotifications::Register(this);
  // The authored sprite has to be kept before OnGamePlay replaces it with the pause image;
  // OnPausedPopupMainMenu puts it back from here.
  if (imgButtonSetting) imageSetting = imgButtonSetting->sprite;
}

void ManagerUI::Start() {
  scoreManager = ScoreManager::instance;
  CheckTopSafeArea();
}

void ManagerUI::OnDestroy() {
  if (instance == this) instance = nullptr;
  ScreenNotifications::Unregister(this);
}

bool ManagerUI::IsGameOverShown() const {
  if (!popupManager || !popupManager->popupCache) return false;
  const PopupCache& c = *popupManager->popupCache;
  // A lost game can pass through all three popups, so each counts as game over. A popup that is
  // fading out still counts until its object is switched off, and an empty reference is skipped.
  for (const eng::Ref<eng::GameObject>& p : {c.popupLose, c.popupLocalRank, c.popupLeaderBoard})
    if (eng::GameObject* o = p.get(); o && o->activeInHierarchy()) return true;
  return false;
}

eng::Transform* ManagerUI::ItemCounter(PopupItemType type) {
  eng::Text* t = type == PopupItemType::heart ? txtHeart : txtBomb;
  return t ? &t->transform() : nullptr;
}

void ManagerUI::PlaySound(int index) {
  if (SoundManager::instance) SoundManager::instance->PlaySound(index);
}
void ManagerUI::PlayComboSound(int combo) {
  if (SoundManager::instance) SoundManager::instance->PlayComboSound(combo);
}
void ManagerUI::VibratePeek() { Vibration::VibratePeek(); }
void ManagerUI::SettingSound(bool isOn) {
  if (SoundManager::instance) SoundManager::instance->SettingSound(isOn);
}
void ManagerUI::SettingMusic(bool isOn) {
  if (SoundManager::instance) SoundManager::instance->SettingMusic(isOn);
}

void ManagerUI::CheckTopSafeArea() {
  if (!rectTransformTopUI) return;
  const eng::Screen& screen = eng::GameScreen();
  const bool uncut = float(screen.safeArea.w) == float(screen.height);
  rectTransformTopUI->SetAnchoredPosition(uncut ? glm::vec2(0.0f, -80.0f) : glm::vec2(0.0f, -40.0f));
}

void ManagerUI::OnGamePlay() {
  // Makes repeated reports of play harmless: only the first swaps the display and logs
  // level_start. OnPausedPopupMainMenu clears the flag, so the next report after a return to the
  // menu runs the whole step again.
  if (isStarted) return;
  if (imgButtonSetting) imgButtonSetting->sprite = imagePause;
  if (objRedLine) objRedLine->SetActive(true);
  HideDisable(objLogo);
  HideDisable(txtSlide);
  UpdateTextHeart();
  UpdateTextBomb();
  if (btnBomb) btnBomb->SetActive(true);
  if (btnHeart) btnHeart->SetActive(true);
  if (objGameplayScore) objGameplayScore->SetActive(true);
  LogEvent(analytics_events::level_start);
  isStarted = true;
}

void ManagerUI::IncreaseScore(int64_t score) {
  // Start fills scoreManager, so a call that comes earlier falls back to the static instance.
  ScoreManager* sm = scoreManager ? scoreManager : ScoreManager::instance;
  if (!sm) {
    eng::log::Warn("ManagerUI.IncreaseScore: no score manager");
    return;
  }
  sm->IncreaseScore(score);
  RefreshScoreText();
}

void ManagerUI::RefreshScoreText() {
  ScoreManager* sm = scoreManager ? scoreManager : ScoreManager::instance;
  if (txtScore && sm) txtScore->text = ScoreManager::FormatNumber(double(sm->currentScore));
}

void ManagerUI::UpdateTextBomb() {
  if (txtBomb) txtBomb->text = std::to_string(GameData::bomb());
}

void ManagerUI::UpdateTextHeart() {
  if (txtHeart) txtHeart->text = std::to_string(GameData::heart());
}

void ManagerUI::OnBombTapped() {
  // With none left, the tap opens the offer for more instead of spawning. The count is not lowered
  // here.
  if (GameData::bomb() <= 0) {
    OnMoreBombTapped();
    return;
  }
  if (DorvGun::instance) DorvGun::instance->SpawnBomb();
}

void ManagerUI::OnHeartTapped() {
  if (GameData::heart() <= 0) {
    OnMoreHeartTapped();
    return;
  }
  if (DorvGun::instance) DorvGun::instance->SpawnHeart();
}

void ManagerUI::OnMoreBombTapped() {
  HideMainUI();
  popupManager->ShowPopup(ScreenType::bomb);
}

void ManagerUI::OnMoreHeartTapped() {
  HideMainUI();
  popupManager->ShowPopup(ScreenType::heart);
}

void ManagerUI::OnHideBomb() {
  ShowMainUI();
  popupManager->HidePopup(ScreenType::bomb);
  ShowInter("popup_morebomb");
}

void ManagerUI::OnHideHeart() {
  ShowMainUI();
  popupManager->HidePopup(ScreenType::heart);
  ShowInter("popup_moreheart");
}

void ManagerUI::OnGetItem(PopupItemType itemType) {
  const eng::PrefabPtr& prefab = itemType == PopupItemType::heart ? objItemHeart : objItemBomb;
  DORV_CHECK(prefab, return, "ManagerUI.OnGetItem: no fly-item template");
  // The quaternion takes w first, so 1, 0, 0, 0 means no rotation. The new object becomes a child
  // of this screen and starts at its position.
  gameObject()->scene().Instantiate(*prefab, transform().position(), glm::quat(1.0f, 0.0f, 0.0f, 0.0f),
                                    gameObject());
}

void ManagerUI::SetTimeStepPopupCubeCreated(int32_t second) {
  timeStepShowCubeCreatedPopup = second;
  nextTimeShowCubeCreated = float(second);
}

void ManagerUI::OnShowPopupCubeCreated(int64_t value) {
  // Limits how often the popup interrupts play. With a step of 30, a cube reported at 42 s passes
  // and moves the limit to 72 s; one reported at 72 s exactly is still refused. The limit moves as
  // soon as the wait starts, even if the routine then gives way to another popup.
  if (eng::time::Now() <= nextTimeShowCubeCreated) return;
  StartShowPopupCube(value);
  nextTimeShowCubeCreated = eng::time::Now() + float(timeStepShowCubeCreatedPopup);
}

void ManagerUI::StartShowPopupCube(int64_t value) {
  StartRoutine(eng::Routine().WaitSeconds(1.0f).Then([this, value] {
    // A popup the player opened during the wait (pause, an item offer) keeps the screen: two
    // at once would leave the first closed to clear isPopupShowed under the other.
    if (isPopupShowed) return;
    HideMainUI();
    popupManager->ShowPopup(ScreenType::cubecreated);
    if (eng::GameObject* popup = popupManager->CachedObj(ScreenType::cubecreated)) {
      if (auto* p = popup->GetComponent<PopupCubeCreated>()) p->SetValue(value);
    }
  }));
}

void ManagerUI::OnCubeCreatedHide() {
  ShowMainUI();
  popupManager->HidePopup(ScreenType::cubecreated);
  ShowInter("popup_cubecreated");
}

void ManagerUI::OnLose() {
  eng::trace::Event("lose");
  HideMainUI();
  // Showing the popup runs PopupLose::OnEnable, which records the game and starts the countdown.
  // The answer comes back through OnLoseContinue, OnLoseNoThanks or OnLocalRankShowGlobalRank.
  popupManager->ShowPopup(ScreenType::lose);
}

void ManagerUI::OnLoseContinue() {
  if (objDestroyArea) objDestroyArea->SetActive(true);
  // The lose popup stays up for another half second after the destroy area is switched on; only
  // then does HidePopupLose bring the display back.
  Invoke(kHidePopupLose, 0.5f, [this] { HidePopupLose(); });
}

void ManagerUI::HidePopupLose() {
  ShowMainUI();
  popupManager->HidePopup(ScreenType::lose);
  ShowInter("popup_lose");
}

void ManagerUI::OnLoseNoThanks() {
  popupManager->HidePopup(ScreenType::lose);
  popupManager->ShowPopup(ScreenType::localrank);
  ShowInter("popup_lose");
  // Without a Facebook login the flow ends here, with the local ranks on screen.
  if (!FacebookAndPlayFabManager::Instance()->IsLoggedOnFacebook()) return;
  if (objLoadingPanel) objLoadingPanel->SetActive(true);
  // The leaderboard screen takes the loading overlay and the local-rank popup away itself.
  eng::Ref<ManagerUI> self(this);
  // The result is ignored, so the leaderboard opens even when there was no score to post. The
  // reply may arrive after the scene has gone, hence the Ref tested inside instead of a plain
  // this.
  PostScoreOnPlayFab([self](bool) {
    if (self) self->popupManager->ShowPopup(ScreenType::leaderboard);
  });
}

void ManagerUI::OnLocalRankShowGlobalRank() {
  popupManager->HidePopup(ScreenType::localrank);
  popupManager->ShowPopup(ScreenType::leaderboard);
}

// Sends the best local score, not necessarily the one just played. The callback gets false at once
// when there is no score above 0, and true when UpdateStat calls back. For a score above the
// 32-bit limit it does not run at all, so a caller must not rely on it for cleanup.
void ManagerUI::PostScoreOnPlayFab(std::function<void(bool)> callback) {
  ScoreManager* sm = scoreManager ? scoreManager : ScoreManager::instance;
  const int64_t best = sm ? sm->GetRank(false)[0] : 0;
  if (best <= 0) {
    if (callback) callback(false);
    return;
  }
  if (best > std::numeric_limits<int32_t>::max()) {
    // The online statistic is a 32-bit integer: such a score cannot be posted, and the flow
    // stops here (the loading overlay switches itself off).
    eng::log::Warn("ManagerUI.PostScoreOnPlayFab: best score ", best, " does not fit the statistic");
    return;
  }
  FacebookAndPlayFabManager::Instance()->UpdateStat(Constants::LeaderboardName, int32_t(best),
                                                    [callback](const auto&) {
                                                      if (callback) callback(true);
                                                    });
}

void ManagerUI::OnSettingTapped() {
  HideMainUI();
  popupManager->ShowPopup(isStarted ? ScreenType::pause : ScreenType::setting);
}

void ManagerUI::OnSettingClosed() {
  ShowMainUI();
  popupManager->HidePopup(ScreenType::setting);
  ShowInter("popup_setting");
}

void ManagerUI::OnPausedPopupResume() {
  ShowMainUI();
  popupManager->HidePopup(ScreenType::pause);
  ShowInter("popup_pause");
}

void ManagerUI::OnPausedPopupMainMenu() {
  if (imgButtonSetting) imgButtonSetting->sprite = imageSetting;
  // Must be cleared before ShowMainUI, which reads it to bring back the logo and switch off the
  // score and item buttons. The cubes and the score are left as they are.
  isStarted = false;
  ShowMainUI();
  popupManager->HidePopup(ScreenType::pause);
}

void ManagerUI::OnPausedPopupRestart() {
  // Empties the saved board along with the cubes and score, so the old game is not kept in the
  // save. isStarted stays true: ShowMainUI returns the in-play display and OnGamePlay does not log
  // another level_start.
  GameData::gameplayData("");
  DestroyAllCube();
  if (ScoreManager* sm = scoreManager ? scoreManager : ScoreManager::instance) sm->ResetScore();
  RefreshScoreText();
  ShowMainUI();
  popupManager->HidePopup(ScreenType::pause);
  LogEvent(analytics_events::level_reset);
}

void ManagerUI::HideMainUI() {
  HideDisable(btnSetting);
  if (isStarted) {
    HideDisable(btnBomb);
    HideDisable(btnHeart);
    HideDisable(objGameplayScore);
  } else {
    HideDisable(objLogo);
    HideDisable(txtSlide);
  }
}

void ManagerUI::ShowMainUI() {
  isPopupShowed = false;
  // The pending shrinks are stopped before any SetShown call. In the opposite order, a shrink
  // could still switch off an element just shown, or the stop would cut off the pop-in that
  // SetShown has started.
  StopAnimation(btnSetting);
  StopAnimation(btnBomb);
  StopAnimation(btnHeart);
  StopAnimation(objGameplayScore);
  StopAnimation(objLogo);
  // The slide hint is not brought back: once hidden it stays hidden for this scene.
  SetShown(btnSetting, true);
  SetShown(btnBomb, isStarted);
  SetShown(btnHeart, isStarted);
  SetShown(objGameplayScore, isStarted);
  SetShown(objLogo, !isStarted);
}

void ManagerUI::DestroyAllCube() {
  eng::Scene& scene = gameObject()->scene();
  // The cube waiting on the launcher is a child of the launcher and stays.
  for (DorvCube* cube : scene.FindObjectsOfType<DorvCube>())
    if (!cube->transform().parent()) scene.Destroy(cube->gameObject());
}
