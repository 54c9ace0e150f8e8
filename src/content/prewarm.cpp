// Start-up warm-up: the procedural pictures and sounds are made on a few worker threads while
// the main thread opens the window, so the first frame does not wait for them.
#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "content/art.h"
#include "content/content.h"
#include "content/sounds.h"

namespace content {

std::function<void()> PrewarmAssets() {
  const int pictures = int(Art::Count);
  const int workers = std::clamp(int(std::thread::hardware_concurrency()) - 1, 1, 2);
  auto threads = std::make_shared<std::vector<std::thread>>();
  threads->emplace_back([] { Sounds(); });
  for (int w = 0; w < workers; ++w) {
    threads->emplace_back([w, workers, pictures] {
      for (int i = w; i < pictures; i += workers) GetArt(Art(i));
    });
  }
  return [threads] {
    for (auto& t : *threads)
      if (t.joinable()) t.join();
    threads->clear();
  };
}

}  // namespace content
