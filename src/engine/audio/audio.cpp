// The mixer backend (SDL2_mixer) behind AudioDevice and AudioSource: channel bookkeeping, the
// clip-to-chunk cache and the silent, counting behaviour when there is no device.
#include "engine/audio/audio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "engine/base/log.h"
#include "engine/time/time.h"
#include "engine/base/trace.h"

namespace eng {
namespace {

// Channels 0..kClipChannels-1 are reserved for sources' own clips (music and other looping
// tracks); one source owns a reserved channel until it is destroyed or another source needs it
// while it is silent. The rest form group 1 and carry one-shots.
constexpr int kClipChannels = 4;
constexpr int kOneShotChannels = 16;
constexpr int kChannels = kClipChannels + kOneShotChannels;
constexpr int kOneShotGroup = 1;

struct CachedChunk {
  std::weak_ptr<AudioClip> clip;  // tells a live clip from a new one at a reused address
  Mix_Chunk* chunk = nullptr;
};

struct Mixer {
  bool open = false;
  bool initedSdlAudio = false;
  uint32_t epoch = 0;  // bumped on every Open; handles from an older device are dead
  uint32_t gen[kChannels] = {};
  AudioSource* owner[kClipChannels] = {};
  std::unordered_map<const AudioClip*, CachedChunk> cache;
  bool warnedNoClipChannel = false;
  std::vector<AudioSource*> sources;  // every live source, in creation order
};

// Never destroyed: sources may be torn down by other static destructors at exit.
Mixer& M() {
  static Mixer* m = new Mixer;
  return *m;
}

void PutLE16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v & 0xff));
  b.push_back(uint8_t((v >> 8) & 0xff));
}
void PutLE32(std::vector<uint8_t>& b, uint32_t v) {
  PutLE16(b, v & 0xffff);
  PutLE16(b, v >> 16);
}

// Wraps the clip in an in-memory WAV so the mixer converts it to the device format itself.
Mix_Chunk* MakeChunk(const AudioClip& clip) {
  const uint32_t dataBytes = uint32_t(clip.samples.size() * 2);
  std::vector<uint8_t> wav;
  wav.reserve(44 + dataBytes);
  const char* riff = "RIFF";
  wav.insert(wav.end(), riff, riff + 4);
  PutLE32(wav, 36 + dataBytes);
  const char* fmt = "WAVEfmt ";
  wav.insert(wav.end(), fmt, fmt + 8);
  PutLE32(wav, 16);                            // fmt chunk size
  PutLE16(wav, 1);                             // PCM
  PutLE16(wav, 1);                             // mono
  PutLE32(wav, uint32_t(clip.sampleRate));
  PutLE32(wav, uint32_t(clip.sampleRate) * 2);  // byte rate
  PutLE16(wav, 2);                             // block align
  PutLE16(wav, 16);                            // bits per sample
  const char* data = "data";
  wav.insert(wav.end(), data, data + 4);
  PutLE32(wav, dataBytes);
  for (int16_t s : clip.samples) PutLE16(wav, uint16_t(s));
  SDL_RWops* rw = SDL_RWFromConstMem(wav.data(), int(wav.size()));
  if (!rw) {
    log::Warn("audio: cannot wrap clip '", clip.name, "': ", SDL_GetError());
    return nullptr;
  }
  Mix_Chunk* chunk = Mix_LoadWAV_RW(rw, 1);
  if (!chunk) log::Warn("audio: cannot convert clip '", clip.name, "': ", Mix_GetError());
  return chunk;
}

Mix_Chunk* ChunkFor(const AudioClipPtr& clip) {
  Mixer& m = M();
  auto it = m.cache.find(clip.get());
  if (it != m.cache.end()) {
    if (it->second.clip.lock() == clip) return it->second.chunk;
    // The old clip is gone and a new one took its address.
    if (it->second.chunk) Mix_FreeChunk(it->second.chunk);  // halts channels still playing it
    m.cache.erase(it);
  }
  if (clip->samples.empty() || clip->sampleRate <= 0) {
    log::Warn("audio: clip '", clip->name, "' has no samples or no sample rate");
    m.cache[clip.get()] = CachedChunk{clip, nullptr};
    return nullptr;
  }
  Mix_Chunk* chunk = MakeChunk(*clip);
  m.cache[clip.get()] = CachedChunk{clip, chunk};
  return chunk;
}

int MixVolume(float v) { return int(std::lround(std::clamp(v, 0.0f, 1.0f) * MIX_MAX_VOLUME)); }

// Starts `chunk` on channel `ch`, returning the channel's new play generation (0 on failure).
uint32_t StartOn(int ch, Mix_Chunk* chunk, int loops, float volume) {
  Mixer& m = M();
  if (Mix_Playing(ch)) Mix_HaltChannel(ch);
  Mix_Volume(ch, MixVolume(volume));
  if (Mix_PlayChannel(ch, chunk, loops) < 0) {
    log::Warn("audio: cannot play on channel ", ch, ": ", Mix_GetError());
    return 0;
  }
  if (++m.gen[ch] == 0) ++m.gen[ch];  // 0 means "never started"
  return m.gen[ch];
}

bool StillOurs(int ch, uint32_t gen, uint32_t epoch) {
  const Mixer& m = M();
  return m.open && epoch == m.epoch && ch >= 0 && ch < kChannels && m.gen[ch] == gen && gen != 0;
}

}  // namespace

// ---- AudioDevice ----

bool AudioDevice::Open() {
  Mixer& m = M();
  if (m.open) return true;
  if (SDL_WasInit(SDL_INIT_AUDIO) == 0) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      log::Info("audio: no audio device (", SDL_GetError(), "); the game runs silent");
      return false;
    }
    m.initedSdlAudio = true;
  }
  if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
    log::Info("audio: cannot open the mixer (", Mix_GetError(), "); the game runs silent");
    if (m.initedSdlAudio) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    m.initedSdlAudio = false;
    return false;
  }
  Mix_AllocateChannels(kChannels);
  Mix_ReserveChannels(kClipChannels);
  Mix_GroupChannels(kClipChannels, kChannels - 1, kOneShotGroup);
  m.open = true;
  ++m.epoch;
  std::fill(std::begin(m.gen), std::end(m.gen), 0u);
  std::fill(std::begin(m.owner), std::end(m.owner), nullptr);
  m.warnedNoClipChannel = false;
  int freq = 0, channels = 0;
  Uint16 format = 0;
  Mix_QuerySpec(&freq, &format, &channels);
  log::Info("audio: opened ", SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "?",
            " at ", freq, " Hz, ", channels, " channels");
  // What was asked to play while there was no device (the music of the first scene, which
  // starts before the window's first frame) is heard now.
  // They start from their clip's beginning; one-shots already over are not replayed.
  const std::vector<AudioSource*> waiting = m.sources;
  for (AudioSource* src : waiting)
    if (src->CanPlay() && src->clip && src->LogicallyPlaying()) src->StartOnDevice();
  return true;
}

void AudioDevice::Close() {
  Mixer& m = M();
  if (!m.open) return;
  Mix_HaltChannel(-1);
  for (auto& [clip, entry] : m.cache)
    if (entry.chunk) Mix_FreeChunk(entry.chunk);
  m.cache.clear();
  Mix_CloseAudio();
  if (m.initedSdlAudio) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  m.initedSdlAudio = false;
  m.open = false;
  std::fill(std::begin(m.owner), std::end(m.owner), nullptr);
}

bool AudioDevice::IsOpen() { return M().open; }

// ---- AudioSource ----

AudioSource::AudioSource() { M().sources.push_back(this); }

AudioSource::~AudioSource() {
  Mixer& m = M();
  m.sources.erase(std::remove(m.sources.begin(), m.sources.end(), this), m.sources.end());
  if (channel_ >= 0 && channel_ < kClipChannels && m.owner[channel_] == this) {
    if (StillOurs(channel_, channelGen_, deviceEpoch_)) Mix_HaltChannel(channel_);
    m.owner[channel_] = nullptr;
  }
}

bool AudioSource::CanPlay() const { return gameObject() != nullptr && isActiveAndEnabled(); }

void AudioSource::Play() {
  if (!CanPlay()) return;
  if (!clip) {
    log::Warn("audio: Play on '", gameObject()->name, "' without a clip");
    return;
  }
  ++playStarts;
  trace::Event("sound", {{"source", gameObject()->name}, {"clip", clip->name}});
  logicalPlaying_ = true;
  logicalLoop_ = loop;
  logicalEnd_ = time::Unscaled() + clip->seconds();
  if (M().open) StartOnDevice();
}

void AudioSource::StartOnDevice() {
  Mixer& m = M();
  Mix_Chunk* chunk = ChunkFor(clip);
  if (!chunk) return;
  // Keep our reserved channel; else take a free one, else one whose owner is silent.
  bool haveChannel = channel_ >= 0 && deviceEpoch_ == m.epoch && m.owner[channel_] == this;
  if (!haveChannel) {
    int pick = -1;
    for (int ch = 0; ch < kClipChannels && pick < 0; ++ch)
      if (!m.owner[ch]) pick = ch;
    for (int ch = 0; ch < kClipChannels && pick < 0; ++ch)
      if (!m.owner[ch]->isPlaying()) pick = ch;
    if (pick < 0) {
      if (!m.warnedNoClipChannel)
        log::Warn("audio: more than ", kClipChannels, " sources play clips at once; '",
                  gameObject()->name, "' stays silent");
      m.warnedNoClipChannel = true;
      return;
    }
    if (AudioSource* prev = m.owner[pick]) prev->channel_ = -1;
    m.owner[pick] = this;
    channel_ = pick;
    deviceEpoch_ = m.epoch;
  }
  channelGen_ = StartOn(channel_, chunk, loop ? -1 : 0, volume);
}

void AudioSource::Stop() {
  logicalPlaying_ = false;
  if (StillOurs(channel_, channelGen_, deviceEpoch_) && Mix_Playing(channel_)) Mix_HaltChannel(channel_);
}

void AudioSource::PlayOneShot(const AudioClipPtr& c) {
  if (!CanPlay() || !c) return;
  oneShotsPlayed.push_back(c->name);
  trace::Event("sound", {{"source", gameObject()->name}, {"clip", c->name}});
  if (oneShotsPlayed.size() > kMaxOneShotNames)
    oneShotsPlayed.erase(oneShotsPlayed.begin(),
                         oneShotsPlayed.begin() + std::ptrdiff_t(oneShotsPlayed.size() - kMaxOneShotNames));

  Mixer& m = M();
  if (!m.open) return;
  Mix_Chunk* chunk = ChunkFor(c);
  if (!chunk) return;
  int ch = Mix_GroupAvailable(kOneShotGroup);
  if (ch < 0) ch = Mix_GroupOldest(kOneShotGroup);  // all busy: cut the oldest effect
  if (ch < 0) return;
  uint32_t gen = StartOn(ch, chunk, 0, volume);
  if (gen == 0) return;
  // Forget one-shots that ended or whose channel moved on, so the list stays short.
  oneShots_.erase(std::remove_if(oneShots_.begin(), oneShots_.end(),
                                 [](const OneShot& s) {
                                   return !StillOurs(s.channel, s.gen, s.epoch) || !Mix_Playing(s.channel);
                                 }),
                  oneShots_.end());
  oneShots_.push_back(OneShot{ch, gen, m.epoch});
}

bool AudioSource::isPlaying() const {
  const Mixer& m = M();
  if (m.open) return StillOurs(channel_, channelGen_, deviceEpoch_) && Mix_Playing(channel_) != 0;
  return LogicallyPlaying();
}

bool AudioSource::LogicallyPlaying() const {
  if (!logicalPlaying_) return false;
  return logicalLoop_ || time::Unscaled() < logicalEnd_;
}

void AudioSource::StopOneShots() {
  for (const OneShot& s : oneShots_)
    if (StillOurs(s.channel, s.gen, s.epoch) && Mix_Playing(s.channel)) Mix_HaltChannel(s.channel);
  oneShots_.clear();
}

void AudioSource::OnDisable() {
  Stop();
  StopOneShots();
}

void AudioSource::OnDestroy() {
  Stop();
  StopOneShots();
  Mixer& m = M();
  if (channel_ >= 0 && channel_ < kClipChannels && m.owner[channel_] == this) m.owner[channel_] = nullptr;
  channel_ = -1;
}

}  // namespace eng
