// Settings popup behaviour: the three toggles.
#include "ui/PopupSetting.h"

#include "core/GameData.h"
#include "ui/ManagerUI.h"

namespace {
void SetIcon(eng::Image* img, bool on, const eng::SpritePtr& onIcon, const eng::SpritePtr& offIcon) {
  if (img) img->sprite = on ? onIcon : offIcon;
}
}  // namespace

void PopupSetting::RefreshIcons() {
  SetIcon(imgMusic, GameData::musicOn(), imageMusicOn, imageMusicOff);
  SetIcon(imgSound, GameData::soundOn(), imageSoundOn, imageSoundOff);
  SetIcon(imgVibrate, GameData::vibrateOn(), imageVibOn, imageVibOff);
}

void PopupSetting::OnEnable() { RefreshIcons(); }

// Each toggle stores the negation, then reads the store again for its icon. The sound and
// music setters switch the sound manager at once.
void PopupSetting::OnMusicTapped() {
  GameData::musicOn(!GameData::musicOn());
  SetIcon(imgMusic, GameData::musicOn(), imageMusicOn, imageMusicOff);
}

void PopupSetting::OnSoundTapped() {
  GameData::soundOn(!GameData::soundOn());
  SetIcon(imgSound, GameData::soundOn(), imageSoundOn, imageSoundOff);
}

void PopupSetting::OnVibrateTapped() {
  GameData::vibrateOn(!GameData::vibrateOn());
  SetIcon(imgVibrate, GameData::vibrateOn(), imageVibOn, imageVibOff);
}

void PopupSetting::OnCloseTapped() {
  if (ManagerUI::instance) ManagerUI::instance->OnSettingClosed();
}
