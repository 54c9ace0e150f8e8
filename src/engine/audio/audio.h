#pragma once
// Sound: mono PCM clips, the process-wide mixer device (SDL2_mixer) and the AudioSource
// component that plays a clip (music, looping) and fire-and-forget one-shots (effects).
// Without a device every call is silent, but sources still keep their counters, so tests and
// the state dump can tell what the game asked to hear.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/scene.h"

namespace eng {

// A mono 16-bit clip. Clips are immutable once handed to a source: the mixer converts each one
// to the device format the first time it is played and keeps that copy until the device closes.
struct AudioClip {
  std::string name;
  int sampleRate = 44100;
  std::vector<int16_t> samples;  // mono
  float seconds() const { return sampleRate > 0 ? float(samples.size()) / float(sampleRate) : 0.0f; }
};
using AudioClipPtr = std::shared_ptr<AudioClip>;

class AudioDevice {
 public:
  // Tries SDL audio and the mixer. Returns false, with a log line, when there is no device;
  // the game then runs silent. Opening twice is harmless. A source asked to play before the
  // device opened whose clip would still be sounding (a loop, or a single play within its
  // length) starts on the device as it opens, from the clip's beginning.
  static bool Open();
  // Stops every sound and frees the converted clips.
  static void Close();
  static bool IsOpen();
};

// Plays `clip` on a channel of its own (restarting it on every Play) and one-shots on any free
// channel. Only an active-and-enabled source plays or counts anything; disabling it stops its
// sounds, one-shots included.
class AudioSource : public Component {
 public:
  AudioSource();
  ~AudioSource() override;

  AudioClipPtr clip;
  bool loop = false;
  float volume = 1.0f;  // 0..1, applied to the clip and to one-shots

  void Play();
  void Stop();  // stops the clip; one-shots already started finish on their own
  void PlayOneShot(const AudioClipPtr& c);
  // True while `clip` is sounding. Without a device this is the logical state: a looping clip
  // plays until stopped, a single play lasts the clip's length in unscaled game time.
  bool isPlaying() const;

  // What this source was asked to play while enabled (read by tests and the state dump).
  int playStarts = 0;                       // Play() calls that started the clip
  std::vector<std::string> oneShotsPlayed;  // names of one-shots, the last kMaxOneShotNames
  static constexpr size_t kMaxOneShotNames = 256;

  void OnDisable() override;
  void OnDestroy() override;

 private:
  friend class AudioDevice;
  bool CanPlay() const;
  void StopOneShots();
  // Starts `clip` on the open device (Play without the counting).
  void StartOnDevice();
  // The state without a device: a loop plays until stopped, a single play for the clip's length.
  bool LogicallyPlaying() const;

  // The mixer channel carrying `clip`, and the channel's play generation when we started it:
  // if the channel has been handed to another sound since, the generation no longer matches.
  int channel_ = -1;
  uint32_t channelGen_ = 0;
  uint32_t deviceEpoch_ = 0;
  // Logical state for runs without a device.
  bool logicalPlaying_ = false;
  bool logicalLoop_ = false;
  float logicalEnd_ = 0.0f;
  struct OneShot {
    int channel;
    uint32_t gen;
    uint32_t epoch;
  };
  std::vector<OneShot> oneShots_;
};

}  // namespace eng
