#pragma once
// Test driver of the ad network stand-in: while one exists, the library's clock is manual and
// stands still unless the driver moves it, and every step can be taken by hand — complete this
// load, fail that one, earn the reward now, close the ad. Notifications still arrive on the
// library's own thread; each call returns once they have run there (their posts to the
// main-thread queue wait for the next frame or eng::MainQueue().RunAll()). One at a time.
#include <string>
#include <vector>

#include "sdk/admob/admob.h"

namespace sdk::admob {

class TestDriver {
 public:
  // Manual: the clock stands still unless the driver moves it. Frames: a headless run's frame
  // loop keeps moving it (for end-to-end tests that step frames and take single steps).
  enum class Clock { Manual, Frames };
  explicit TestDriver(Clock clock = Clock::Manual);
  ~TestDriver();  // the frame loop moves the clock again (headless runs)

  // Settings for the loads and shows that follow (the seed restarts the dice).
  void SetSettings(const NetworkSettings& s);

  // Moves the library's clock on and runs what is due.
  void Advance(float seconds);

  // The ad objects the library knows, oldest first, optionally of one kind.
  struct AdInfo {
    AdKind kind;
    std::string unitId;
    AdState state;
    bool hidden;
    bool rewarded;
  };
  std::vector<AdInfo> Ads() const;
  // How many LoadAd requests were made (of one kind), and their unit ids in order.
  int LoadRequests(AdKind kind) const;
  std::vector<std::string> RequestedUnits(AdKind kind) const;

  // Answers the newest pending load of `kind` now (false when none is pending).
  bool CompleteLoad(AdKind kind);
  bool FailLoad(AdKind kind);
  // Answers every pending load of `kind` (0: every kind). Returns how many.
  int CompleteAllLoads();

  // The full-screen ad up now: earn its reward now (rewarded), close it as the player does.
  bool EarnReward();
  bool Close();
  // Taps the banner.
  bool TapBanner();

  // "none", "interstitial" or "rewarded".
  std::string OnScreen() const;

 private:
  bool wasDriven_ = false;
};

}  // namespace sdk::admob
