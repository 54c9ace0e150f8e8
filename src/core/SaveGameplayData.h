#pragma once
// Makes a game survive the app being closed: at every pause and at quit it stores the board
// (every cube on it with pose and value), the value waiting on the launcher and the score; 0.5 s
// after the scene starts it rebuilds that board, or a random ready-made one when there is
// nothing to resume. A game that has ended (the continue after a lose declined) is never
// resumed; a game whose lose popup is still up is (its continue may be under way). A pause or quit before the load has run leaves the stored board as it is.
#include <string>

#include "core/GameplayData.h"
#include "core/MapDefault.h"
#include "engine/scene/scene.h"

class SaveGameplayData : public eng::Component {
 public:
  static constexpr float kLoadDelay = 0.5f;
  // A board restored before this much game time has passed resumes straight into play.
  static constexpr float kResumeWindow = 1.0f;
  // At most this many cubes are rebuilt: more than the lane holds. The rest of a (hand-made)
  // longer list is dropped, so the start never hangs.
  static constexpr size_t kMaxRestoredCubes = 300;
  // A restored value is a power of two from 2 to this; the game never stores others, and
  // merging hand-made huge values would overflow.
  static constexpr int64_t kMaxRestoredValue = int64_t(1) << 19;

  eng::PrefabPtr prefab_cube;
  MapDefault mapDefaultData;

  void Start() override;
  void OnApplicationPause(bool paused) override;
  void OnApplicationQuit() override;

  bool isGameOver() const;
  void SaveGameData();
  void LoadGameplayData();

  // The record SaveGameData would store right now (also used by the state dump).
  GameplayData Capture() const;

 private:
  std::string RandomDefaultBoard() const;
  static bool IsRestorableValue(int64_t v);
  bool loaded_ = false;  // LoadGameplayData has run: the scene holds the game to save
};
