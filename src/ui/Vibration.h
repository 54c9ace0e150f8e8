#pragma once
// The one haptic cue: a short pulse at every merge, only while the vibration setting is on.
class Vibration {
 public:
  static constexpr int PULSE_MS = 40;
  static void VibratePeek();  // 40 ms when GameData::vibrateOn()
};
