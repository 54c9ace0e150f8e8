#pragma once
// A machine with the real embedded services (SQLite in its folder, stepped on their manual
// clock) on which profiles launch the game's screen one after another: the fixture of the tests
// that play the online flow end to end.
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/gui/gui.h"
#include "harness/harness.h"
#include "sdk/backend/client_transport.h"
#include "sdk/backend/embedded.h"
#include "social/LeaderboardMenu.h"
#include "ui/ManagerUI.h"
#include "ui/PopupManager.h"

namespace socialtest {

class OnlineMachine : public ::testing::Test {
 public:  // a test's table of cases may reach into the fixture
  void TearDown() override {
    Stop();
    std::filesystem::remove_all(machine_);
  }
  // Launches the game as `profile` on the machine (the services' folder is the machine's).
  void Start(const std::string& profile) {
    driver_ = std::make_unique<sdk::backend::EmbeddedDriver>(machine_);
    sdk::backend::SetTransport(driver_->transport());
    harness::Harness::Options o;
    o.dataDir = machine_;
    o.keepData = true;
    o.args = {"--profile", profile};
    h_ = std::make_unique<harness::Harness>(o);
    eng::InstallScreenLayer(h_->app());
    h_->LoadScene("main");
    Pump(0.7f);
  }
  void Stop() {
    h_.reset();
    sdk::backend::SetTransport(nullptr);
    driver_.reset();
    slow_.reset();
  }
  // Frames of game time, letting the services answer what is due before each one.
  void Pump(float seconds) {
    for (int i = 0; i < int(seconds * 60.0f) + 1; ++i) {
      driver_->RunDue();
      if (slow_) slow_->RunDue();
      h_->Frame();
    }
  }
  PopupManager* pm() { return ManagerUI::instance->popupManager; }
  LeaderboardMenu* menu() {
    eng::GameObject* o = pm()->CachedObj(ScreenType::leaderboard);
    return o ? o->GetComponent<LeaderboardMenu>() : nullptr;
  }
  void Click(const std::string& name) {
    eng::Button* b = eng::EventSystem::current().FindButton(name);
    ASSERT_NE(b, nullptr) << "no active button " << name;
    b->Click();
  }

  std::string machine_;
  std::unique_ptr<sdk::backend::EmbeddedDriver> driver_;
  std::unique_ptr<sdk::backend::EmbeddedDriver> slow_;  // a second driver (the same services, slow), when a test sets one
  std::unique_ptr<harness::Harness> h_;
};

}  // namespace socialtest
