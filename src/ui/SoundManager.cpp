// The game's sound: music and effects sources that follow the stored settings.
#include "ui/SoundManager.h"

#include "core/GameData.h"
#include "engine/gui/gui.h"

SoundManager* SoundManager::instance = nullptr;

void SoundManager::Awake() { instance = this; }

void SoundManager::OnDestroy() {
  if (instance == this) instance = nullptr;
}

SoundManager::~SoundManager() {
  if (instance == this) instance = nullptr;
}

void SoundManager::Start() {
  if (musicSource) {
    musicSource->SetEnabled(GameData::musicOn());
    // The music track starts by itself when its source is on at scene start.
    if (musicSource->isActiveAndEnabled()) musicSource->Play();
  }
  if (soundSource) soundSource->SetEnabled(GameData::soundOn());
  AddSoundForButtons();
}

void SoundManager::PlaySound(int index) {
  if (!soundSource || !soundSource->isActiveAndEnabled()) return;
  if (index < 0 || size_t(index) >= audioClips.size()) return;
  soundSource->PlayOneShot(audioClips[size_t(index)]);
}

void SoundManager::PlayComboSound(int combo) {
  if (!soundSource || !soundSource->isActiveAndEnabled() || comboSounds.empty()) return;
  int i = combo - 1;
  if (i < 0) i = 0;  // combos start at 2; a stray smaller count plays the first chime
  if (size_t(i) >= comboSounds.size()) i = int(comboSounds.size()) - 1;
  soundSource->PlayOneShot(comboSounds[size_t(i)]);
}

void SoundManager::SettingMusic(bool isOn) {
  if (!musicSource) return;
  if (isOn) {
    musicSource->SetEnabled(true);
    musicSource->Play();  // from the beginning
  } else {
    musicSource->SetEnabled(false);
  }
}

void SoundManager::SettingSound(bool isOn) {
  if (!soundSource) return;
  if (isOn) {
    soundSource->SetEnabled(true);
    if (!audioClips.empty()) soundSource->PlayOneShot(audioClips[0]);  // the click as feedback
  } else {
    soundSource->SetEnabled(false);
  }
}

void SoundManager::AddSoundForButtons() {
  for (eng::Button* b : gameObject()->scene().FindObjectsOfType<eng::Button>(true)) AddClickSound(*b);
}

void SoundManager::AddClickSound(eng::Button& button) {
  // The click goes before the button's own handlers: the sound toggle then clicks exactly once
  // when it switches effects on (its own feedback click, the button's click is still silent)
  // and once when it switches them off (the button's click, before the source goes quiet).
  button.onClick.insert(button.onClick.begin(), [] {
    if (SoundManager::instance) SoundManager::instance->PlaySound(0);
  });
}
