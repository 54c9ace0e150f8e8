// Sound and vibration settings: they persist, act at once, and the effects follow them.
#include "content/sounds.h"
#include "core/GameData.h"
#include "screen_fixture.h"
#include "ui/PopupSetting.h"
#include "ui/SoundManager.h"
#include "ui/Vibration.h"

namespace uitest {
namespace {

class SoundTest : public ScreenTest {
 protected:
  eng::AudioSource* fx() { return SoundManager::instance->soundSource; }
  eng::AudioSource* music() { return SoundManager::instance->musicSource; }
  PopupSetting* OpenSettings() {
    ui()->OnSettingTapped();
    h().Seconds(0.6f);
    return popup(ui()->isStarted ? ScreenType::pause : ScreenType::setting)->GetComponent<PopupSetting>();
  }
  size_t clicks() {
    size_t n = 0;
    for (auto& name : fx()->oneShotsPlayed) n += name == content::Sounds().click->name;
    return n;
  }
};

TEST_F(SoundTest, FirstLaunchHasEverythingOnAndTheMusicPlaying) {
  EXPECT_TRUE(fx()->enabled());
  EXPECT_TRUE(music()->enabled());
  EXPECT_EQ(music()->playStarts, 1);
  EXPECT_TRUE(music()->isPlaying());
  PopupSetting* p = OpenSettings();
  EXPECT_EQ(p->imgMusic->sprite, p->imageMusicOn);
  EXPECT_EQ(p->imgSound->sprite, p->imageSoundOn);
  EXPECT_EQ(p->imgVibrate->sprite, p->imageVibOn);
}

TEST_F(SoundTest, EffectsOffAreSilentAndSwitchingThemOnClicksExactlyOnce) {
  PopupSetting* p = OpenSettings();
  Click("btnSound");
  EXPECT_FALSE(GameData::soundOn());
  EXPECT_EQ(GameData::GetInt("keySound", -1), 0);
  EXPECT_FALSE(fx()->enabled());
  EXPECT_EQ(p->imgSound->sprite, p->imageSoundOff);

  const size_t before = fx()->oneShotsPlayed.size();
  Click("btnVibrate");
  Click("btnVibrate");
  SoundManager::instance->PlaySound(2);
  SoundManager::instance->PlayComboSound(3);
  EXPECT_EQ(fx()->oneShotsPlayed.size(), before);

  const size_t clicksBefore = clicks();
  Click("btnSound");
  EXPECT_TRUE(fx()->enabled());
  EXPECT_EQ(clicks(), clicksBefore + 1);
  EXPECT_EQ(fx()->oneShotsPlayed.size(), before + 1);
  EXPECT_EQ(p->imgSound->sprite, p->imageSoundOn);
}

TEST_F(SoundTest, MusicRestartsFromTheBeginningWhenSwitchedOn) {
  PopupSetting* p = OpenSettings();
  Click("btnMusic");
  EXPECT_FALSE(music()->enabled());
  EXPECT_FALSE(music()->isPlaying());
  EXPECT_EQ(p->imgMusic->sprite, p->imageMusicOff);
  EXPECT_EQ(GameData::GetInt("keyMusic", -1), 0);
  Click("btnMusic");
  EXPECT_TRUE(music()->enabled());
  EXPECT_EQ(music()->playStarts, 2);
  EXPECT_TRUE(music()->isPlaying());
}

TEST_F(SoundTest, SettingsPersistAcrossASceneLoadAndShowInThePausePopup) {
  OpenSettings();
  Click("btnMusic");
  Click("btnSound");
  Click("btnVibrate");
  h().scene().LoadScene("main");
  h().Frames(2);
  EXPECT_FALSE(music()->enabled());
  EXPECT_EQ(music()->playStarts, 0);
  EXPECT_FALSE(fx()->enabled());
  h().Seconds(0.6f);
  ui()->OnGamePlay();
  PopupSetting* pause = OpenSettings();
  ASSERT_TRUE(shown(ScreenType::pause));
  EXPECT_EQ(pause->imgMusic->sprite, pause->imageMusicOff);
  EXPECT_EQ(pause->imgSound->sprite, pause->imageSoundOff);
  EXPECT_EQ(pause->imgVibrate->sprite, pause->imageVibOff);
}

TEST_F(SoundTest, VibrationPulsesOnlyWhileOnAndAChangeActsAtTheNextMerge) {
  Vibration::VibratePeek();
  EXPECT_EQ(sdk::Vibrator::pulses(), 1);
  EXPECT_EQ(sdk::Vibrator::lastMs(), 40);
  OpenSettings();
  Click("btnVibrate");
  EXPECT_FALSE(GameData::vibrateOn());
  EXPECT_EQ(GameData::GetInt("Vir", -1), 0);
  Vibration::VibratePeek();
  EXPECT_EQ(sdk::Vibrator::pulses(), 1);
  Click("btnVibrate");
  Vibration::VibratePeek();
  EXPECT_EQ(sdk::Vibrator::pulses(), 2);
}

TEST_F(SoundTest, EffectsByIndexAndCombosByCount) {
  const auto& bank = content::Sounds();
  ASSERT_GE(bank.combo.size(), 2u);
  struct Case {
    int combo;
    size_t clip;
  };
  const Case cases[] = {{2, 1}, {int(bank.combo.size()), bank.combo.size() - 1}, {int(bank.combo.size()) + 3, bank.combo.size() - 1}};
  for (const Case& c : cases) {
    SoundManager::instance->PlayComboSound(c.combo);
    EXPECT_EQ(fx()->oneShotsPlayed.back(), bank.combo[c.clip]->name) << c.combo;
  }
  SoundManager::instance->PlaySound(1);
  EXPECT_EQ(fx()->oneShotsPlayed.back(), bank.merge->name);
  SoundManager::instance->PlaySound(2);
  EXPECT_EQ(fx()->oneShotsPlayed.back(), bank.launch->name);
  const size_t n = fx()->oneShotsPlayed.size();
  SoundManager::instance->PlaySound(3);
  SoundManager::instance->PlaySound(-1);
  EXPECT_EQ(fx()->oneShotsPlayed.size(), n);
}

TEST_F(SoundTest, HudButtonsClickOnceAlsoThoseHiddenAtStart) {
  size_t before = clicks();
  Click("btnSetting");
  EXPECT_EQ(clicks(), before + 1);
  ui()->OnSettingClosed();
  h().Seconds(0.6f);
  // The bomb button was switched off when the sound manager started.
  ui()->OnGamePlay();
  h().Seconds(0.6f);
  before = clicks();
  Click("btnBomb");
  EXPECT_EQ(clicks(), before + 1);
}

}  // namespace
}  // namespace uitest
