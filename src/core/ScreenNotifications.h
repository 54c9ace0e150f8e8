#pragma once
// What gameplay tells the game screen, and the little it asks of it: the one way from core/ up
// to the screen layer, so that core/ includes nothing of ui/. The game screen controller
// (ManagerUI) implements it and registers itself while it exists; gameplay reaches it through
// ScreenNotifications::Current(), which is null without a screen (then gameplay carries on
// silently, as it does without a ManagerUI).
#include <cstdint>

namespace eng {
class GameObject;
class Transform;
}  // namespace eng
enum class PopupItemType : int32_t;

class ScreenNotifications {
 public:
  static ScreenNotifications* Current();
  static void Register(ScreenNotifications* screen);
  static void Unregister(ScreenNotifications* screen);  // only if it is the current one

  // A popup is open (touches do not reach the board, the warning line is silent).
  virtual bool IsPopupShown() const = 0;
  // The lose, local rank or leaderboard popup is open: the game is over.
  virtual bool IsGameOverShown() const = 0;

  virtual void OnGamePlay() = 0;                             // the first touch of a game
  virtual void IncreaseScore(int64_t score) = 0;
  virtual void UpdateTextBomb() = 0;                         // the item counts changed
  virtual void UpdateTextHeart() = 0;
  virtual void OnShowPopupCubeCreated(int64_t value) = 0;    // a merge made a cube of 128 or more
  virtual void OnLose() = 0;                                 // bodies stayed at the warning line

  // Where a flying item lands (its counter on the heads-up display); null when none.
  virtual eng::Transform* ItemCounter(PopupItemType type) = 0;
  // The screen object floating score texts are made under.
  virtual eng::GameObject* FlyScoreLayer() = 0;

  // Sound and haptics of the screen layer.
  virtual void PlaySound(int index) = 0;
  virtual void PlayComboSound(int combo) = 0;
  virtual void VibratePeek() = 0;
  virtual void SettingSound(bool isOn) = 0;
  virtual void SettingMusic(bool isOn) = 0;

 protected:
  ~ScreenNotifications() = default;
};
