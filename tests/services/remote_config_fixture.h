#pragma once
// Fixture for remote configuration: launches of the scene "main" headless on one data folder,
// each with a fresh Firebase stand-in on a manual clock (a launch is a new process, so the
// service's memory starts empty; the fetch history, token and store stay in the folder).
#include <filesystem>
#include <fstream>
#include <mutex>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "ads/AdsManager.h"
#include "content/content.h"
#include "core/DorvGun.h"
#include "core/GameData.h"
#include "engine/base/log.h"
#include "engine/gui/gui.h"
#include "engine/store/store.h"
#include "harness/harness.h"
#include "sdk/analytics.h"
#include "sdk/firebase/driver.h"
#include "services/MyFireBaseRemoteConfig.h"
#include "ui/ManagerUI.h"

namespace rctest {

constexpr float kLatency = 0.3f;

class RemoteConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static bool scenes = false;
    if (!scenes) content::RegisterScenes();
    scenes = true;
    MyFireBaseRemoteConfig::RegisterSettings();
    dir_ = harness::MakeTempDir("rconfig");
    eng::log::SetSink([this](eng::log::Level, std::string_view m) {
      std::lock_guard<std::mutex> lock(logMutex_);
      log_.emplace_back(m);
    });
  }
  void TearDown() override {
    Quit();
    eng::log::SetSink(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Starts the game on the test's folder: the scene is built and the dependency check asked;
  // nothing is answered yet.
  void Start(std::vector<std::string> args = {},
             sdk::firebase::DependencyStatus status = sdk::firebase::DependencyStatus::Available) {
    Quit();
    harness::Harness::Options o;
    o.dataDir = dir_;
    o.keepData = true;
    o.args = std::move(args);
    h_ = std::make_unique<harness::Harness>(o);
    eng::InstallScreenLayer(h_->app());
    sdk::firebase::StandInOptions so;
    so.installDir = dir_;
    so.service.latency = kLatency;
    so.dependencyStatus = status;
    fb_ = std::make_unique<sdk::firebase::FirebaseDriver>(so);
    sdk::analytics::ClearSentEvents();
    h_->LoadScene("main");
    h_->Frame();
  }
  // The dependency check answers, the fetch runs, and the apply step with its store writes.
  void Settle() {
    fb_->Advance(kLatency);  // dependency check
    h_->Frame();             // fetch asked, start-up events
    fb_->Advance(kLatency);  // fetch and activation, on the service thread
    h_->Frame();             // apply step, then the store writes
  }
  void Launch(std::vector<std::string> args = {}) {
    Start(std::move(args));
    Settle();
  }
  void LaunchWithFailedFetch(std::vector<std::string> args = {}) {
    Start(std::move(args));
    fb_->FailNextFetch();
    Settle();
  }
  void Quit() {
    h_.reset();   // the component lets go of its connection
    fb_.reset();
  }

  void WriteValues(const std::string& json) {
    std::ofstream(dir_ + "/remote_config.json", std::ios::trunc) << json;
  }

  harness::Harness& h() { return *h_; }
  sdk::firebase::FirebaseDriver& fb() { return *fb_; }
  MyFireBaseRemoteConfig* rc() { return h_->FindComponent<MyFireBaseRemoteConfig>(true); }

  // The targets. The ad manager's fields are read in this one place.
  int32_t adsGap() { return Singleton<AdsManager>::instance()->distanceTimeShowInter(); }
  int32_t adsVideoGap() { return Singleton<AdsManager>::instance()->distanceTimeBetweenShowVideoToInter(); }
  int32_t adsLevelStart() { return Singleton<AdsManager>::instance()->levelStartInter(); }
  int32_t popupStep() { return ManagerUI::instance->timeStepShowCubeCreatedPopup; }
  int32_t maxCube() { return DorvGun::instance->maxCubeValue; }

  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> lock(logMutex_);
    return log_;
  }
  int Count(const std::string& line) {
    int n = 0;
    for (auto& l : Log()) n += l == line;
    return n;
  }
  bool Logged(const std::string& line) { return Count(line) > 0; }
  void ClearLog() {
    std::lock_guard<std::mutex> lock(logMutex_);
    log_.clear();
  }
  std::vector<sdk::analytics::Event> Events(const std::string& name) {
    std::vector<sdk::analytics::Event> out;
    for (auto& e : sdk::analytics::SentEvents())
      if (e.name == name) out.push_back(e);
    return out;
  }

  std::string dir_;

 private:
  std::unique_ptr<harness::Harness> h_;
  std::unique_ptr<sdk::firebase::FirebaseDriver> fb_;
  std::mutex logMutex_;
  std::vector<std::string> log_;
};

}  // namespace rctest
