// The Firebase stand-in's test driver.
#include "sdk/firebase/driver.h"

#include <cmath>

namespace sdk::firebase {

// Puts a StandIn on a manual clock and installs it for Connect() until destruction. The clock's
// reading at construction counts as kStartMillis, so service time is that plus the elapsed seconds
// rounded to milliseconds: Advance(0.3f) adds 300.
FirebaseDriver::FirebaseDriver(StandInOptions options) : standIn_(std::make_shared<StandIn>(std::move(options))) {
  standIn_->thread().UseManualClock();
  startSeconds_ = standIn_->thread().Now();
  StandIn* s = standIn_.get();
  double start = startSeconds_;
  standIn_->SetWallClock([s, start] { return kStartMillis + int64_t(std::llround((s->thread().Now() - start) * 1000.0)); });
  InstallConnection(standIn_);
}

FirebaseDriver::~FirebaseDriver() { InstallConnection(nullptr); }

int64_t FirebaseDriver::NowMillis() const {
  return kStartMillis + int64_t(std::llround((standIn_->thread().Now() - startSeconds_) * 1000.0));
}

}  // namespace sdk::firebase
