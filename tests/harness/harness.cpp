// Test harness implementation.
#include "harness.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include <unistd.h>

#include "engine/base/log.h"
#include "engine/gui/gui.h"
#include "engine/time/time.h"

namespace harness {

// Runs an app in a data folder of its own and moves it on only when a test asks. The timed steps
// and Tap all go through Frame, which advances the app by the fixed frame time, while Press, Drag
// and Release only post an event and leave the stepping to the caller.
std::string MakeTempDir(const std::string& hint) {
  namespace fs = std::filesystem;
  static std::atomic<int> counter{0};
  const char* base = std::getenv("DORV_TEST_TMP");
  fs::path root = base && *base ? fs::path(base) : fs::temp_directory_path() / "dorv-tests";
  // The process id keeps parallel test processes apart and the counter keeps harnesses within one
  // process apart; a leftover folder with the same name is emptied below.
  fs::path dir = root / (hint + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir, ec);
  return dir.string();
}

Harness::Harness() : Harness(Options{}) {}

Harness::Harness(Options o) : opts_(std::move(o)) {
  dataDir_ = opts_.dataDir;
  if (dataDir_.empty()) {
    dataDir_ = MakeTempDir("harness");
    // Only a folder made here is ever owned, so one passed in dataDir outlives the harness and a
    // second one can boot from it.
    ownsDir_ = !opts_.keepData;
  }
  std::vector<std::string> args{"dorv-test", "--headless", "--data-dir", dataDir_, "--seed",
                                std::to_string(opts_.seed)};
  for (auto& a : opts_.args) args.push_back(a);
  std::vector<char*> argv;
  // These pointers reach into the strings of args, so nothing may be added to args after this
  // loop.
  for (auto& a : args) argv.push_back(a.data());
  eng::Settings s = eng::ParseSettings(int(argv.size()), argv.data());
  s.fixedFrameTime = opts_.frameTime;
  eng::log::SetQuiet(true);
  app_ = std::make_unique<eng::App>(std::move(s));
}

Harness::~Harness() {
  // The app goes first, while its folder still exists and the log is still quiet.
  app_.reset();
  eng::log::SetQuiet(false);
  if (ownsDir_) {
    std::error_code ec;
    std::filesystem::remove_all(dataDir_, ec);
  }
}

void Harness::LoadScene(const std::string& name) { app_->scene.LoadSceneNow(name); }

void Harness::Frame() { app_->Frame(opts_.frameTime); }

void Harness::Frames(int n) {
  for (int i = 0; i < n; ++i) Frame();
}

void Harness::Seconds(float s) {
  float end = eng::GameClock().time + s;
  // pausedFrames adds up over the whole call and a resume does not reset it; 600 frames are 10 s
  // at 1/60 s each.
  int guard = 0, pausedFrames = 0;
  // The small tolerance keeps float rounding from costing an extra frame when the sum lands just
  // short of the end.
  while (eng::GameClock().time + 1e-5f < end && guard++ < 10000000) {
    if (eng::GameClock().timeScale <= 0.0f) {
      ADD_FAILURE() << "Seconds() with time scale 0 would never end";
      return;
    }
    // A resume already on its way (an ad closed this frame) arrives within a few frames; an app
    // that stays paused (a full-screen ad up) would never get there.
    if (eng::GameClock().paused && ++pausedFrames > 600) {
      ADD_FAILURE() << "Seconds() while the app stays paused (a full-screen ad is up?) would never end";
      return;
    }
    Frame();
  }
}

void Harness::UnscaledSeconds(float s) {
  float end = eng::GameClock().unscaledTime + s;
  while (eng::GameClock().unscaledTime + 1e-5f < end) Frame();
}

void Harness::Press(glm::vec2 p) { eng::GameInput().PostDown(p); }
void Harness::Drag(glm::vec2 p) { eng::GameInput().PostMove(p); }
void Harness::Release(glm::vec2 p) { eng::GameInput().PostUp(p); }
void Harness::Tap(glm::vec2 p) {
  Press(p);
  Frame();
  Release(p);
  Frame();
}

bool Harness::TapButton(const std::string& name) {
  eng::LayoutAll();
  eng::Button* b = eng::EventSystem::current().FindButton(name);
  if (!b) return false;
  glm::vec2 at(b->transform().position());
  if (auto* rt = b->gameObject()->GetComponent<eng::RectTransform>()) {
    glm::vec2 c[4];
    rt->GetWorldCorners(c);
    // Opposite corners average to the middle wherever the pivot is: (100, 40) and (300, 100) give
    // (200, 70).
    at = (c[0] + c[2]) * 0.5f;
  }
  Tap(at);
  // True means the tap was posted, not that the button received it.
  return true;
}

}  // namespace harness
