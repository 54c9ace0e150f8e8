#pragma once
// The main-thread queue: callbacks posted from any thread, run on the main thread in posting
// order at the next frame (step 2 of the frame loop). A callback posted while the queue is
// being worked off runs after the current one, in the same pass. It is process-wide, because
// service threads post to it without knowing which app is running.
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace eng {

class MainThreadQueue {
 public:
  void Post(std::function<void()> fn);
  void RunAll();
  size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::function<void()>> items_;
};

MainThreadQueue& MainQueue();

}  // namespace eng
