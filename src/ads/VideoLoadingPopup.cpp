// The video loading popup: wait, then show the video or say it is not ready.
#include "ads/VideoLoadingPopup.h"

#include "ads/AdsManager.h"
#include "services/FirebaseEventManager.h"

namespace {
// Covers the wait between a request for a rewarded video and one being ready. DisplayVideoLoading
// asks for a load and starts two timed calls: CheckVideo plays a ready video or changes the text,
// and the later CheckLoadingTimeout hides the panel.
constexpr const char* kCheckVideo = "CheckVideo";
constexpr const char* kCheckLoadingTimeout = "CheckLoadingTimeout";
}  // namespace

void VideoLoadingPopup::Awake() {
  const auto& children = transform().children();
  loadingPanel = children.empty() ? nullptr : children.front()->gameObject();
}

void VideoLoadingPopup::Start() { firebaseEvent = FirebaseEventManager::instance(); }

AdsManager* VideoLoadingPopup::Manager() {
  if (!_adsManager) _adsManager = AdsManager::instance();
  return _adsManager.get();
}

void VideoLoadingPopup::DisplayVideoLoading(bool isShow) {
  if (AdsManager* m = Manager()) m->LoadVideoInPoupLoadingAds();
  CancelAllInvokes();
  if (loadingPanel) loadingPanel->SetActive(isShow);
  if (!isShow) return;
  if (txtTitle) txtTitle->text = loadingText;
  // The overlay takes every touch, so its waits run in unscaled time: a popup that stops the
  // game's time under it (the cube-created popup) must not leave the player with nothing to
  // tap and nothing to wait for.
  InvokeUnscaled(kCheckVideo, showAdsTime, [this] { CheckVideo(); });
  InvokeUnscaled(kCheckLoadingTimeout, showAdsTime + showAdsFailedTime, [this] { CheckLoadingTimeout(); });
}

void VideoLoadingPopup::CheckVideo() {
  AdsManager* m = Manager();
  IAdsable* ready = m ? m->GetOrderShowVideo() : nullptr;
  if (ready) {
    if (loadingPanel) loadingPanel->SetActive(false);
    ready->ShowVideo(nullptr);
    return;
  }
  if (txtTitle) txtTitle->text = notReadyText;
  if (m) m->LoadVideoInPoupLoadingAds();
  if (!firebaseEvent) firebaseEvent = FirebaseEventManager::instance();
  if (firebaseEvent) firebaseEvent->LogEvent(analytics_events::popup_video_not_ready);
}

void VideoLoadingPopup::CheckLoadingTimeout() {
  if (loadingPanel) loadingPanel->SetActive(false);
}
