#pragma once
// Fixture for the game screen's tests: a headless app with the screen layer, the scene "main"
// loaded, the debug log and the analytics events of the test captured.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "content/content.h"
#include "core/DorvGun.h"
#include "core/GameData.h"
#include "core/ScoreManager.h"
#include "engine/base/log.h"
#include "engine/gui/gui.h"
#include "engine/time/time.h"
#include "harness/ad_steps.h"
#include "harness/harness.h"
#include "harness/main_scene.h"
#include "sdk/admob/admob.h"
#include "sdk/admob/test_driver.h"
#include "sdk/analytics.h"
#include "sdk/vibrator.h"
#include "ui/ManagerUI.h"
#include "ui/PopupManager.h"

namespace uitest {

inline void EnsureScenes() { harness::RegisterGameScenes(); }

// The scene "main" with the screen layer, two frames in.
class ScreenTest : public harness::MainSceneTest {
 protected:
  void SetUp() override {
    BootMain({{}, true, [this] {
                sdk::analytics::ClearSentEvents();
                sdk::Vibrator::ResetCounters();
                eng::log::SetSink([this](eng::log::Level, std::string_view m) { log_.emplace_back(m); });
              }});
    h().Frames(2);
  }
  void TearDown() override {
    eng::log::SetSink(nullptr);
    MainSceneTest::TearDown();
  }

  harness::Harness& h() { return *app_; }
  ManagerUI* ui() { return ManagerUI::instance; }
  PopupManager* pm() { return ManagerUI::instance->popupManager; }
  eng::GameObject* popup(ScreenType t) { return pm()->CachedObj(t); }
  bool shown(ScreenType t) { return pm()->IsShown(t); }

  // Taps a named button of the screen or of an open popup, as a script does.
  void Click(const std::string& name) {
    eng::Button* b = eng::EventSystem::current().FindButton(name);
    ASSERT_NE(b, nullptr) << "no active button " << name;
    b->Click();
  }
  bool ButtonActive(const std::string& name) { return eng::EventSystem::current().FindButton(name) != nullptr; }

  // A touch of the board in the lower middle of the window (through the launcher: it starts
  // play and launches the waiting cube, if any).
  void TouchBoard() { h().Tap({270.0f, 300.0f}); }

  void AllowInterstitials() { harness::AllowInterstitials(h()); }
  std::string AdOnScreen() { return harness::AdOnScreen(); }
  std::string CloseInterstitial() { return harness::CloseInterstitial(h()); }

  int CountEvent(const std::string& name) {
    int n = 0;
    for (auto& e : sdk::analytics::SentEvents()) n += e.name == name;
    return n;
  }
  std::vector<std::string> EventNames() {
    std::vector<std::string> out;
    for (auto& e : sdk::analytics::SentEvents()) out.push_back(e.name);
    return out;
  }
  int CountLogged(const std::string& line) {
    int n = 0;
    for (auto& l : log_) n += l == line;
    return n;
  }
  bool Logged(const std::string& line) {
    for (auto& l : log_)
      if (l == line) return true;
    return false;
  }

  std::vector<std::string> log_;
};

}  // namespace uitest
