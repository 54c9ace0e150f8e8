#pragma once
// The overlay shown when the player asks for a rewarded video and none is ready: "Loading...",
// a load request to the primary adapter, and 3 s later either the video (if one became ready)
// or "Reward is not ready\nTry again" for 1.5 s before it closes. It never calls the
// requester's callbacks itself: the ad manager put them into the adapters before opening it,
// so a video it starts rewards the requester as usual. Its waits run in unscaled time: it takes
// every touch, so nothing that stops the game's time may hold it up.
//
// A scene component reached through Singleton<VideoLoadingPopup>::instance(); its overlay is
// the first child of its object.
#include <string>

#include "common/Singleton.h"
#include "engine/gui/gui.h"

class AdsManager;
class FirebaseEventManager;

class VideoLoadingPopup : public Singleton<VideoLoadingPopup> {
 public:
  eng::GameObject* loadingPanel = nullptr;  // the first child, taken at creation
  float showAdsTime = 3.0f;
  float showAdsFailedTime = 1.5f;
  std::string loadingText = "Loading...";
  std::string notReadyText = "Reward is not ready\nTry again";
  eng::Text* txtTitle = nullptr;           // authored in the scene
  eng::Ref<AdsManager> _adsManager;         // authored in the scene; else the manager singleton

  void Awake() override;
  void Start() override;

  void DisplayVideoLoading(bool isShow);
  void CheckVideo();
  void CheckLoadingTimeout();

  bool isShown() const { return loadingPanel && loadingPanel->activeSelf(); }

 private:
  AdsManager* Manager();
  eng::Ref<FirebaseEventManager> firebaseEvent;
};
