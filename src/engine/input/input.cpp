// Pointer sampling: folds the queued events of one frame into down / held / up.
#include "engine/input/input.h"

namespace eng {

void Input::PostDown(glm::vec2 s) { queue_.push_back({0, s}); }
void Input::PostMove(glm::vec2 s) { queue_.push_back({1, s}); }
void Input::PostUp(glm::vec2 s) { queue_.push_back({2, s}); }

void Input::Sample() {
  down_ = false;
  up_ = false;
  bool wasHeld = physicallyDown_;
  for (const Event& e : queue_) {
    pos_ = e.pos;
    if (e.kind == 0 && !physicallyDown_) {
      physicallyDown_ = true;
      down_ = true;
    } else if (e.kind == 2 && physicallyDown_) {
      physicallyDown_ = false;
      up_ = true;
    }
  }
  queue_.clear();
  // A press and release inside one frame still reads as held in that frame.
  held_ = physicallyDown_ || down_ || (wasHeld && up_);
}

void Input::Reset() {
  queue_.clear();
  down_ = held_ = up_ = physicallyDown_ = false;
}

// GameInput() hands out the running app's pointer (engine/app/app_state.cpp).

}  // namespace eng
