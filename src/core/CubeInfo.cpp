// Stored form of one saved cube.
#include "core/CubeInfo.h"

namespace {
eng::json::Json Vec(const glm::vec3& v) {
  eng::json::Json j = eng::json::Json::object();
  j["x"] = eng::json::FromFloat(v.x);
  j["y"] = eng::json::FromFloat(v.y);
  j["z"] = eng::json::FromFloat(v.z);
  return j;
}
glm::vec3 ReadVec(const eng::json::Json& j, const char* name, glm::vec3 def) {
  auto it = j.find(name);
  if (it == j.end() || !it->is_object()) return def;
  auto get = [&](const char* k, float d) {
    auto m = it->find(k);
    return m == it->end() ? d : eng::json::ToFloat(*m, d);
  };
  return {get("x", def.x), get("y", def.y), get("z", def.z)};
}
}  // namespace

eng::json::Json CubeInfo::ToJson() const {
  eng::json::Json j = eng::json::Json::object();
  j["p"] = Vec(p);
  j["r"] = Vec(r);
  j["v"] = v;
  return j;
}

std::optional<CubeInfo> CubeInfo::FromJson(const eng::json::Json& j) {
  if (!j.is_object()) return std::nullopt;
  CubeInfo c;
  c.p = ReadVec(j, "p", c.p);
  c.r = ReadVec(j, "r", c.r);
  if (auto it = j.find("v"); it != j.end()) c.v = eng::json::ToInt64(*it, c.v);
  return c;
}
