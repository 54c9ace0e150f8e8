// AudioSource without a device (counters and the logical playing state), the mixer path on
// SDL's dummy driver, and the vibrator's pulse counters.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "engine/audio/audio.h"
#include "engine/time/time.h"
#include "harness/harness.h"
#include "sdk/vibrator.h"

namespace {

eng::AudioClipPtr MakeClip(const std::string& name, float seconds, int rate = 22050) {
  auto c = std::make_shared<eng::AudioClip>();
  c->name = name;
  c->sampleRate = rate;
  c->samples.assign(size_t(seconds * float(rate)), 0);
  for (size_t i = 0; i < c->samples.size(); ++i) c->samples[i] = int16_t((i % 50) * 200 - 5000);
  return c;
}

class AudioSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(eng::AudioDevice::IsOpen()) << "these tests run without a device";
    go = h.scene().CreateObject("speaker");
    src = go->AddComponent<eng::AudioSource>();
    src->clip = MakeClip("tune", 0.5f);
  }
  harness::Harness h;
  eng::GameObject* go = nullptr;
  eng::AudioSource* src = nullptr;
};

TEST_F(AudioSourceTest, PlayCountsEveryStartAndRestarts) {
  src->Play();
  EXPECT_TRUE(src->isPlaying());
  h.UnscaledSeconds(0.3f);
  src->Play();  // restarts: the clip now runs a full length from here
  EXPECT_EQ(src->playStarts, 2);
  h.UnscaledSeconds(0.3f);
  EXPECT_TRUE(src->isPlaying());
  h.UnscaledSeconds(0.3f);
  EXPECT_FALSE(src->isPlaying());
}

TEST_F(AudioSourceTest, PlayWithoutClipStartsNothing) {
  src->clip = nullptr;
  src->Play();
  EXPECT_EQ(src->playStarts, 0);
  EXPECT_FALSE(src->isPlaying());
}

TEST_F(AudioSourceTest, OneShotsAreCountedByName) {
  auto click = MakeClip("click", 0.05f);
  src->PlayOneShot(click);
  src->PlayOneShot(click);
  src->PlayOneShot(nullptr);
  EXPECT_EQ(src->oneShotsPlayed, (std::vector<std::string>{"click", "click"}));
  EXPECT_EQ(src->playStarts, 0);  // one-shots are not the source's clip
  EXPECT_FALSE(src->isPlaying());
}

TEST_F(AudioSourceTest, OneShotNamesKeepOnlyTheLatest) {
  for (int i = 0; i < 300; ++i) src->PlayOneShot(MakeClip("s" + std::to_string(i), 0.01f));
  ASSERT_EQ(src->oneShotsPlayed.size(), eng::AudioSource::kMaxOneShotNames);
  EXPECT_EQ(src->oneShotsPlayed.front(), "s44");
  EXPECT_EQ(src->oneShotsPlayed.back(), "s299");
}

// Audio runs on real (unscaled) time: a paused game does not freeze a sound's end.
TEST_F(AudioSourceTest, SingleStopsAfterItsLengthInUnscaledTimeLoopDoesNot) {
  eng::time::SetScale(0.0f);
  src->Play();
  h.UnscaledSeconds(0.4f);
  EXPECT_TRUE(src->isPlaying());
  h.UnscaledSeconds(0.2f);
  EXPECT_FALSE(src->isPlaying());

  src->loop = true;
  src->Play();
  h.UnscaledSeconds(3.0f);
  EXPECT_TRUE(src->isPlaying());
  src->Stop();
  EXPECT_FALSE(src->isPlaying());
  eng::time::SetScale(1.0f);
}

TEST_F(AudioSourceTest, DisablingStopsAndEnablingDoesNotRestart) {
  src->loop = true;
  src->Play();
  src->SetEnabled(false);
  EXPECT_FALSE(src->isPlaying());
  src->SetEnabled(true);
  EXPECT_FALSE(src->isPlaying());
  EXPECT_EQ(src->playStarts, 1);
}

// Every way a source can be off: it neither plays nor counts.
TEST_F(AudioSourceTest, SourceThatIsOffPlaysAndCountsNothing) {
  struct Case {
    const char* what;
    std::function<void()> off;
  };
  eng::GameObject* parent = h.scene().CreateObject("parent");
  const Case cases[] = {
      {"component disabled", [&] { src->SetEnabled(false); }},
      {"object inactive", [&] { go->SetActive(false); }},
      {"parent inactive",
       [&] {
         go->transform.SetParent(&parent->transform);
         parent->SetActive(false);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    src->SetEnabled(true);
    go->SetActive(true);
    parent->SetActive(true);
    c.off();
    src->playStarts = 0;
    src->oneShotsPlayed.clear();
    src->Play();
    src->PlayOneShot(MakeClip("click", 0.05f));
    EXPECT_EQ(src->playStarts, 0);
    EXPECT_TRUE(src->oneShotsPlayed.empty());
    EXPECT_FALSE(src->isPlaying());
  }
}

// The real mixer path on SDL's dummy driver: silent, but channels, chunks and their
// bookkeeping are all exercised. Only looping clips are checked, since a single play would
// end on the wall clock.
TEST(AudioDeviceTest, MixerOnDummyDriver) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  if (!eng::AudioDevice::Open()) GTEST_SKIP() << "SDL's dummy audio driver is not available";
  {
    harness::Harness h;
    auto loopClip = MakeClip("loop", 0.5f, 44100);
    std::vector<eng::AudioSource*> sources;
    for (int i = 0; i < 5; ++i) {
      auto* s = h.scene().CreateObject("music" + std::to_string(i))->AddComponent<eng::AudioSource>();
      s->clip = loopClip;
      s->loop = true;
      sources.push_back(s);
    }
    for (int i = 0; i < 4; ++i) {
      sources[size_t(i)]->Play();
      EXPECT_TRUE(sources[size_t(i)]->isPlaying()) << i;
    }
    // Four clip channels are in use: a fifth looping source stays silent but still counts...
    sources[4]->Play();
    EXPECT_FALSE(sources[4]->isPlaying());
    EXPECT_EQ(sources[4]->playStarts, 1);
    // ...until one of the others goes quiet and hands over its channel.
    sources[1]->Stop();
    EXPECT_FALSE(sources[1]->isPlaying());
    sources[4]->Play();
    EXPECT_TRUE(sources[4]->isPlaying());
    EXPECT_TRUE(sources[0]->isPlaying());
    // Restarting keeps the source's own channel.
    sources[0]->Play();
    EXPECT_TRUE(sources[0]->isPlaying());

    // More overlapping one-shots than there are effect channels: the oldest are cut.
    auto click = MakeClip("click", 1.0f, 44100);
    for (int i = 0; i < 40; ++i) sources[2]->PlayOneShot(click);
    EXPECT_EQ(sources[2]->oneShotsPlayed.size(), 40u);
    EXPECT_TRUE(sources[2]->isPlaying());  // one-shots do not take the clip's channel

    sources[3]->SetEnabled(false);
    EXPECT_FALSE(sources[3]->isPlaying());

    // Removing a playing source frees its channel for the next one.
    h.scene().Destroy(sources[0]->gameObject());
    h.Frame();
    sources[3]->SetEnabled(true);
    sources[3]->Play();
    EXPECT_TRUE(sources[3]->isPlaying());

    eng::AudioDevice::Close();
    EXPECT_FALSE(eng::AudioDevice::IsOpen());
    // Back to the silent, counting behaviour, where a loop plays until it is stopped.
    sources[4]->Play();
    EXPECT_EQ(sources[4]->playStarts, 3);
    EXPECT_TRUE(sources[4]->isPlaying());
    sources[4]->Stop();
    EXPECT_FALSE(sources[4]->isPlaying());
  }
  eng::AudioDevice::Close();  // harmless when already closed
}

TEST(VibratorTest, CountsEveryPulseWithoutAController) {
  sdk::Vibrator::ResetCounters();
  EXPECT_EQ(sdk::Vibrator::pulses(), 0);
  EXPECT_EQ(sdk::Vibrator::lastMs(), 0);
  sdk::Vibrator::Vibrate(40);
  EXPECT_EQ(sdk::Vibrator::pulses(), 1);
  EXPECT_EQ(sdk::Vibrator::lastMs(), 40);
  sdk::Vibrator::Vibrate(-5);
  EXPECT_EQ(sdk::Vibrator::pulses(), 2);
  EXPECT_EQ(sdk::Vibrator::lastMs(), 0);
  sdk::Vibrator::ResetCounters();
  EXPECT_EQ(sdk::Vibrator::pulses(), 0);
}

}  // namespace
