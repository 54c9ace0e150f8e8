#pragma once
// The game's pictures, drawn in code with cairo the first time each is asked for and cached for
// the life of the process: icons, medals, the avatar, the combo digits and title, the logo and
// the white shapes the screens tint (panel, circle, button, loading ring).
#include "engine/gui/sprite.h"

namespace content {

enum class Art {
  Bomb, Heart, Gear, Pause,
  MusicOn, MusicOff, SoundOn, SoundOff, VibrateOn, VibrateOff,
  MedalGold, MedalSilver, MedalBronze, Avatar,
  Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
  ComboTitle, Logo, LoadingRing, RoundedPanel, Circle, Button, Video,
  Count
};
static_assert(int(Art::Digit9) == int(Art::Digit0) + 9);

// Sizes (pixels): icons, medals, avatar, ring, panel and circle 256x256; digits 224x256, all
// on a shared baseline; the combo title 512x176; the logo 512x512; the button 512x192, with
// a darker lip along its bottom 16 px. The white shapes are meant to be tinted.
//
// The cached sprite for `a`; the same pointer on every call. Safe from any thread.
// Art::Count is not a picture: it logs an error and returns nullptr.
eng::SpritePtr GetArt(Art a);

// The picture of one decimal digit (0..9; other values are clamped).
eng::SpritePtr DigitArt(int digit);

// A short stable name such as "bomb" or "digit7" (also the sprite's name).
const char* ArtName(Art a);

}  // namespace content
