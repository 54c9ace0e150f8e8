#pragma once
// The advertising part of the game screen: the ad manager with its authored unit id sets, and
// the video loading popup's overlay.
#include "engine/scene/scene.h"

namespace content {

// The ad manager, with the unit ids of assets/ads_id_admob1.json and ads_id_admob2.json.
void BuildAdsManager(eng::Scene& s);
// The video loading popup under the screen canvas (above the popups).
void BuildVideoLoadingPopup(eng::Scene& s, eng::GameObject* canvas);

}  // namespace content
