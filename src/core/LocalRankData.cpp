// The local top three's stored form.
#include "core/LocalRankData.h"

#include "engine/base/log.h"
#include "engine/store/json.h"

// Converts the three best scores to and from a small JSON record, keeping the order it is given,
// since nothing here sorts them.
std::string LocalRankData::ToJson() const {
  eng::json::Json j = eng::json::Json::object();
  j["rank"] = eng::json::Json::array({rank[0], rank[1], rank[2]});
  return eng::json::Dump(j);
}

std::optional<LocalRankData> LocalRankData::FromJson(const std::string& text) {
  auto parsed = eng::json::Parse(text);
  // The tests run in this order because looking up "rank" needs a text that parsed and is an
  // object.
  if (!parsed || !parsed->is_object() || !parsed->contains("rank") || !(*parsed)["rank"].is_array()) {
    eng::log::Warn("LocalRankData: stored rank list is not a rank record: ", eng::log::Clip(text));
    return std::nullopt;
  }
  const auto& arr = (*parsed)["rank"];
  // A wrong length is only logged: [50,20] reads as 50, 20, 0 and [9,7,5,3] as 9, 7, 5.
  if (arr.size() != 3) {
    eng::log::Warn("LocalRankData: stored rank list has ", arr.size(), " entries, using the first three");
  }
  LocalRankData out;
  for (size_t i = 0; i < 3 && i < arr.size(); ++i) out.rank[i] = eng::json::ToInt64(arr[i], 0);
  return out;
}
