// Sound and vibration settings: they persist, act at once, and the effects follow them; the
// music heard through a recorded sound device.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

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

// Opens the sound device on SDL's disk driver, which writes the mix (16-bit stereo at 44.1 kHz)
// to a file at the pace of a real device, and returns the first `seconds` of it as samples.
// Empty when the driver cannot be opened.
std::vector<int16_t> RecordDevice(const std::string& path, float seconds) {
  std::filesystem::remove(path);
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
  if (!eng::AudioDevice::Open()) return {};
  const auto bytes = std::uintmax_t(seconds * 44100.0f) * 4;
  // The device runs on SDL's own thread at real-time pace; there is no clock of ours to drive.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::error_code ec;
  while ((!std::filesystem::exists(path, ec) || std::filesystem::file_size(path, ec) < bytes) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  eng::AudioDevice::Close();
  std::vector<int16_t> samples(bytes / 2);
  std::ifstream f(path, std::ios::binary);
  f.read(reinterpret_cast<char*>(samples.data()), std::streamsize(bytes));
  samples.resize(size_t(f.gcount()) / 2);
  std::filesystem::remove(path);
  return samples;
}

int PeakOf(const std::vector<int16_t>& s, size_t from, size_t to) {
  int peak = 0;
  for (size_t i = from; i < std::min(to, s.size()); ++i) peak = std::max(peak, std::abs(int(s[i])));
  return peak;
}

// The device opens after the first frame, as in a windowed run, when the music's source has
// already been told to play: the music is heard from the moment the device is open, and nothing
// is heard with the music switched off.
TEST_F(SoundTest, RecordedOutputHasTheMusicFromTheStartAndSilenceWithMusicOff) {
  for (const bool musicOn : {true, false}) {
    SCOPED_TRACE(musicOn ? "music on" : "music off");
    if (!musicOn) {
      GameData::SetInt("keyMusic", 0);
      h().scene().LoadScene("main");
      h().Frames(2);
    }
    ASSERT_EQ(music()->enabled(), musicOn);
    const std::string path = h().dataDir() + "/recorded.raw";
    const std::vector<int16_t> out = RecordDevice(path, 1.0f);
    if (out.empty()) GTEST_SKIP() << "SDL's disk audio driver is not available";
    ASSERT_EQ(out.size(), size_t(44100) * 2) << "a second recorded";
    if (musicOn) {
      // The device starts the track as it opens, once the track is converted to the device's
      // format (a few hundredths of a second, longer under the sanitizers); from then on it
      // plays without a gap.
      size_t onset = 0;
      while (onset < out.size() && std::abs(int(out[onset])) < 100) ++onset;
      EXPECT_LT(onset, size_t(44100 / 2) * 2) << "heard within the first half second";
      const size_t window = 2205 * 2;  // 50 ms of stereo samples
      for (size_t from = onset; from + window <= out.size(); from += window)
        EXPECT_GT(PeakOf(out, from, from + window), 500) << "silent 50 ms at sample " << from / 2;
      EXPECT_EQ(music()->playStarts, 1) << "the device started it; the game asked once";
    } else {
      EXPECT_EQ(PeakOf(out, 0, out.size()), 0);
    }
  }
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
