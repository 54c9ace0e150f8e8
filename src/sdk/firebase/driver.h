#pragma once
// Test driver for the Firebase stand-in: puts a stand-in on a manual clock in place of the one
// Connect() would make, and steps it. Nothing is answered until the test moves the clock:
//
//   sdk::firebase::FirebaseDriver fb({.installDir = h.dataDir()});
//   h.LoadScene("main");           // the remote-config component connects to fb
//   fb.Advance(0.3f);              // the dependency check answers (on the service thread)
//   h.Frame();                     // ... and the game takes the answer on the main thread
//
// The service's calendar starts at kStartMillis and moves with the manual clock, so an
// Advance(3600) is an hour of the throttling window.
#include <cstdint>
#include <memory>
#include <string>

#include "sdk/firebase/standin.h"

namespace sdk::firebase {

class FirebaseDriver {
 public:
  static constexpr int64_t kStartMillis = 1714564800000;  // 2024-05-01 12:00:00 UTC

  explicit FirebaseDriver(StandInOptions options);
  ~FirebaseDriver();  // removes the connection; a component still holding it keeps it alive

  void Advance(float seconds) { standIn_->thread().Advance(seconds); }
  void RunDue() { standIn_->thread().RunDue(); }
  int64_t NowMillis() const;

  void SetDependencyStatus(DependencyStatus s) { standIn_->SetDependencyStatus(s); }
  void FailNextFetch(TaskStatus how = TaskStatus::Faulted) { standIn_->FailNextFetch(how); }
  void SendMessage(const std::string& from) { standIn_->SendMessage(from); }

  StandIn& standIn() { return *standIn_; }

 private:
  std::shared_ptr<StandIn> standIn_;
  double startSeconds_ = 0.0;
};

}  // namespace sdk::firebase
