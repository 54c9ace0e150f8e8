#pragma once
// The state dump's "ads" section: each adapter's interstitial and rewarded state, the banner,
// the pacing, the counters and the ad on screen.
#include "engine/store/json.h"

namespace ads {
void FillDump(eng::json::Json& out);
}
