// Stored form of the saved board.
#include "core/GameplayData.h"

#include <cmath>
#include <limits>

#include "engine/base/log.h"

namespace {
// Where a stored cube may be: finite numbers, in a box around the lane (2.6 units either side of
// the middle, from behind the launcher to the end wall) with room for a cube in mid-jump and a stack far above it. A cube
// anywhere else cannot have come from play; it is dropped with a log line rather than rebuilt far
// away, and a non-number would be written as null, which the next start could not read.
bool InsideTheLane(const CubeInfo& c) {
  for (int i = 0; i < 3; ++i) {
    if (!std::isfinite(c.p[i]) || !std::isfinite(c.r[i])) return false;
  }
  return std::fabs(c.p.x) <= 10.0f && c.p.y >= -10.0f && c.p.y <= 1000.0f && c.p.z >= -10.0f && c.p.z <= 30.0f;
}
}  // namespace

std::string GameplayData::ToJson() const {
  eng::json::Json j = eng::json::Json::object();
  j["score"] = score;
  eng::json::Json arr = eng::json::Json::array();
  for (const CubeInfo& c : data) {
    if (!InsideTheLane(c)) {
      eng::log::Warn("GameplayData: a cube of ", c.v, " outside the lane (", c.p.x, ", ", c.p.y, ", ", c.p.z,
                     ") is not saved");
      continue;
    }
    arr.push_back(c.ToJson());
  }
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
        if (!InsideTheLane(*c)) {
          eng::log::Warn("GameplayData: dropped a cube of ", c->v, " outside the lane (", c->p.x, ", ", c->p.y, ", ",
                         c->p.z, ") in the ", what);
          continue;
        }
        g.data.push_back(*c);
      } else {
        eng::log::Warn("GameplayData: skipped a cube entry that is not a record in the ", what);
      }
    }
  }
  if (auto it = j.find("gunValue"); it != j.end()) {
    int64_t v = eng::json::ToInt64(*it, 2);
    if (v < 2 || v > std::numeric_limits<int32_t>::max()) {
      eng::log::Warn("GameplayData: launcher value ", v, " out of range in the ", what, "; using 2");
      v = 2;
    }
    g.gunValue = int32_t(v);
  }
  return g;
}
