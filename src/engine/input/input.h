#pragma once
// The pointer: mouse and touch as one finger. Events (from SDL, a script or a test) are queued
// and sampled once at the start of each frame into down / held / up of that frame.
// Screen points are pixels with the origin at the bottom-left corner of the window, y upwards.
#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace eng {

class Input {
 public:
  // Queue events; they take effect at the next Sample().
  void PostDown(glm::vec2 screen);
  void PostMove(glm::vec2 screen);
  void PostUp(glm::vec2 screen);

  // Frame step 1. A down and an up queued for the same frame both count in that frame.
  void Sample();

  bool GetMouseButtonDown() const { return down_; }  // went down this frame
  bool GetMouseButton() const { return held_; }      // held (also in the frame it went down, not in the one it went up)
  bool GetMouseButtonUp() const { return up_; }      // went up this frame
  glm::vec2 mousePosition() const { return pos_; }
  void Reset();

  // Typed text (keyboard or script), sampled with the pointer: the characters (UTF-8) typed
  // this frame, and how many times Backspace and Enter were pressed.
  void PostText(const std::string& utf8);
  void PostBackspace();
  void PostEnter();
  const std::string& typedText() const { return typed_; }
  int backspaces() const { return backspaces_; }
  bool enterPressed() const { return enter_; }

  // What is queued for the next Sample(): pointer events (0 down, 1 move, 2 up) and typed keys.
  // The game record reads it; a replay puts its recorded events in its place.
  struct Queued {
    std::vector<std::pair<int, glm::vec2>> pointer;
    std::string text;
    int backspaces = 0;
    bool enter = false;
  };
  Queued queued() const;
  void SetQueued(const Queued& q);

 private:
  struct Event { int kind; glm::vec2 pos; };
  std::vector<Event> queue_;
  glm::vec2 pos_{0.0f};
  bool down_ = false, held_ = false, up_ = false;
  bool physicallyDown_ = false;
  std::string typedQueue_, typed_;
  int backspaceQueue_ = 0, backspaces_ = 0;
  bool enterQueue_ = false, enter_ = false;
};

Input& GameInput();

}  // namespace eng
