#pragma once
// The settings popup (home state): music, sound-effect and vibration toggles and a close
// button. The toggles' icons are rebuilt from the store at every show, so a popup reused from
// the cache always shows the current values.
#include "engine/gui/gui.h"
#include "engine/scene/scene.h"

class PopupSetting : public eng::Component {
 public:
  eng::Image* imgMusic = nullptr;
  eng::Image* imgSound = nullptr;
  eng::Image* imgVibrate = nullptr;
  eng::SpritePtr imageMusicOn, imageMusicOff, imageSoundOn, imageSoundOff, imageVibOn, imageVibOff;

  void OnEnable() override;  // the show step
  void OnMusicTapped();
  void OnSoundTapped();
  void OnVibrateTapped();
  void OnCloseTapped();

 protected:
  void RefreshIcons();
};
