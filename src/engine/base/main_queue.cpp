// The main-thread queue.
#include "engine/base/main_queue.h"

namespace eng {

void MainThreadQueue::Post(std::function<void()> fn) {
  std::lock_guard<std::mutex> lock(mutex_);
  items_.push_back(std::move(fn));
}

void MainThreadQueue::RunAll() {
  // Take items one at a time so that a callback posted meanwhile runs in this pass, after the
  // current one.
  size_t i = 0;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (i >= items_.size()) {
        items_.clear();
        return;
      }
      fn = std::move(items_[i]);
      ++i;
    }
    if (fn) fn();
  }
}

size_t MainThreadQueue::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return items_.size();
}

MainThreadQueue& MainQueue() {
  static MainThreadQueue q;
  return q;
}

}  // namespace eng
