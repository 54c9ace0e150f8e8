#pragma once
// The ad manager's smallest working body, until the advertising stand-in is wired in: an
// interstitial request only writes a log line (no ad is shown), and a rewarded-video request
// writes a log line and keeps its steps, so that tests can deliver the reward. A scene
// component reached through Singleton<AdsManager>::instance().
#include <cstdint>
#include <functional>
#include <string>

#include "common/Singleton.h"

class AdsManager : public Singleton<AdsManager> {
 public:
  ~AdsManager() override;

  // Fire and forget; the ad manager alone decides whether an interstitial shows.
  void ShowInter(std::string screenPosition);
  // Offers a rewarded video. `open` runs when the video opens, `rewarded` once when the player
  // earned the reward (both on the main thread); either may be empty. For now nothing is shown
  // and neither step runs unless a test delivers the reward.
  void ShowVideo(std::function<void()> open, std::function<void()> close, std::function<void()> rewarded);

  // Test hook: posts the last requested video's open and reward steps to the main-thread queue
  // (they run at the next frame, as a real ad network's would). False when there is none.
  static bool DebugCompleteRewardForTests();
  // Test hook: whether a rewarded video was requested and not yet completed.
  static bool DebugHasPendingVideoForTests();

  // Pacing values (remote configuration sets them): the gap after an interstitial, the gap after
  // a rewarded video, and the first-show threshold, in seconds.
  void SetInterTimeStep(int32_t seconds) { interTimeStep = seconds; }
  void SetInterVideoTimeStep(int32_t seconds) { interVideoTimeStep = seconds; }
  void SetLevelStartInter(int32_t seconds) { levelStartInter = seconds; }
  int32_t interTimeStep = 45, interVideoTimeStep = 45, levelStartInter = 60;

  int interRequests = 0;  // ShowInter calls (read by tests and the state dump)
  std::string lastInterPosition;

 private:
  std::function<void()> pendingOpen_;
  std::function<void()> pendingReward_;
  static inline AdsManager* current_ = nullptr;  // the one holding the pending video
};
