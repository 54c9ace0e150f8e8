// Synthesis of the game's sounds: small additive voices with attack/decay/release envelopes,
// a swept "bloop", filtered noise for the swoosh, and a four-bar C major loop (pad, bass and
// arpeggio) whose note tails wrap around to the start so the loop point cannot be heard.
#include "content/sounds.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>

namespace content {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kSfxRate = 44100;
constexpr int kMusicRate = 22050;

// One period of a sine, with a guard entry so interpolation never reads past the end.
constexpr int kTableSize = 4096;
const std::array<float, kTableSize + 1>& SineTable() {
  static const auto table = [] {
    std::array<float, kTableSize + 1> t{};
    for (int i = 0; i <= kTableSize; ++i) t[size_t(i)] = float(std::sin(2.0 * kPi * i / kTableSize));
    return t;
  }();
  return table;
}

// Phases are 32-bit fixed point turns (2^32 = one period), so they wrap for free; the top 12
// bits pick the table entry and the rest interpolate.
using Phase = uint32_t;
constexpr int kFracBits = 32 - 12;
static_assert((1 << 12) == kTableSize);
inline Phase PhaseStep(double hz, int rate) { return Phase(std::llround(hz / rate * 4294967296.0)); }
inline float Sin(Phase phase) {
  const auto& t = SineTable();
  const uint32_t i = phase >> kFracBits;
  const float f = float(phase & ((1u << kFracBits) - 1)) * (1.0f / float(1u << kFracBits));
  return t[i] + f * (t[i + 1] - t[i]);
}

double MidiHz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// Partial of an additive voice: frequency ratio, level and its own extra decay (seconds; 0 none).
struct Partial {
  double ratio;
  float amp;
  float tau;
};

// Envelope: linear attack, exponential decay (tau 0 = sustain), linear release at the end.
struct Envelope {
  float attack;
  float tau;
  float length;
  float release;
};

// Adds one note into `buf` starting at sample `start`. With `wrap`, samples past the end of
// the buffer continue at its beginning (for loops); otherwise they are dropped.
void AddTone(std::vector<float>& buf, int rate, long start, double hz, float amp, const Envelope& e,
             std::initializer_list<Partial> partials, bool wrap) {
  const long n = long(e.length * rate);
  const long attackN = std::max(1L, long(e.attack * rate));
  const long releaseN = std::max(1L, long(e.release * rate));
  const long size = long(buf.size());
  const float baseDecay = e.tau > 0 ? float(std::exp(-1.0 / (e.tau * rate))) : 1.0f;
  struct Voice {
    Phase inc;
    Phase phase;
    float amp;
    float level;
    float decay;
  };
  Voice voices[8];
  int nv = 0;
  for (const Partial& p : partials) {
    const double f = hz * p.ratio;
    if (f >= rate * 0.45 || nv == 8) continue;  // would alias
    voices[nv++] = Voice{PhaseStep(f, rate), 0, p.amp, 1.0f, p.tau > 0 ? float(std::exp(-1.0 / (p.tau * rate))) : 1.0f};
  }
  float env = 1.0f;
  for (long i = 0; i < n; ++i) {
    long at = start + i;
    if (at >= size) {
      if (!wrap) break;
      at %= size;
    }
    float shape = env;
    if (i < attackN) shape *= float(i) / float(attackN);
    if (i > n - releaseN) shape *= float(n - i) / float(releaseN);
    float s = 0.0f;
    for (int k = 0; k < nv; ++k) {
      Voice& v = voices[k];
      s += v.amp * v.level * Sin(v.phase);
      v.phase += v.inc;
      v.level *= v.decay;
    }
    buf[size_t(at)] += amp * shape * s;
    env *= baseDecay;
  }
}

// Deterministic white noise in [-1, 1].
struct Noise {
  uint32_t state = 0x2545F491u;
  float Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return float(state) / 2147483648.0f - 1.0f;
  }
};

// Scales the mix so its loudest sample sits at `peak` of full scale.
eng::AudioClipPtr ToClip(const char* name, int rate, const std::vector<float>& buf, float peak) {
  float maxAbs = 0.0f;
  for (float s : buf) maxAbs = std::max(maxAbs, std::fabs(s));
  const float scale = maxAbs > 0.0f ? peak * 32767.0f / maxAbs : 0.0f;
  auto clip = std::make_shared<eng::AudioClip>();
  clip->name = name;
  clip->sampleRate = rate;
  clip->samples.resize(buf.size());
  for (size_t i = 0; i < buf.size(); ++i)
    clip->samples[i] = int16_t(std::clamp(std::lround(buf[i] * scale), -32767L, 32767L));
  return clip;
}

std::vector<float> Buffer(int rate, float seconds) { return std::vector<float>(size_t(rate * seconds), 0.0f); }

eng::AudioClipPtr MakeClick() {
  auto buf = Buffer(kSfxRate, 0.04f);
  AddTone(buf, kSfxRate, 0, 1750.0, 1.0f, Envelope{0.0008f, 0.006f, 0.04f, 0.004f},
          {{1.0, 0.75f, 0}, {1.68, 0.3f, 0.003f}}, false);
  // A breath of noise for the "tick" edge, gone within a few milliseconds.
  Noise noise;
  for (int i = 0; i < int(0.006 * kSfxRate); ++i) {
    float t = float(i) / kSfxRate;
    float env = std::min(1.0f, t / 0.0005f) * std::exp(-t / 0.0015f);
    buf[size_t(i)] += 0.15f * env * noise.Next();
  }
  return ToClip("click", kSfxRate, buf, 0.55f);
}

// A rising sine "bloop": the pitch glides up quickly, then the note rings out.
eng::AudioClipPtr MakeMerge() {
  const float seconds = 0.3f;
  auto buf = Buffer(kSfxRate, seconds);
  const int n = int(buf.size());
  Phase phase = 0;
  for (int i = 0; i < n; ++i) {
    double t = double(i) / kSfxRate;
    double hz = 280.0 + 520.0 * (1.0 - std::exp(-t / 0.03));
    float attack = float(std::min(1.0, t / 0.003));
    float release = float(std::min(1.0, (seconds - t) / 0.05));
    float env = attack * release * float(std::exp(-t / 0.09));
    float s = Sin(phase) + 0.22f * float(std::exp(-t / 0.04)) * Sin(phase * 2);  // octave, in step
    buf[size_t(i)] = env * s;
    phase += PhaseStep(hz, kSfxRate);
  }
  return ToClip("merge", kSfxRate, buf, 0.8f);
}

// Noise through a band-pass whose centre sweeps upward, swelling and fading like air rushing by.
eng::AudioClipPtr MakeLaunch() {
  const float seconds = 0.45f;
  auto buf = Buffer(kSfxRate, seconds);
  const int n = int(buf.size());
  Noise noise;
  float low = 0.0f, band = 0.0f;  // state-variable filter
  const float q = 0.6f;           // damping: lower is narrower
  for (int i = 0; i < n; ++i) {
    float t = float(i) / kSfxRate;
    float x = t / seconds;
    float centre = 450.0f * std::pow(9.0f, x);  // 450 Hz -> 4 kHz
    float f = 2.0f * std::sin(float(kPi) * centre / kSfxRate);
    float high = noise.Next() - low - q * band;
    band += f * high;
    low += f * band;
    float env = std::sin(float(kPi) * std::pow(x, 0.6f));  // quick swell, longer fade, 0 at both ends
    buf[size_t(i)] = env * env * band;
  }
  return ToClip("launch", kSfxRate, buf, 0.6f);
}

// A bell-like chime: fundamental, octave and a slightly stretched upper partial for shimmer.
eng::AudioClipPtr MakeChime(int step, double midiNote) {
  auto buf = Buffer(kSfxRate, 0.65f);
  const double hz = MidiHz(midiNote);
  AddTone(buf, kSfxRate, 0, hz, 1.0f, Envelope{0.002f, 0.32f, 0.65f, 0.05f},
          {{1.0, 1.0f, 0}, {2.0, 0.4f, 0.18f}, {3.0, 0.18f, 0.09f}, {4.2, 0.1f, 0.05f}}, false);
  const std::string name = "combo" + std::to_string(step);
  return ToClip(name.c_str(), kSfxRate, buf, 0.7f);
}

// Four bars at 100 beats a minute in C major: C, Am, F, G. The G leads back into the C at the
// loop point, and every tail that runs past the end is mixed into the start.
eng::AudioClipPtr MakeMusic() {
  constexpr long kBeat = kMusicRate * 6 / 10;  // 0.6 s
  constexpr int kBars = 4;
  constexpr long kBar = kBeat * 4;
  std::vector<float> buf(size_t(kBar * kBars), 0.0f);

  struct Chord {
    int pad[3];
    int bass;
    int arp[4];
  };
  const Chord chords[kBars] = {
      {{60, 64, 67}, 48, {72, 76, 79, 84}},  // C
      {{60, 64, 69}, 45, {69, 72, 76, 81}},  // Am
      {{60, 65, 69}, 41, {65, 69, 72, 77}},  // F
      {{59, 62, 67}, 43, {67, 71, 74, 79}},  // G
  };
  const int arpOrder[8] = {0, 1, 2, 3, 2, 1, 2, 1};

  const float barSeconds = float(kBar) / kMusicRate;
  for (int b = 0; b < kBars; ++b) {
    const Chord& c = chords[b];
    const long barStart = kBar * b;
    // Pad: two slightly detuned voices per note, swelling in and overlapping the next chord.
    for (int note : c.pad) {
      const double hz = MidiHz(note);
      const Envelope pad{0.4f, 0.0f, barSeconds + 0.6f, 0.7f};
      for (double detune : {1.0015, 1.0 / 1.0015})
        AddTone(buf, kMusicRate, barStart, hz * detune, 0.09f, pad,
                {{1.0, 1.0f, 0}, {2.0, 0.3f, 0}, {3.0, 0.1f, 0}}, true);
    }
    // Bass on beats one and three.
    for (int beat : {0, 2})
      AddTone(buf, kMusicRate, barStart + kBeat * beat, MidiHz(c.bass), 0.32f, Envelope{0.012f, 0.45f, 1.15f, 0.15f},
              {{1.0, 1.0f, 0}, {2.0, 0.2f, 0.2f}}, true);
    // Arpeggio in eighths, a little louder on the beat.
    for (int k = 0; k < 8; ++k) {
      const float accent = (k % 2 == 0) ? 1.0f : 0.75f;
      AddTone(buf, kMusicRate, barStart + kBeat * k / 2, MidiHz(c.arp[arpOrder[k]]), 0.2f * accent,
              Envelope{0.004f, 0.28f, 0.95f, 0.08f}, {{1.0, 1.0f, 0}, {2.0, 0.3f, 0.12f}, {3.0, 0.08f, 0.06f}}, true);
    }
  }
  return ToClip("music", kMusicRate, buf, 0.5f);
}

SoundBank Build() {
  SoundBank bank;
  bank.click = MakeClick();
  bank.merge = MakeMerge();
  bank.launch = MakeLaunch();
  // Major pentatonic from C5 upwards: every step is brighter than the last.
  const int notes[] = {72, 74, 76, 79, 81, 84, 86, 88};
  for (int i = 0; i < int(std::size(notes)); ++i) bank.combo.push_back(MakeChime(i + 1, notes[i]));
  bank.music = MakeMusic();
  return bank;
}

}  // namespace

const SoundBank& Sounds() {
  static const SoundBank bank = Build();
  return bank;
}

}  // namespace content
