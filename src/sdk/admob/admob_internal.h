#pragma once
// Inside the ad network stand-in: the ad objects' shared state, the network of one run of the
// app (its thread, settings, dice, the list of live ad objects and the views) and the views.
// Not for the game.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/gui/gui.h"
#include "sdk/admob/admob.h"
#include "sdk/service.h"

namespace sdk::admob::detail {

class Network;

// One ad object's state. Its mutex guards every field; listeners are always called with it
// released.
struct AdObject {
  AdKind kind = AdKind::Banner;
  std::string unitId;
  // The run's network the object was made in; empty (or ended) makes every call a no-op, so an
  // ad object kept past its run never reaches the next one.
  std::weak_ptr<Network> net;
  mutable std::mutex mutex;
  AdState state = AdState::Idle;
  AdEvents events;
  uint64_t loadJob = 0;     // the pending answer of the current load (0: none)
  uint64_t loadSerial = 0;  // bumped by every LoadAd and Destroy: an older answer is dropped
  uint64_t rewardJob = 0;   // rewarded: the pending end of the video
  bool rewarded = false;    // rewarded: the reward of this show was earned
  bool hidden = false;      // banner: Hide was called
  double shownAt = 0.0;     // library clock at Show
  uint64_t id = 0;          // for the views and the test driver
};

// What the views of one run hold (main thread only).
struct Views {
  eng::ObjRef root;
  // The ad objects on screen are held here: a view lives until the ad is destroyed, also when
  // the game dropped its object without destroying it.
  eng::ObjRef bannerView;
  std::shared_ptr<AdObject> banner;
  eng::ObjRef fullView;
  std::shared_ptr<AdObject> full;
  eng::Ref<eng::Text> countdown;   // interstitial: seconds to the close button; rewarded: to the reward
  eng::Ref<eng::Image> countdownRing;
  eng::Ref<eng::Image> progress;   // rewarded: the video's progress bar
  eng::Ref<eng::Text> status;      // rewarded: "Reward in 3 s" / "Reward earned"
  eng::Ref<eng::Image> statusChip; // rewarded: the pill behind the status line
  eng::ObjRef closeButton;
  eng::ObjRef skipButton;
};

// The ad network of one run of the app, owned by the run (sdk::RunServices): it ends with the
// run the one way every stand-in does (its thread stops, the answers it queued are dropped).
class Network : public RunServices::Stoppable, public std::enable_shared_from_this<Network> {
 public:
  Network();
  ~Network() override;
  // The running app's network, made on first use; nullptr when no app runs. Main thread.
  static std::shared_ptr<Network> Current();

  void Stop() override;
  ServiceThread& thread();
  NetworkSettings settings();
  void SetSettings(const NetworkSettings& s);
  FailureDice& dice() { return *dice_; }

  // Reads ads.json and the command line of the running app, switches a headless app to the
  // frame-driven clock, and builds the views. Once per run.
  void EnsureStarted();

  // An answer to a main-thread call (opening, closing, a failed show): on the library's
  // thread at once; on a manual clock it has run when this returns. Listeners it calls must
  // not wait for a lock the caller holds.
  void Answer(std::function<void()> job);

  void Register(const std::shared_ptr<AdObject>& obj);
  std::vector<std::shared_ptr<AdObject>> Live();  // oldest first

  // Load bookkeeping: schedule the answer of the current load; resolve it now (the driver).
  void ScheduleLoad(const std::shared_ptr<AdObject>& obj);
  void Resolve(const std::shared_ptr<AdObject>& obj, uint64_t serial, bool fill);

  // Full-screen ads.
  void Show(const std::shared_ptr<AdObject>& obj);
  void Close(const std::shared_ptr<AdObject>& obj);  // the player closed it
  void EarnReward(const std::shared_ptr<AdObject>& obj);

  // Banner tap (the views).
  void BannerTapped(const std::shared_ptr<AdObject>& obj);

  // Pause and resume of the app, posted after the notifications that go with them, and dropped
  // when the views they were meant for are gone.
  void PostAppPause(bool pause);
  void PostRefresh();

  int initializeCalls = 0;  // guarded by mutex_
  RequestConfiguration requestConfig;
  std::vector<std::pair<AdKind, std::string>> requests;  // every LoadAd, for the test driver
  std::mutex mutex_;

  Views views;                  // main thread only (views.cpp)
  uint64_t viewsGeneration = 1;  // bumped when the views go with their app

 private:
  std::unique_ptr<ServiceThread> thread_;
  int threadPid_ = 0;  // the process that made thread_: a forked child has none of its thread
  bool stopped_ = false;
  bool started_ = false;
  std::unique_ptr<FailureDice> dice_;
  NetworkSettings settings_;
  std::vector<std::weak_ptr<AdObject>> live_;
  uint64_t nextId_ = 1;
};

// Test drivers (test_driver.cpp): while one exists, every run's network uses a manual clock;
// while a Manual one exists the frame loop does not move it.
bool DriverActive();
bool Driven();

// The views, main thread only (views.cpp).
namespace views {
void EnsureRoot(Network& n);  // the overlay canvas, once per run
void Refresh(Network& n);     // rebuild what shows from the ad states
void OpenFullScreen(Network& n, const std::shared_ptr<AdObject>& obj);
void CloseFullScreen(Network& n, const std::shared_ptr<AdObject>& obj);
std::shared_ptr<AdObject> FullScreen(Network& n);  // the full-screen ad up now, or none
std::shared_ptr<AdObject> Banner(Network& n);      // the banner drawn now, or none
}  // namespace views

}  // namespace sdk::admob::detail
