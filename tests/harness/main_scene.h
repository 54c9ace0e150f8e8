#pragma once
// The fixture that boots the game's scene "main" headless, for the gameplay tests (tests/core)
// and the screen tests (tests/ui): the game's scenes are registered once per process, a fresh
// harness app is made (its state shares nothing with the last test's), optionally with the
// screen layer routing the pointer to widgets, and "main" is loaded.
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace harness {

// Registers the game's scenes ("main") once per process.
void RegisterGameScenes();

class MainSceneTest : public ::testing::Test {
 protected:
  struct Boot {
    Harness::Options options = {};
    bool screenLayer = false;            // the event system takes the pointer first
    std::function<void()> beforeLoad = nullptr;  // runs after the app is made, before "main" loads
  };
  // Makes a new app (the one booted before goes first) and loads "main" into it.
  void BootMain(Boot boot);
  void TearDown() override { app_.reset(); }

  std::unique_ptr<Harness> app_;
};

}  // namespace harness
