// Stored form of one saved cube.
#include "core/CubeInfo.h"

#include <charconv>
#include <cstring>

namespace {
// Significant digits of a number's text: from the first non-zero digit to the last one, before
// any exponent.
int SignificantDigits(const char* begin, const char* end) {
  int first = -1, last = -1, n = 0;
  for (const char* c = begin; c < end && *c != 'e' && *c != 'E'; ++c) {
    if (*c < '0' || *c > '9') continue;
    if (*c != '0') {
      if (first < 0) first = n;
      last = n;
    }
    ++n;
  }
  return first < 0 ? 1 : last - first + 1;
}

// A float as a JSON number that reads back to exactly the same float. The board is saved at
// every pause, so this takes the quick road: the shortest text of the float, kept as the
// double it reads as (the JSON writer then prints that text). In the rare cases where the
// double does not narrow back to the same float, or the writer would print more digits, the
// careful general conversion decides.
eng::json::Json ExactFloat(float f) {
  char buf[48];
  auto written = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  if (written.ec == std::errc()) {
    double d = 0.0;
    auto read = std::from_chars(buf, written.ptr, d);
    const float back = static_cast<float>(d);
    if (read.ec == std::errc() && std::memcmp(&back, &f, sizeof f) == 0 && d == d) {
      eng::json::Json j(d);
      const std::string text = j.dump();
      if (SignificantDigits(text.data(), text.data() + text.size()) <= SignificantDigits(buf, written.ptr)) return j;
    }
  }
  return eng::json::FromFloat(f);
}

eng::json::Json Vec(const glm::vec3& v) {
  eng::json::Json j = eng::json::Json::object();
  j["x"] = ExactFloat(v.x);
  j["y"] = ExactFloat(v.y);
  j["z"] = ExactFloat(v.z);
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
