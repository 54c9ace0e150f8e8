#pragma once
// The game's sound: a music source and an effects source, effects by index (0 click, 1 merge,
// 2 launch) and combo sounds by combo count; follows the music and sound settings and gives
// every button its click. One per scene, reachable through `instance`.
#include <vector>

#include "engine/audio/audio.h"
#include "engine/gui/gui.h"
#include "engine/scene/scene.h"

class SoundManager : public eng::Component {
 public:
  static SoundManager* instance;
  eng::AudioSource* musicSource = nullptr;
  eng::AudioSource* soundSource = nullptr;
  std::vector<eng::AudioClipPtr> audioClips;
  std::vector<eng::AudioClipPtr> comboSounds;

  ~SoundManager() override;
  void Awake() override;
  void Start() override;
  void OnDestroy() override;
  void PlaySound(int index);
  void PlayComboSound(int combo);
  void SettingMusic(bool isOn);
  void SettingSound(bool isOn);
  void AddSoundForButtons();
  // Gives one button the click (PlaySound(0)) ahead of its own handlers.
  static void AddClickSound(eng::Button& button);
};
