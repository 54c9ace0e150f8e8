// Ad unit id sets: the network's test set and the authored sets' file form.
#include "ads/IDAds.h"

#include "engine/base/log.h"
#include "engine/store/json.h"
#include "sdk/admob/admob.h"

// Builds sets of ad unit ids, either from the SDK's test constants or from JSON text, where a
// single missing or non-text id rejects the whole set.
IDAds IDAds::IdTest() {
  return IDAds{sdk::admob::kTestAppId, sdk::admob::kTestBannerId, sdk::admob::kTestInterstitialId,
               sdk::admob::kTestRewardedId};
}

std::optional<IDAds> IDAds::FromJson(const std::string& text, const std::string& what) {
  auto j = eng::json::Parse(text);
  if (!j || !j->is_object()) {
    eng::log::Warn("ad unit ids ", what, ": not a JSON object");
    return std::nullopt;
  }
  IDAds ids;
  // Pairs each key with the member it fills, so the loop writes straight into ids; on a failure
  // part way the half-filled set is dropped.
  for (auto [key, field] : {std::pair{"IdApp", &ids.IdApp}, std::pair{"IdBanner", &ids.IdBanner},
                            std::pair{"IdInter", &ids.IdInter}, std::pair{"IdVideo", &ids.IdVideo}}) {
    auto it = j->find(key);
    if (it == j->end() || !it->is_string()) {
      eng::log::Warn("ad unit ids ", what, ": \"", key, "\" missing or not a text");
      return std::nullopt;
    }
    *field = it->get<std::string>();
  }
  return ids;
}
