#pragma once
// The four small interfaces an ad source offers: loading full-screen ads, showing them, both
// together (the ad manager's list of sources), and the banner.
#include <functional>

using AdCallback = std::function<void()>;  // may be empty: an empty one is skipped

class ILoadAdsable {
 public:
  virtual ~ILoadAdsable() = default;
  virtual void LoadInter() = 0;
  virtual void LoadVideo() = 0;
};

class IShowAdsable {
 public:
  virtual ~IShowAdsable() = default;
  virtual bool IsInter() = 0;
  virtual void ShowInter() = 0;
  virtual void ShowInter(AdCallback closeInter) = 0;
  virtual void ShowInter(AdCallback openInter, AdCallback closeInter) = 0;
  virtual bool IsVideo() = 0;
  virtual void ShowVideo() = 0;
  virtual void ShowVideo(AdCallback rewarded) = 0;
  virtual void ShowVideo(AdCallback closeVideo, AdCallback rewarded) = 0;
  virtual void ShowVideo(AdCallback openVideo, AdCallback closeVideo, AdCallback rewarded) = 0;
};

class IAdsable : public ILoadAdsable, public IShowAdsable {};

class ILoadAndShowBannerable {
 public:
  virtual ~ILoadAndShowBannerable() = default;
  virtual bool IsLoadBannerError() = 0;
  virtual void LoadBanner() = 0;
  virtual void ShowBanner() = 0;
  virtual void HideBanner() = 0;
};
