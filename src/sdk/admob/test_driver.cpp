// Test driver of the ad network stand-in.
#include "sdk/admob/test_driver.h"

#include <atomic>

#include "sdk/admob/admob_internal.h"

namespace sdk::admob {

using detail::AdObject;
using detail::Network;

namespace detail {
namespace {
std::atomic<int> g_drivers{0};       // drivers alive
std::atomic<bool> g_driven{false};   // a Manual one among them: the frame loop leaves the clock
}  // namespace

bool DriverActive() { return g_drivers.load() > 0; }
bool Driven() { return g_driven.load(); }
}  // namespace detail

namespace {
// Live() lists the oldest first and a later match overwrites an earlier one, so the newest load
// wins. `serial` is read under the same lock as the state, and stays untouched when nothing is
// pending.
std::shared_ptr<AdObject> NewestPending(Network& n, AdKind kind, uint64_t& serial) {
  std::shared_ptr<AdObject> found;
  for (auto& o : n.Live()) {
    std::lock_guard<std::mutex> lock(o->mutex);
    if (o->kind == kind && o->state == AdState::Loading) {
      found = o;
      serial = o->loadSerial;
    }
  }
  return found;
}

bool Answer(AdKind kind, bool fill) {
  auto n = Network::Current();
  if (!n) return false;
  uint64_t serial = 0;
  auto o = NewestPending(*n, kind, serial);
  if (!o) return false;
  uint64_t job;
  {
    // Taking the id and zeroing it under one lock leaves the ad with no scheduled answer. The
    // timed job is then cancelled with the lock released, so that only the answer queued below is
    // left.
    std::lock_guard<std::mutex> lock(o->mutex);
    job = o->loadJob;
    o->loadJob = 0;
  }
  if (job) n->thread().Cancel(job);
  // The answer is heard on the library's thread, as always.
  Network* net = n.get();
  // The serial travels with the job: a LoadAd or Destroy that gets in first bumps loadSerial, and
  // this answer counts as an old one.
  n->thread().Schedule(0.0f, [net, o, serial, fill] { net->Resolve(o, serial, fill); });
  n->thread().RunDue();
  return true;
}
}  // namespace

TestDriver::TestDriver(Clock clock) {
  // Counted before Current(), which may make the network: a network made there already finds a
  // driver alive.
  ++detail::g_drivers;
  wasDriven_ = detail::g_driven.load();
  // The running app's network (one made later starts on the manual clock by itself).
  auto n = Network::Current();
  if (n) n->thread().UseManualClock();
  // A Frames driver leaves g_driven as it found it and keeps the requests logged so far.
  if (clock == Clock::Frames) return;
  detail::g_driven = true;
  if (n) {
    std::lock_guard<std::mutex> lock(n->mutex_);
    n->requests.clear();
  }
}

TestDriver::~TestDriver() {
  // Puts back the value saved by the constructor instead of plain false.
  detail::g_driven = wasDriven_;
  --detail::g_drivers;
}

void TestDriver::SetSettings(const NetworkSettings& s) {
  if (auto n = Network::Current()) n->SetSettings(s);
}

void TestDriver::Advance(float seconds) {
  if (auto n = Network::Current()) n->thread().Advance(seconds);
}

std::vector<TestDriver::AdInfo> TestDriver::Ads() const {
  std::vector<AdInfo> out;
  auto n = Network::Current();
  if (!n) return out;
  for (auto& o : n->Live()) {
    // Each entry is consistent in itself, but the ads are locked one after another, not all at
    // once.
    std::lock_guard<std::mutex> lock(o->mutex);
    out.push_back({o->kind, o->unitId, o->state, o->hidden, o->rewarded});
  }
  return out;
}

// Repeated loads of one unit each count, starting from the last time a Manual driver cleared the
// log.
int TestDriver::LoadRequests(AdKind kind) const { return int(RequestedUnits(kind).size()); }

std::vector<std::string> TestDriver::RequestedUnits(AdKind kind) const {
  std::vector<std::string> out;
  auto n = Network::Current();
  if (!n) return out;
  std::lock_guard<std::mutex> lock(n->mutex_);
  for (auto& [k, unit] : n->requests)
    if (k == kind) out.push_back(unit);
  return out;
}

bool TestDriver::CompleteLoad(AdKind kind) { return Answer(kind, true); }
bool TestDriver::FailLoad(AdKind kind) { return Answer(kind, false); }

int TestDriver::CompleteAllLoads() {
  int n = 0;
  // Kinds are drained in turn: a banner load started during the interstitial pass stays pending.
  for (AdKind k : {AdKind::Banner, AdKind::Interstitial, AdKind::Rewarded})
    while (Answer(k, true)) ++n;
  return n;
}

bool TestDriver::EarnReward() {
  auto n = Network::Current();
  auto o = n ? detail::views::FullScreen(*n) : nullptr;
  if (!o || o->kind != AdKind::Rewarded) return false;
  n->EarnReward(o);
  return true;
}

bool TestDriver::Close() {
  auto n = Network::Current();
  auto o = n ? detail::views::FullScreen(*n) : nullptr;
  if (!o) return false;
  n->Close(o);
  n->thread().RunDue();
  return true;
}

bool TestDriver::TapBanner() {
  auto n = Network::Current();
  // Needs a banner view that is built; a loaded but hidden banner without one gives false.
  auto o = n ? detail::views::Banner(*n) : nullptr;
  if (!o) return false;
  n->BannerTapped(o);
  n->thread().RunDue();
  return true;
}

std::string TestDriver::OnScreen() const { return FullScreenOnScreen(); }

}  // namespace sdk::admob
