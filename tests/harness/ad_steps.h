#pragma once
// Steps of the test ad network that gameplay and social tests share: letting interstitials show,
// reading which full-screen ad is up, and closing an interstitial as the player does.
#include <string>
#include <variant>

#include "core/GameData.h"
#include "engine/time/time.h"
#include "harness/harness.h"
#include "sdk/admob/admob.h"
#include "sdk/admob/test_driver.h"
#include "sdk/analytics.h"

namespace harness {

// From here on interstitials may show: the device has passed the first-show threshold and the
// game clock is past a new ad manager's first 30 s (the test ads loaded long before).
inline void AllowInterstitials(Harness& h) {
  GameData::interOn(true);
  if (eng::time::Now() < 30.1f) h.Seconds(30.1f - eng::time::Now());
}

// The full-screen ad up now: "none", "interstitial" or "rewarded".
inline std::string AdOnScreen() { return sdk::admob::FullScreenOnScreen(); }

// Closes the interstitial on screen as the player does; returns the position its close reported
// ("" when none was up).
inline std::string CloseInterstitial(Harness& h) {
  if (AdOnScreen() != "interstitial") return "";
  sdk::admob::TestDriver(sdk::admob::TestDriver::Clock::Frames).Close();
  h.Frames(2);
  std::string pos;
  for (auto& e : sdk::analytics::SentEvents())
    if (e.name == "ad_inter_show" && !e.params.empty()) pos = std::get<std::string>(e.params[0].value);
  return pos;
}

}  // namespace harness
