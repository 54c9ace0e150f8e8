// The ad manager: interstitial pacing, rewarded dispatch, the banner and the ad counters.
#include "ads/AdsManager.h"

#include <charconv>

#include "ads/VideoLoadingPopup.h"
#include "core/Counter.h"
#include "core/GameData.h"
#include "core/Keyname.h"
#include "engine/base/log.h"
#include "social/FacebookManager.h"
#include "engine/time/time.h"
#include "sdk/admob/admob.h"
#include "services/FirebaseEventManager.h"
#include "services/MyFireBaseRemoteConfig.h"

namespace ev = analytics_events;

namespace {
constexpr const char* kRewardedShownCount = "keyname_rewarded_shown_count";
// The stored count stops growing here, so "rewarded_shown_8x" goes out once per store, not once
// per run.
constexpr int32_t kRewardedMilestone = 8;

// True for 5, 10, 15 and so on up to 50. It takes 64 bits so the sum of two int32 counters can be
// passed in whole.
bool IsMilestone(int64_t n) { return n >= 5 && n <= 50 && n % 5 == 0; }
}  // namespace

float AdsManager::Clock() const { return eng::time::Now(); }

void AdsManager::Awake() {
  InitAds();
  eng::log::Info("Init ads");
}

void AdsManager::InitAds() {
  // The ad callbacks can run after the manager has gone with its scene, so each one that touches
  // the manager tests this reference first.
  eng::Ref<AdsManager> self(this);
  auto inter = [self] {
    if (self) self->OnShowInter();
  };
  auto video = [self] {
    if (self) self->OnShowVideo();
  };
  // Both adapters get the same two counter hooks, so a view counts the same whichever slot served
  // it.
  _adsAdmob = Admob::Create(_idAdmob, _isTestAds, inter, video, TypeAds::Admob1);
  _adsAdmob2 = Admob::Create(_idAdmob2, _isTestAds, inter, video, TypeAds::Admob2);

  // The owner's reactions. The adapters are held weakly: the primary's rewarded load failure
  // runs on the ad network's thread.
  std::weak_ptr<Admob> primary = _adsAdmob, secondary = _adsAdmob2;
  // A closed video pushes back the next interstitial: with the default 45 s, a close at clock 100
  // keeps interstitials away until 145. The distance is read at the close, so a newly configured
  // value applies from the next close on.
  auto videoClosed = [self, primary] {
    if (!self) return;
    self->_nextTimeShowInter = self->Clock() + float(self->_distanceTimeBetweenShowVideoToInter);
    if (auto p = primary.lock()) p->LoadVideo();
  };
  // This one only reloads. The pause after an interstitial is set by the close callbacks that the
  // ShowInter forms pass along with the show.
  auto interClosed = [primary] {
    if (auto p = primary.lock()) p->LoadInter();
  };
  // Strong pointers in these closures would form a cycle: the primary's name both adapters and the
  // secondary's name the primary, so neither would ever be destroyed.
  _adsAdmob->actionVideoOnClose = videoClosed;
  _adsAdmob->actionVideoLoadFailed = [secondary] {
    if (auto s = secondary.lock()) s->LoadVideo();
  };
  _adsAdmob->actionInterOnClose = interClosed;
  _adsAdmob->actionInterLoadFailed = [secondary] {
    if (auto s = secondary.lock()) s->LoadInter();
  };
  // The secondary's failures are not followed up.
  _adsAdmob2->actionVideoOnClose = videoClosed;
  // A closed ad of the secondary also reloads the primary, so from here the secondary gets a new
  // request only when the primary's load fails again.
  _adsAdmob2->actionInterOnClose = interClosed;

  // The order is the priority: both GetOrder functions return the first ready entry, and the
  // loading popup reloads the front one. The raw pointers stay valid because the shared_ptr
  // members keep the adapters alive.
  _listAdsInGame = {_adsAdmob.get(), _adsAdmob2.get()};
  _listBanner = {_adsAdmob.get()};

  // Only the primary loads up front; the secondary waits for a failure reaction.
  _adsAdmob->LoadInter();
  _adsAdmob->LoadVideo();
}

void AdsManager::Start() {
  firebaseEvent = FirebaseEventManager::instance();
  if (Clock() < 2.0f) ShowBanner();
}

void AdsManager::OnApplicationPause(bool paused) {
  if (paused) return;
  GetToday();
  // GetToday has to run first, as the fallback text for a missing counter is built from `date`.
  // With unreadable counters the resume ends here: no interstitial, and isVideoShowed stays set
  // for a later resume.
  if (!GetSavedAdCount()) return;
  // The flag is used up by one resume, so the next resume without a video before it may try an
  // interstitial again.
  if (isVideoShowed) {
    isVideoShowed = false;
    return;
  }
  ShowInter("on_resume");
}

// ---------------- interstitials ----------------

// A full-screen ad is up. On a phone the game's frame loop stands still under it, so nothing
// asks for another one; here the loop runs on (a reward step closes its popup behind the
// video), and an interstitial asked for meanwhile must not stack on the video.
static bool FullScreenAdUp() { return sdk::admob::FullScreenOnScreen() != "none"; }

void AdsManager::ShowInter(const std::string& screenPosition) {
  const float now = Clock();
  if (now < _nextTimeShowInter || FullScreenAdUp()) return;
  // The start threshold counts once per device. With the defaults, a fresh device at clock 40 is
  // turned away and at 60 stores the flag; a later run with the flag set passes at 40, as only the
  // 30 s gate is left.
  if (now >= float(_levelStartInter)) {
    if (!GameData::interOn()) GameData::interOn(true);
  } else if (!GameData::interOn()) {
    return;
  }
  IAdsable* source = GetOrderShowInter();
  if (!source) {
    // Nothing is ready, so this chance is lost and the request serves a later one. If it fails,
    // the primary's failure reaction asks the secondary.
    _adsAdmob->LoadInter();
    return;
  }
  eng::Ref<AdsManager> self(this);
  // The single argument is the close callback, so the event and the new pause date from the close,
  // not the opening: closed at clock 80, the next one may show from 125 by default.
  source->ShowInter([self, screenPosition] {
    if (!self) return;
    if (self->firebaseEvent) self->firebaseEvent->LogEvent(ev::ad_inter_show, ev::ad_inter_position, screenPosition);
    self->_nextTimeShowInter = self->Clock() + float(self->_distanceTimeShowInter);
  });
}

void AdsManager::ShowInter(std::function<void()> closeInter) { ShowInter(nullptr, std::move(closeInter)); }

void AdsManager::ShowInter(std::function<void()> open, std::function<void()> close) {
  if (Clock() >= _nextTimeShowInter && !FullScreenAdUp()) {
    if (IAdsable* source = GetOrderShowInter()) {
      eng::Ref<AdsManager> self(this);
      // `close` is moved away only on this path, which returns, so the last line of the function
      // still finds it intact. The caller's code runs first and may take the scene down, hence the
      // test of `self` after it.
      source->ShowInter(std::move(open), [self, close = std::move(close)] {
        if (close) close();
        if (self) self->_nextTimeShowInter = self->Clock() + float(self->_distanceTimeShowInter);
      });
      return;
    }
    _adsAdmob->LoadInter();
  }
  // Reached when the pause is not over, a full-screen ad is up or no interstitial is ready.
  // Callers can therefore put their next step in `close` and rely on it running without an ad.
  if (close) close();
}

IAdsable* AdsManager::GetOrderShowInter() {
  for (IAdsable* a : _listAdsInGame)
    if (a && a->IsInter()) return a;
  return nullptr;
}

// ---------------- rewarded videos ----------------

void AdsManager::FillCallerSlots(std::function<void()> open, std::function<void()> close,
                                 std::function<void()> rewarded) {
  // Both adapters are filled because the one that will serve is not known yet: the popup may find
  // the secondary ready seconds later. Empty callbacks are written too, which clears those of an
  // earlier request.
  for (Admob* a : {_adsAdmob.get(), _adsAdmob2.get()}) {
    if (!a) continue;
    a->_rewardVideoHandler = rewarded;
    a->_openAdsHandler = open;
    a->_closeAdsHandler = close;
  }
}

void AdsManager::ShowVideoWithLoading(std::function<void()> open, std::function<void()> close,
                                      std::function<void()> rewarded) {
  IAdsable* source = GetOrderShowVideo();
  // The slots must be filled before either branch, since neither the plain ShowVideo() nor the
  // popup is handed the callbacks.
  FillCallerSlots(std::move(open), std::move(close), std::move(rewarded));
  if (source) source->ShowVideo();
  else VideoLoadingPopup::instance()->DisplayVideoLoading(true);
}

void AdsManager::ShowVideo(std::function<void()> open, std::function<void()> close, std::function<void()> rewarded) {
  ShowVideoWithLoading(std::move(open), std::move(close), std::move(rewarded));
}

void AdsManager::ShowVideo(std::function<void()> close, std::function<void()> rewarded) {
  ShowVideoWithLoading(nullptr, std::move(close), std::move(rewarded));
}

void AdsManager::ShowVideo(std::function<void()> rewarded) {
  ShowVideoWithLoading(nullptr, nullptr, std::move(rewarded));
}

void AdsManager::ShowVideo() {
  if (IAdsable* source = GetOrderShowVideo()) source->ShowVideo();
  else VideoLoadingPopup::instance()->DisplayVideoLoading(true);
}

IAdsable* AdsManager::GetOrderShowVideo() {
  for (IAdsable* a : _listAdsInGame)
    if (a && a->IsVideo()) return a;
  return nullptr;
}

void AdsManager::LoadVideoInPoupLoadingAds() {
  if (!_listAdsInGame.empty() && _listAdsInGame.front()) _listAdsInGame.front()->LoadVideo();
}

// ---------------- banner ----------------

ILoadAndShowBannerable* AdsManager::GetBanner() { return _listBanner.empty() ? nullptr : _listBanner.front(); }

void AdsManager::ShowBanner() {
  // This calls LoadBanner, not the adapter's ShowBanner, so every call replaces the current banner
  // with a new request.
  if (ILoadAndShowBannerable* b = GetBanner()) b->LoadBanner();
}

void AdsManager::HideBanner() {
  for (ILoadAndShowBannerable* b : _listBanner)
    if (b) b->HideBanner();
}

// ---------------- counters ----------------

std::string AdsManager::CounterText(int32_t count, const std::string& date) {
  return std::to_string(count) + countSplitKey + date;
}

bool AdsManager::ParseCounter(const std::string& stored, int32_t& count) {
  // "7#03/21/2024" gives "7"; a text without the separator is taken whole, so a bare "7" parses
  // too.
  const std::string first = stored.substr(0, stored.find(countSplitKey));
  int32_t v = 0;
  const char* b = first.data();
  const char* e = b + first.size();
  if (b != e && *b == '+') ++b;  // a leading plus is a decimal integer too
  auto [ptr, err] = std::from_chars(b, e, v);
  // The whole piece must be a number that fits int32: "", "+", "7x" and "3000000000" all fail and
  // leave `count` untouched.
  if (first.empty() || err != std::errc() || ptr != e) return false;
  count = v;
  return true;
}

void AdsManager::GetToday() {
  // The game's one "today" (the --today setting stands in for the calendar), as "MM/dd/yyyy".
  const std::string iso = MyFireBaseRemoteConfig::Today();  // "yyyy-MM-dd"
  // Only the length and the two dashes are checked. "2024-03-21" becomes "03/21/2024"; any other
  // shape keeps the previous date.
  if (iso.size() == 10 && iso[4] == '-' && iso[7] == '-') {
    date = iso.substr(5, 2) + "/" + iso.substr(8, 2) + "/" + iso.substr(0, 4);
    return;
  }
  eng::log::Warn("AdsManager: today's date \"", iso, "\" is not yyyy-MM-dd; keeping \"", date, "\"");
}

bool AdsManager::GetSavedAdCount() {
  // A key that was never stored reads as "0#" plus the date and so parses as 0 instead of failing.
  const std::string def = CounterText(0, date);
  const std::string video = GameData::GetString(Keyname::keyAdVideoCount, def);
  const std::string inter = GameData::GetString(Keyname::keyAdInterCount, def);
  int32_t v = 0, i = 0;
  // Both texts are parsed into locals first, so the two counters change together or not at all.
  if (!ParseCounter(video, v) || !ParseCounter(inter, i)) {
    eng::log::Warn("AdsManager: stored ad counters are unreadable (\"", video, "\", \"", inter,
                   "\"); keeping ", AdVideoCount, " and ", AdInterCount);
    return false;
  }
  AdVideoCount = v;
  AdInterCount = i;
  return true;
}

// Called after a hook has raised its own counter, so the new view is included: 3 videos and 2
// interstitials report "5".
void AdsManager::TotalCheck() {
  const int64_t t = int64_t(AdVideoCount) + AdInterCount;  // two counters near the limit add up past it
  if (IsMilestone(t) && firebaseEvent) firebaseEvent->LogEventAdsPerday(std::to_string(t));
}

void AdsManager::OnShowInter() {
  const int32_t n = AdInterCount = counter::Next(AdInterCount);
  if (IsMilestone(n) && firebaseEvent) firebaseEvent->LogEventInterCountPerday(std::to_string(n));
  TotalCheck();
  GameData::SetString(Keyname::keyAdInterCount, CounterText(n, date));
}

void AdsManager::OnShowVideo() {
  const int32_t n = AdVideoCount = counter::Next(AdVideoCount);
  if (IsMilestone(n) && firebaseEvent) firebaseEvent->LogEventVideoCountPerday(std::to_string(n));
  LogSocialEvent("rewarded_shown");
  TotalCheck();
  const int32_t c = GameData::GetInt(kRewardedShownCount, 0);
  // Seven earlier views make this the eighth: 8 is stored and the event logged. From then on 8 <=
  // 7 is false and the stored count is left alone.
  if (c <= kRewardedMilestone - 1) {
    GameData::SetInt(kRewardedShownCount, c + 1);
    if (c + 1 == kRewardedMilestone) LogSocialEvent("rewarded_shown_8x");
  }
  GameData::SetString(Keyname::keyAdVideoCount, CounterText(n, date));
}

void AdsManager::LogSocialEvent(const std::string& name) {
  // The social network's app events go through the scene's FacebookManager; without one (a
  // scene built without the social bootstrap) the event is only written to the log.
  eng::log::Info("social app event: ", name);
  if (FacebookManager::instance) FacebookManager::instance->LogEvent(name);
}
