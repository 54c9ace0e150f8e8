#pragma once
// Scripted runs: a text file of timed pointer and app events, fed into the frame loop.
//
//   # comment
//   at 0.5 press 270 300      pointer down at a screen point (pixels, origin bottom-left)
//   at 0.6 drag 330 300       pointer moves (held)
//   at 0.7 release 330 300    pointer up
//   at 1.0 tap 270 300        down and up within one frame
//   at 2.0 button btnSetting  taps the middle of the active button with that object name, as a
//                             player would: whatever covers it there takes the tap
//   at 2.5 type Ann Lee       types the rest of the line (a text field takes it)
//   at 2.6 key enter          presses Enter or Backspace (enter | backspace)
//   at 3.0 pause | resume | quit
//   at 4.0 kill               ends the process at once, like a killed app (nothing is saved;
//                             the app's kill hooks run first: the --dump-state file is written)
//   at 4.5 screenshot F.png   writes the window, as drawn in this frame, to a PNG
//
// Times are seconds since start in unscaled time (they run on while the game's time scale is
// 0, so a popup that stops the game's time can be captured). Events at the same time run in
// file order. Bad lines are reported and skipped.
#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace eng {

class App;

struct ScriptEvent {
  enum Kind { Press, Drag, Release, Tap, Button, Pause, Resume, Quit, Kill, Type, Key, Screenshot };
  float at = 0.0f;
  Kind kind = Press;
  glm::vec2 point{0.0f};
  std::string name;  // the button's object name, or the screenshot's file
};

// Parses a script; errors (with line numbers) go to `errors`.
std::vector<ScriptEvent> ParseScript(const std::string& text, std::vector<std::string>& errors);

// Loads the file and hooks the events into the app's loop. False when the file can't be read.
bool InstallScript(App& app, const std::string& path);
void InstallScriptEvents(App& app, std::vector<ScriptEvent> events);

}  // namespace eng
