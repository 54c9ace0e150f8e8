#pragma once
// The phone vibrator's desktop stand-in: a pulse rumbles the first game controller when SDL's
// controller subsystem is running, and is otherwise silent. Every pulse is counted by the run of
// the app it happens in, so tests and the state dump can see the haptics that run asked for.
// Safe to call from any thread.
namespace sdk {

class Vibrator {
 public:
  // A pulse of `milliseconds` (negative counts as 0; a 0 ms pulse is counted but not felt).
  static void Vibrate(int milliseconds);
  static int pulses();   // pulses in this run of the app, or since the last ResetCounters
  static int lastMs();   // length of the last pulse (0 before the first)
  static void ResetCounters();
  // Starts SDL's game-controller subsystem so pulses can reach a controller (windowed runs call
  // it once; headless runs leave it off). False, with a log line, when it cannot start.
  static bool StartControllers();
};

}  // namespace sdk
