#pragma once
// One network slot's ad unit ids: application, banner, interstitial and rewarded video. The
// sets are authored data (assets/ads_id_admob1.json, assets/ads_id_admob2.json); IdTest gives
// the network's public test units.
#include <optional>
#include <string>

struct IDAds {
  std::string IdApp;     // carried, not read by the adapter
  std::string IdBanner;
  std::string IdInter;
  std::string IdVideo;

  static IDAds IdTest();
  // Reads {"IdApp": ..., "IdBanner": ..., "IdInter": ..., "IdVideo": ...}; nullopt (with a log
  // line naming `what`) when the text is not such an object of texts.
  static std::optional<IDAds> FromJson(const std::string& text, const std::string& what);
  bool empty() const { return IdBanner.empty() && IdInter.empty() && IdVideo.empty(); }
};
