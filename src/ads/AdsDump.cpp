// The "ads" section of the state dump.
#include "ads/AdsDump.h"

#include "ads/AdsManager.h"
#include "ads/VideoLoadingPopup.h"
#include "sdk/admob/admob.h"

namespace ads {

// Writes the ad state into the caller's JSON object key by key. The two on-screen values come from
// the ad SDK and are written even without a manager. When no manager is found, "manager" is set to
// null and the later keys are left out, so a reader must expect this short form.
void FillDump(eng::json::Json& out) {
  using eng::json::Json;
  out["onScreen"] = sdk::admob::FullScreenOnScreen();
  out["bannerOnScreen"] = sdk::admob::BannerOnScreen();
  // Find only: the dump must not create a manager in a scene that has none.
  AdsManager* m = AdsManager::HasInstance() ? AdsManager::instance() : eng::CurrentScene().FindObjectOfType<AdsManager>();
  if (!m) {
    out["manager"] = nullptr;
    return;
  }
  Json adapters = Json::array();
  for (Admob* a : {m->primary(), m->secondary()}) {
    // Both adapters are null until InitAds has run; a manager found before that gives an empty
    // "adapters" array.
    if (!a) continue;
    Json j = Json::object();
    j["type"] = a->typeAds();
    j["inter"] = a->InterState();
    j["video"] = a->VideoState();
    j["banner"] = a->BannerState();
    j["bannerLoadError"] = a->IsLoadBannerError();
    adapters.push_back(std::move(j));
  }
  out["adapters"] = std::move(adapters);
  out["isTestAds"] = m->_isTestAds;
  out["nextTimeShowInter"] = eng::json::FromFloat(m->nextTimeShowInter());
  out["levelStartInter"] = m->levelStartInter();
  out["distanceTimeShowInter"] = m->distanceTimeShowInter();
  out["distanceTimeBetweenShowVideoToInter"] = m->distanceTimeBetweenShowVideoToInter();
  out["isVideoShowed"] = m->isVideoShowed;
  out["AdInterCount"] = m->AdInterCount;
  out["AdVideoCount"] = m->AdVideoCount;
  auto* popup = VideoLoadingPopup::HasInstance() ? VideoLoadingPopup::instance()
                                                 : eng::CurrentScene().FindObjectOfType<VideoLoadingPopup>();
  // Without a popup this is plain false, not null.
  out["videoLoading"] = popup && popup->isShown();
}

}  // namespace ads
