#pragma once
// Test harness: boots an app headless with a manual clock (fixed frame time) and a fixed seed in
// a temporary data folder, loads a scene, steps frames or seconds, posts pointer events at
// screen points and finds objects and components.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/app/app.h"
#include "engine/input/input.h"
#include "engine/scene/scene.h"

namespace harness {

// A fresh data folder under the test temp dir (removed when the Harness goes away unless
// keepData is set).
std::string MakeTempDir(const std::string& hint);

class Harness {
 public:
  struct Options {
    uint64_t seed = 1;
    std::string dataDir;  // empty: a new temp folder
    bool keepData = false;
    float frameTime = 1.0f / 60.0f;
    std::vector<std::string> args;  // extra command-line settings
  };
  Harness();
  explicit Harness(Options o);
  ~Harness();

  eng::App& app() { return *app_; }
  eng::Scene& scene() { return app_->scene; }
  const std::string& dataDir() const { return dataDir_; }

  void LoadScene(const std::string& name);  // loads now
  void Frame();                              // one frame of the fixed frame time
  void Frames(int n);
  void Seconds(float gameSeconds);           // frames until that much game time has passed
  void UnscaledSeconds(float seconds);

  // Pointer at screen points (pixels, origin bottom-left). Each call posts an event; the next
  // Frame samples it.
  void Press(glm::vec2 p);
  void Drag(glm::vec2 p);
  void Release(glm::vec2 p);
  // Press, one frame, release, one frame.
  void Tap(glm::vec2 p);
  // A finger's tap at the middle of the active button with that object name, where it is on
  // screen (what lies over it takes the tap); false when no such button is active.
  bool TapButton(const std::string& name);

  eng::GameObject* Find(const std::string& name) { return scene().Find(name); }
  template <class T>
  T* FindComponent(bool includeInactive = false) {
    return scene().FindObjectOfType<T>(includeInactive);
  }
  template <class T>
  std::vector<T*> FindComponents(bool includeInactive = false) {
    return scene().FindObjectsOfType<T>(includeInactive);
  }

 private:
  Options opts_;
  std::string dataDir_;
  bool ownsDir_ = false;
  std::unique_ptr<eng::App> app_;
};

}  // namespace harness
