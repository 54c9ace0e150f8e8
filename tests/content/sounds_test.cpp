// The synthesised sound bank: every clip audible, in range, free of DC offset and of clicks at
// its ends; combo chimes rising; the music loop seamless.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

#include "content/sounds.h"

namespace {

struct Stats {
  double mean = 0;
  int peak = 0;
  double crossingsPerSecond = 0;
  int maxStep = 0;  // largest jump between neighbouring samples
};

Stats Measure(const eng::AudioClip& c) {
  Stats s;
  long long sum = 0;
  int crossings = 0;
  for (size_t i = 0; i < c.samples.size(); ++i) {
    const int v = c.samples[i];
    sum += v;
    s.peak = std::max(s.peak, std::abs(v));
    if (i > 0) {
      const int prev = c.samples[i - 1];
      if ((prev < 0) != (v < 0)) ++crossings;
      s.maxStep = std::max(s.maxStep, std::abs(v - prev));
    }
  }
  s.mean = double(sum) / double(c.samples.size());
  s.crossingsPerSecond = crossings / c.seconds();
  return s;
}

std::vector<eng::AudioClipPtr> AllClips() {
  const content::SoundBank& b = content::Sounds();
  std::vector<eng::AudioClipPtr> all = {b.click, b.merge, b.launch, b.music};
  all.insert(all.end(), b.combo.begin(), b.combo.end());
  return all;
}

TEST(SoundsTest, EveryClipIsAudibleCentredAndWithinRange) {
  for (const auto& c : AllClips()) {
    ASSERT_TRUE(c);
    SCOPED_TRACE(c->name);
    EXPECT_FALSE(c->name.empty());
    ASSERT_GT(c->sampleRate, 0);
    ASSERT_FALSE(c->samples.empty());
    const Stats s = Measure(*c);
    EXPECT_GT(s.peak, 8000) << "too quiet to hear over the music";
    EXPECT_LE(s.peak, 32767);
    EXPECT_LT(std::fabs(s.mean), 0.02 * s.peak) << "DC offset";
  }
}

// Effects begin and end at silence, so starting or cutting them never clicks.
TEST(SoundsTest, EffectsStartAndEndQuietly) {
  const content::SoundBank& b = content::Sounds();
  std::vector<eng::AudioClipPtr> effects = {b.click, b.merge, b.launch};
  effects.insert(effects.end(), b.combo.begin(), b.combo.end());
  for (const auto& c : effects) {
    SCOPED_TRACE(c->name);
    EXPECT_LT(std::abs(c->samples.front()), 330);
    EXPECT_LT(std::abs(c->samples.back()), 330);
    EXPECT_LT(c->seconds(), 1.0f);
  }
}

TEST(SoundsTest, ComboChimesRiseInPitch) {
  const content::SoundBank& b = content::Sounds();
  ASSERT_GE(b.combo.size(), 6u);
  double prev = 0;
  for (const auto& c : b.combo) {
    SCOPED_TRACE(c->name);
    const double rate = Measure(*c).crossingsPerSecond;
    EXPECT_GT(rate, prev * 1.04) << "each chime should sound clearly higher than the last";
    prev = rate;
  }
}

TEST(SoundsTest, MusicLoopsWithoutASeam) {
  const eng::AudioClip& m = *content::Sounds().music;
  EXPECT_GE(m.seconds(), 8.0f);
  EXPECT_LE(m.seconds(), 16.0f);
  const Stats s = Measure(m);
  // Wrapping from the last sample to the first is no bigger a jump than any inside the loop.
  EXPECT_LE(std::abs(int(m.samples.front()) - int(m.samples.back())), s.maxStep);
}

TEST(SoundsTest, BankIsMadeOnce) {
  const content::SoundBank& a = content::Sounds();
  const content::SoundBank& b = content::Sounds();
  EXPECT_EQ(&a, &b);
  EXPECT_EQ(a.music.get(), b.music.get());
}

}  // namespace
