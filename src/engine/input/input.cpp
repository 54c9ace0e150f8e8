// Pointer sampling: folds the queued events of one frame into down / held / up.
#include "engine/input/input.h"

namespace eng {

void Input::PostDown(glm::vec2 s) { queue_.push_back({0, s}); }
void Input::PostMove(glm::vec2 s) { queue_.push_back({1, s}); }
void Input::PostUp(glm::vec2 s) { queue_.push_back({2, s}); }

void Input::Sample() {
  down_ = false;
  up_ = false;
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
  // Held while down, and in the frame it went down (also when it went up again in that same
  // frame); not in the frame it went up after being held, so a drag does not jump to the point
  // of release just before the launch.
  held_ = physicallyDown_ || down_;
  typed_ = std::move(typedQueue_);
  typedQueue_.clear();
  backspaces_ = backspaceQueue_;
  backspaceQueue_ = 0;
  enter_ = enterQueue_;
  enterQueue_ = false;
}

void Input::PostText(const std::string& utf8) { typedQueue_ += utf8; }
void Input::PostBackspace() { ++backspaceQueue_; }
void Input::PostEnter() { enterQueue_ = true; }

Input::Queued Input::queued() const {
  Queued q;
  for (const Event& e : queue_) q.pointer.emplace_back(e.kind, e.pos);
  q.text = typedQueue_;
  q.backspaces = backspaceQueue_;
  q.enter = enterQueue_;
  return q;
}

void Input::SetQueued(const Queued& q) {
  queue_.clear();
  for (const auto& [kind, pos] : q.pointer) queue_.push_back({kind, pos});
  typedQueue_ = q.text;
  backspaceQueue_ = q.backspaces;
  enterQueue_ = q.enter;
}

void Input::Reset() {
  queue_.clear();
  typedQueue_.clear();
  typed_.clear();
  backspaceQueue_ = backspaces_ = 0;
  enterQueue_ = enter_ = false;
  down_ = held_ = up_ = physicallyDown_ = false;
}

// GameInput() hands out the running app's pointer (engine/app/app_state.cpp).

}  // namespace eng
