#pragma once
// The game's sounds, synthesised in code the first time they are asked for: the button click,
// the merge pop, the launch swoosh, the rising combo chimes and the calm background loop.
#include <vector>

#include "engine/audio/audio.h"

namespace content {

struct SoundBank {
  eng::AudioClipPtr click;   // a short soft tick
  eng::AudioClipPtr merge;   // a round "bloop" when two cubes merge
  eng::AudioClipPtr launch;  // a swoosh when a cube is thrown
  // Bright chimes for combo steps, rising in pitch; combo[i] is step i+1. Longer combos reuse
  // the last chime.
  std::vector<eng::AudioClipPtr> combo;
  eng::AudioClipPtr music;   // a seamless loop, meant for a looping source
};

// Made once, on the first call (any thread; later calls return the same bank).
const SoundBank& Sounds();

}  // namespace content
