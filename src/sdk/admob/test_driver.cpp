// Test driver of the ad network stand-in.
#include "sdk/admob/test_driver.h"

#include "sdk/admob/admob_internal.h"

namespace sdk::admob {

using detail::AdObject;
using detail::Network;

namespace {
// Live() lists the oldest first, so the last match wins. `serial` is read under the same lock as
// the state, so it belongs to the load found pending; it stays untouched when none is.
std::shared_ptr<AdObject> NewestPending(AdKind kind, uint64_t& serial) {
  std::shared_ptr<AdObject> found;
  for (auto& o : Network::Get().Live()) {
    std::lock_guard<std::mutex> lock(o->mutex);
    if (o->kind == kind && o->state == AdState::Loading) {
      found = o;
      serial = o->loadSerial;
    }
  }
  return found;
}

// Replaces the scheduled answer with an immediate one. The serial goes along so that Resolve can
// drop the answer if another LoadAd or Destroy comes first.
bool Answer(AdKind kind, bool fill) {
  uint64_t serial = 0;
  auto o = NewestPending(kind, serial);
  if (!o) return false;
  Network& n = Network::Get();
  uint64_t job;
  {
    std::lock_guard<std::mutex> lock(o->mutex);
    job = o->loadJob;
    // Zero means no pending answer. The id is taken out under the lock, and the job is cancelled
    // after its release.
    o->loadJob = 0;
  }
  if (job) n.thread().Cancel(job);
  // The answer is heard on the library's thread, as always.
  n.thread().Schedule(0.0f, [o, serial, fill] { Network::Get().Resolve(o, serial, fill); });
  n.thread().RunDue();
  return true;
}
}  // namespace

TestDriver::TestDriver(Clock clock) {
  Network& n = Network::Get();
  n.thread().UseManualClock();
  wasDriven_ = n.driven;
  // With Frames, `driven` and the request log stay as they were; with Manual, the log restarts, so
  // counts cover this driver only.
  if (clock == Clock::Frames) return;
  n.driven = true;
  std::lock_guard<std::mutex> lock(n.mutex_);
  n.requests.clear();
}

// Puts back the earlier value rather than false, in case the clock was already driven.
TestDriver::~TestDriver() { Network::Get().driven = wasDriven_; }

void TestDriver::SetSettings(const NetworkSettings& s) { Network::Get().SetSettings(s); }

void TestDriver::Advance(float seconds) { Network::Get().thread().Advance(seconds); }

std::vector<TestDriver::AdInfo> TestDriver::Ads() const {
  std::vector<AdInfo> out;
  for (auto& o : Network::Get().Live()) {
    std::lock_guard<std::mutex> lock(o->mutex);
    // Each entry is consistent in itself, but the ads are locked one after another, not together.
    out.push_back({o->kind, o->unitId, o->state, o->hidden, o->rewarded});
  }
  return out;
}

int TestDriver::LoadRequests(AdKind kind) const { return int(RequestedUnits(kind).size()); }

std::vector<std::string> TestDriver::RequestedUnits(AdKind kind) const {
  Network& n = Network::Get();
  std::lock_guard<std::mutex> lock(n.mutex_);
  std::vector<std::string> out;
  for (auto& [k, unit] : n.requests)
    if (k == kind) out.push_back(unit);
  return out;
}

bool TestDriver::CompleteLoad(AdKind kind) { return Answer(kind, true); }
bool TestDriver::FailLoad(AdKind kind) { return Answer(kind, false); }

// Looks again after each answer until none is pending: two banners and one rewarded ad loading
// give 3.
int TestDriver::CompleteAllLoads() {
  int n = 0;
  for (AdKind k : {AdKind::Banner, AdKind::Interstitial, AdKind::Rewarded})
    while (Answer(k, true)) ++n;
  return n;
}

bool TestDriver::EarnReward() {
  auto o = detail::views::FullScreen();
  if (!o || o->kind != AdKind::Rewarded) return false;
  Network::Get().EarnReward(o);
  return true;
}

// Takes the same path as the close and skip buttons, so a rewarded ad can be closed before its
// reward is earned.
bool TestDriver::Close() {
  auto o = detail::views::FullScreen();
  if (!o) return false;
  Network::Get().Close(o);
  Network::Get().thread().RunDue();
  return true;
}

bool TestDriver::TapBanner() {
  auto o = detail::views::Banner();
  if (!o) return false;
  Network::Get().BannerTapped(o);
  Network::Get().thread().RunDue();
  return true;
}

std::string TestDriver::OnScreen() const { return FullScreenOnScreen(); }

}  // namespace sdk::admob
