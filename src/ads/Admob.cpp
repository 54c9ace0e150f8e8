// The ad network adapter: requests, shows and the handling of every notification.
#include "ads/Admob.h"

#include "ads/AdsManager.h"
#include "engine/base/log.h"
#include "sdk/service.h"
#include "services/FirebaseEventManager.h"

namespace ev = analytics_events;
using sdk::admob::AdError;
using sdk::admob::AdEvents;
using sdk::admob::AdRequest;

namespace {
// Skips an empty callback, so callers and the owner may leave any slot unset.
void Run(const AdCallback& f) {
  if (f) f();
}
}  // namespace

std::shared_ptr<Admob> Admob::Create(IDAds idAds, bool isTestAds, AdCallback inter, AdCallback video,
                                     TypeAds typeAds) {
  // The constructor is private, so std::make_shared cannot reach it. The object has to be owned by
  // a shared_ptr because the load methods call weak_from_this().
  std::shared_ptr<Admob> a(new Admob());
  // In test mode the passed ids are ignored altogether.
  a->_idAds = isTestAds ? IDAds::IdTest() : std::move(idAds);
  a->_typeAds = TypeAdsName(typeAds);
  a->_onShowVideo = std::move(video);
  a->_onShowInter = std::move(inter);
  a->firebaseEvent = FirebaseEventManager::instance();
  if (!isTestAds && a->_idAds.empty()) eng::log::Warn("Admob ", a->_typeAds, ": no ad unit ids; its loads will fail");
  // The network client: the app pauses under full-screen ads, child-directed treatment is left
  // unspecified (not "false"), and the library starts. Each adapter does this.
  sdk::admob::MobileAds::SetiOSAppPauseOnBackground(true);
  sdk::admob::RequestConfiguration config;
  config.tagForChildDirectedTreatment = sdk::admob::kTagForChildDirectedTreatmentUnspecified;
  sdk::admob::MobileAds::SetRequestConfiguration(config);
  // The completion callback is empty: Create does not wait for the library to finish starting.
  sdk::admob::MobileAds::Initialize([](const sdk::admob::InitializationStatus&) {});
  return a;
}

Admob::~Admob() = default;

// The task takes its own copies of the logger reference and the strings and does not touch this
// object, so an event already queued is still logged if the adapter goes first. With an empty
// `param` only the name is logged and `value` is dropped.
void Admob::PostEvent(std::string name, std::string param, std::string value) {
  eng::Ref<FirebaseEventManager> fe = firebaseEvent;
  sdk::PostToGame([fe, name = std::move(name), param = std::move(param), value = std::move(value)] {
    if (!fe) return;  // the logger went with its scene
    if (param.empty()) fe->LogEvent(name);
    else fe->LogEvent(name, param, value);
  });
}

// ---------------- banner ----------------

bool Admob::IsLoadBannerError() {
  std::lock_guard<std::mutex> lock(mutex_);
  return _isLoadErrorBanner;
}

bool Admob::requestedBanner() {
  std::lock_guard<std::mutex> lock(mutex_);
  return _requestedBanner;
}

void Admob::LoadBanner() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (_bannerView) _bannerView->Destroy();
  _bannerView = std::make_unique<sdk::admob::BannerView>(_idAds.IdBanner, sdk::admob::AdSize::Banner(),
                                                         sdk::admob::AdPosition::Bottom);
  // The ad object, owned by this adapter, keeps these listeners. A shared_ptr in them would form a
  // cycle and neither would be freed.
  std::weak_ptr<Admob> w = weak_from_this();
  AdEvents e;
  // Shared by the loaded and failed notifications. The error flag follows the latest result, but
  // only the first result of this adapter is reported to analytics: a failure followed by a
  // successful reload leaves the flag false and a single "failed" event.
  auto result = [w](bool ok) {
    auto self = w.lock();
    if (!self) return;
    bool report;
    {
      // The lock covers just the flags and is released before logging and posting.
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->_isLoadErrorBanner = !ok;
      report = !self->_requestedBanner;
    }
    eng::log::Info(ok ? "HandleAdLoaded" : "HandleAdFailedToLoad");
    if (report) {
      self->PostEvent(ev::ad_banner_load, ev::ad_banner_load_result, ok ? "success" : "failed");
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->_requestedBanner = true;
    }
  };
  e.onAdLoaded = [result] { result(true); };
  e.onAdFailedToLoad = [result](const AdError&) { result(false); };
  e.onAdOpening = [w] {
    auto self = w.lock();
    if (!self) return;
    eng::log::Info("HandleAdOpened");
    self->PostEvent(ev::ad_banner_show);
  };
  e.onAdClosed = [w] {
    if (w.lock()) eng::log::Info("HandleAdClosed");
  };
  e.onAdLeavingApplication = [w] {
    if (w.lock()) eng::log::Info("HandleAdLeftApplication");
  };
  _bannerView->SetEvents(std::move(e));
  // Listeners are set before the request, so no result can be missed. They lock mutex_, which is
  // held here and is not recursive, so a notification must not run on this thread inside LoadAd.
  _bannerView->LoadAd(AdRequest{});
}

void Admob::ShowBanner() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (_bannerView) _bannerView->Show();
}

void Admob::HideBanner() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (_bannerView) _bannerView->Hide();
}

// ---------------- interstitial ----------------

void Admob::LoadInter() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A loaded interstitial is kept, so repeated calls do not throw away an ad that is ready to
  // show.
  if (_interstitial && _interstitial->IsLoaded()) return;
  if (_interstitial) _interstitial->Destroy();  // also one still loading
  _interstitial = std::make_unique<sdk::admob::InterstitialAd>(_idAds.IdInter);
  std::weak_ptr<Admob> w = weak_from_this();
  AdEvents e;
  e.onAdLoaded = [w] {
    // The queued task holds the weak pointer and locks it only when it runs, so a waiting task
    // does not keep the adapter alive.
    sdk::PostToGame([w] {
      auto self = w.lock();
      if (!self) return;
      eng::log::Info("HandleInterstitialLoaded");
      if (self->firebaseEvent) self->firebaseEvent->LogEvent(ev::ad_inter_load, ev::ad_inter_load_result, "success");
    });
  };
  e.onAdFailedToLoad = [w](const AdError&) {
    sdk::PostToGame([w] {
      auto self = w.lock();
      if (!self) return;
      // The owner's reaction runs before the analytics event is logged.
      Run(self->actionInterLoadFailed);
      if (self->firebaseEvent) self->firebaseEvent->LogEvent(ev::ad_inter_load, ev::ad_inter_load_result, "failed");
    });
    if (w.lock()) eng::log::Info("HandleInterstitialFailedToLoad");
  };
  e.onAdOpening = [w] {
    sdk::PostToGame([w] {
      if (auto self = w.lock()) Run(self->_openAdsHandler);
    });
    if (w.lock()) eng::log::Info("HandleInterstitialOpened");
  };
  e.onAdClosed = [w] {
    sdk::PostToGame([w] {
      auto self = w.lock();
      if (!self) return;
      eng::log::Info("------------- ", self->_typeAds, ", idInter = ", self->_idAds.IdInter);
      // The order is fixed: the owner's reaction, its counter hook, then the caller's close
      // callback.
      Run(self->actionInterOnClose);
      Run(self->_onShowInter);
      // Runs from a local copy, so the callable stays alive even if it assigns a new handler to
      // the slot while it is running.
      AdCallback close = self->_closeAdsHandler;
      Run(close);
      // The slots are shared with the rewarded ad; a handler left here would run again at a later
      // close of either kind.
      self->_closeAdsHandler = nullptr;
      self->_openAdsHandler = nullptr;
    });
  };
  e.onAdLeavingApplication = [] {};
  _interstitial->SetEvents(std::move(e));
  _interstitial->LoadAd(AdRequest{});
}

bool Admob::IsInter() {
  std::lock_guard<std::mutex> lock(mutex_);
  return _interstitial && _interstitial->IsLoaded();
}

void Admob::ShowInter() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Without an ad object nothing is shown, and no callback runs to say so.
  if (_interstitial) _interstitial->Show();
}

void Admob::ShowInter(AdCallback closeInter) {
  // Stored before the show so the close notification finds it. An empty argument clears the slot,
  // unlike in the ShowVideo overloads. The open slot is left as it was.
  _closeAdsHandler = std::move(closeInter);
  ShowInter();
}

void Admob::ShowInter(AdCallback openInter, AdCallback closeInter) {
  // The slots are written without the mutex, so this belongs on the main thread, where the posted
  // tasks read them. ShowInter() takes the lock itself; it must not be held here.
  _openAdsHandler = std::move(openInter);
  _closeAdsHandler = std::move(closeInter);
  ShowInter();
}

// ---------------- rewarded ----------------

void Admob::LoadVideo() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (_rewardedAd && _rewardedAd->IsLoaded()) return;
  // The previous object is dropped without a destroy call.
  _rewardedAd = std::make_unique<sdk::admob::RewardedAd>(_idAds.IdVideo);
  std::weak_ptr<Admob> w = weak_from_this();
  AdEvents e;
  e.onAdLoaded = [w] {
    if (w.lock()) eng::log::Info("HandleRewardedAdLoaded");
  };
  e.onAdFailedToLoad = [w](const AdError&) {
    auto self = w.lock();
    if (!self) return;
    // This listener holds no lock, so the reaction may call methods that take mutex_. `self` keeps
    // the adapter alive until it returns.
    Run(self->actionVideoLoadFailed);  // here, on the library's thread
    eng::log::Info("HandleRewardedAdFailedToLoad");
  };
  e.onAdOpening = [w] {
    sdk::PostToGame([w] {
      if (auto self = w.lock()) Run(self->_openAdsHandler);
    });
    if (w.lock()) eng::log::Info("HandleRewardedAdOpening");
  };
  e.onAdFailedToShow = [w](const AdError&) {
    if (w.lock()) eng::log::Info("HandleRewardedAdFailedToShow");
  };
  e.onUserEarnedReward = [w](const sdk::admob::Reward&) {
    sdk::PostToGame([w] {
      auto self = w.lock();
      if (!self) return;
      // The handler is taken out of its slot before it runs, so one handler pays out at most once:
      // a second notification finds the slot empty. A handler set by the callback itself is kept.
      AdCallback reward = std::move(self->_rewardVideoHandler);
      // A moved-from std::function is left in an unspecified state, so the slot is emptied
      // explicitly.
      self->_rewardVideoHandler = nullptr;
      Run(reward);
    });
    if (w.lock()) eng::log::Info("HandleUserEarnedReward");
  };
  e.onAdClosed = [w] {
    sdk::PostToGame([w] {
      auto self = w.lock();
      if (!self) return;
      // Same order as for the interstitial. The reward slot is not touched, so a reward that
      // arrives after the close still finds its handler.
      Run(self->actionVideoOnClose);
      Run(self->_onShowVideo);
      AdCallback close = self->_closeAdsHandler;
      Run(close);
      self->_closeAdsHandler = nullptr;
      self->_openAdsHandler = nullptr;
      eng::log::Info("------------- ", self->_typeAds, ", idVideo = ", self->_idAds.IdVideo);
    });
    if (w.lock()) eng::log::Info("HandleRewardedAdClosed");
  };
  _rewardedAd->SetEvents(std::move(e));
  _rewardedAd->LoadAd(AdRequest{});
}

bool Admob::IsVideo() {
  std::lock_guard<std::mutex> lock(mutex_);
  return _rewardedAd && _rewardedAd->IsLoaded();
}

void Admob::ShowVideo() {
  // Set before the ad can cover the app, so the flag is already there at the resume that follows.
  // It is set even when there is no ad object.
  if (AdsManager* m = AdsManager::instance()) m->isVideoShowed = true;
  std::lock_guard<std::mutex> lock(mutex_);
  if (_rewardedAd) _rewardedAd->Show();
}

void Admob::ShowVideo(AdCallback rewarded) {
  // An empty argument leaves the handler already in the slot.
  if (rewarded) _rewardVideoHandler = std::move(rewarded);
  ShowVideo();
}

void Admob::ShowVideo(AdCallback closeVideo, AdCallback rewarded) {
  if (closeVideo) _closeAdsHandler = std::move(closeVideo);
  ShowVideo(std::move(rewarded));
}

// Each overload fills one slot and passes the rest on, ending in ShowVideo(), so all slots are
// filled before the ad is shown.
void Admob::ShowVideo(AdCallback openVideo, AdCallback closeVideo, AdCallback rewarded) {
  if (openVideo) _openAdsHandler = std::move(openVideo);
  ShowVideo(std::move(closeVideo), std::move(rewarded));
}

// ---------------- state for the dump ----------------

std::string Admob::StateName(const sdk::admob::Ad* ad) {
  // Takes no lock: the caller must hold mutex_, or a load could replace the ad while its state is
  // read. A failed ad falls under "none".
  if (!ad) return "none";
  switch (ad->state()) {
    case sdk::admob::AdState::Loading: return "loading";
    case sdk::admob::AdState::Loaded: return "loaded";
    case sdk::admob::AdState::Showing: return "shown";
    default: return "none";
  }
}

std::string Admob::InterState() {
  std::lock_guard<std::mutex> lock(mutex_);
  return StateName(_interstitial.get());
}

std::string Admob::VideoState() {
  std::lock_guard<std::mutex> lock(mutex_);
  return StateName(_rewardedAd.get());
}

std::string Admob::BannerState() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!_bannerView) return "none";
  // Has its own switch because a banner reports "failed", which StateName does not, and has no
  // "shown" state.
  switch (_bannerView->state()) {
    case sdk::admob::AdState::Loading: return "loading";
    case sdk::admob::AdState::Loaded: return "loaded";
    case sdk::admob::AdState::Failed: return "failed";
    default: return "none";
  }
}
