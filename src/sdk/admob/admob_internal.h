#pragma once
// Inside the ad network stand-in: the ad objects' shared state, the network (its thread,
// settings, dice and the list of live ad objects) and the views. Not for the game.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/admob/admob.h"
#include "sdk/service.h"

namespace sdk::admob::detail {

// One ad object's state. Its mutex guards every field; listeners are always called with it
// released.
struct AdObject {
  AdKind kind = AdKind::Banner;
  std::string unitId;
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

class Network {
 public:
  static Network& Get();

  ServiceThread& thread();
  NetworkSettings settings();
  void SetSettings(const NetworkSettings& s);
  FailureDice& dice() { return *dice_; }

  // Reads ads.json and the command line of the running app, switches a headless app to the
  // frame-driven clock, and builds the views. Once per app.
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

  bool driven = false;      // a test driver moves the clock (the frame hook stands still)
  int initializeCalls = 0;  // guarded by mutex_
  RequestConfiguration requestConfig;
  std::vector<std::pair<AdKind, std::string>> requests;  // every LoadAd, for the test driver
  std::mutex mutex_;

 private:
  Network();
  std::unique_ptr<ServiceThread> thread_;
  int threadPid_ = 0;  // the process that made thread_: a forked child has none of its thread
  std::unique_ptr<FailureDice> dice_;
  NetworkSettings settings_;
  std::vector<std::weak_ptr<AdObject>> live_;
  uint64_t nextId_ = 1;
};

// The views, main thread only (views.cpp).
namespace views {
void EnsureRoot();                                      // the overlay canvas, once per app
void Refresh();                                         // rebuild what shows from the ad states
void OpenFullScreen(const std::shared_ptr<AdObject>& obj);
void CloseFullScreen(const std::shared_ptr<AdObject>& obj);
std::shared_ptr<AdObject> FullScreen();  // the full-screen ad up now, or none
std::shared_ptr<AdObject> Banner();      // the banner drawn now, or none
uint64_t generation();                   // bumped when the views go with their app
}  // namespace views

}  // namespace sdk::admob::detail
