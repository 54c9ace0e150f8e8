#pragma once
// One ad network slot behind the four ad interfaces: a banner, an interstitial and a rewarded
// ad of the network's client library, each created, loaded and shown when the owner asks.
// Every notification of the library is logged; the interstitial's load results, opens and
// closes and the rewarded ad's opening, close and reward are posted to the main-thread queue,
// where they run the owner's reactions, the counter hooks and the caller's callbacks. The
// rest (banner notifications, rewarded loaded / failed to load / failed to show) is handled in
// the notification itself, on the library's thread; the analytics events of those go through
// the main-thread queue too, as the analytics logger is main-thread only.
//
// A plain object owned by the ad manager through a shared_ptr. The library's listeners hold
// it weakly, so a notification that arrives after the manager went with its scene is dropped.
// Its ad objects and flags are guarded by a mutex: the primary's rewarded load failure starts
// the secondary's rewarded load from the library's thread.
#include <memory>
#include <mutex>
#include <string>

#include "ads/IAdsable.h"
#include "ads/IDAds.h"
#include "ads/TypeAds.h"
#include "engine/scene/scene.h"
#include "sdk/admob/admob.h"

class FirebaseEventManager;

class Admob : public IAdsable, public ILoadAndShowBannerable, public std::enable_shared_from_this<Admob> {
 public:
  // The constructor: the id set (the test set replaces it when isTestAds), the owner's counter
  // hooks for a closed interstitial and a closed rewarded video, and the slot. It initialises
  // the network client; nothing is loaded until the owner asks.
  static std::shared_ptr<Admob> Create(IDAds idAds, bool isTestAds, AdCallback inter, AdCallback video,
                                       TypeAds typeAds);
  ~Admob() override;

  // ILoadAdsable: a new request only when there is none or the current one is not loaded (an
  // interstitial still loading is destroyed and requested again).
  void LoadInter() override;
  void LoadVideo() override;

  // IShowAdsable. Callers ask IsInter / IsVideo first; with no ad object a show does nothing.
  bool IsInter() override;
  void ShowInter() override;
  void ShowInter(AdCallback closeInter) override;
  void ShowInter(AdCallback openInter, AdCallback closeInter) override;
  bool IsVideo() override;
  // Every rewarded show tells the ad manager that the next resume comes from a video
  // (isVideoShowed). The overloads with callbacks put the non-empty ones into the caller slots.
  void ShowVideo() override;
  void ShowVideo(AdCallback rewarded) override;
  void ShowVideo(AdCallback closeVideo, AdCallback rewarded) override;
  void ShowVideo(AdCallback openVideo, AdCallback closeVideo, AdCallback rewarded) override;

  // ILoadAndShowBannerable: LoadBanner always makes a new banner (the old one is destroyed).
  bool IsLoadBannerError() override;
  void LoadBanner() override;
  void ShowBanner() override;
  void HideBanner() override;

  // Caller slots, shared by both full-screen kinds (main thread).
  AdCallback _closeAdsHandler;
  AdCallback _rewardVideoHandler;
  AdCallback _openAdsHandler;
  // Owner reactions, filled once after construction. actionVideoLoadFailed runs on the
  // library's thread; the others on the main thread.
  AdCallback actionVideoLoadFailed;
  AdCallback actionVideoOnClose;
  AdCallback actionInterLoadFailed;
  AdCallback actionInterOnClose;

  const IDAds& idAds() const { return _idAds; }
  const std::string& typeAds() const { return _typeAds; }
  bool requestedBanner();
  // For the state dump: "none", "loading", "loaded", "shown" (also for a closed or failed one:
  // "none" unless loading or loaded or showing).
  std::string InterState();
  std::string VideoState();
  std::string BannerState();

 private:
  Admob() = default;
  void PostEvent(std::string name, std::string param = {}, std::string value = {});
  static std::string StateName(const sdk::admob::Ad* ad);

  IDAds _idAds;
  bool _isLoadErrorBanner = false;
  AdCallback _onShowInter;
  AdCallback _onShowVideo;
  std::string _typeAds;
  bool _requestedBanner = false;
  eng::Ref<FirebaseEventManager> firebaseEvent;
  std::unique_ptr<sdk::admob::BannerView> _bannerView;
  std::unique_ptr<sdk::admob::InterstitialAd> _interstitial;
  std::unique_ptr<sdk::admob::RewardedAd> _rewardedAd;
  std::mutex mutex_;
};
