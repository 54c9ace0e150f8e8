// Stored form of the saved board.
#include "core/GameplayData.h"

#include <limits>

#include "engine/base/log.h"

// Turns a board into JSON text and back, leaving the form of the cube entries to CubeInfo. Reading
// gives up on the whole board when the text is not an object or its cube list is not an array, but
// a single bad cube entry is only skipped and logged. A record without a cube list is accepted and
// comes back with no cubes.
std::string GameplayData::ToJson() const {
  eng::json::Json j = eng::json::Json::object();
  j["score"] = score;
  eng::json::Json arr = eng::json::Json::array();
  for (const CubeInfo& c : data) arr.push_back(c.ToJson());
  j["data"] = std::move(arr);
  j["gunValue"] = gunValue;
  return eng::json::Dump(j);
}

std::optional<GameplayData> GameplayData::FromJson(const std::string& text, const char* what) {
  auto parsed = eng::json::Parse(text);
  if (!parsed || !parsed->is_object()) {
    eng::log::Warn("GameplayData: the ", what, " is not a board record: ", eng::log::Clip(text));
    return std::nullopt;
  }
  const auto& j = *parsed;
  GameplayData g;
  if (auto it = j.find("score"); it != j.end()) g.score = eng::json::ToInt64(*it, 0);
  if (auto it = j.find("data"); it != j.end()) {
    if (!it->is_array()) {
      eng::log::Warn("GameplayData: the ", what, " has no cube list: ", eng::log::Clip(text));
      return std::nullopt;
    }
    for (const auto& e : *it) {
      if (auto c = CubeInfo::FromJson(e)) {
        g.data.push_back(*c);
      } else {
        eng::log::Warn("GameplayData: skipped a cube entry that is not a record in the ", what);
      }
    }
  }
  if (auto it = j.find("gunValue"); it != j.end()) {
    int64_t v = eng::json::ToInt64(*it, 2);
    // The range is checked in 64 bits before narrowing, since 4294967298 would turn into 2 as an
    // int32_t. A value such as 3 passes here; the power-of-two test comes in SaveGameplayData.
    if (v < 2 || v > std::numeric_limits<int32_t>::max()) {
      eng::log::Warn("GameplayData: launcher value ", v, " out of range in the ", what, "; using 2");
      v = 2;
    }
    g.gunValue = int32_t(v);
  }
  return g;
}
