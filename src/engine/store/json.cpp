// JSON helpers: shortest exact float text, typed reads with defaults, non-throwing parse/dump.
#include "engine/store/json.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace eng::json {
namespace {

bool SameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// Halfway between FLT_MAX and 2^128: doubles below it in magnitude round to a finite float.
constexpr double kFloatOverflow = 0x1.ffffffp+127;

}  // namespace

Json FromFloat(float f) {
  if (!std::isfinite(f)) return Json(nullptr);
  // nlohmann prints a double as its shortest round-trip text, so storing the double read from
  // the shortest float text makes it print exactly that text. The reader turns the text into a
  // double and then a float, so check that path too (it can round differently from strtof).
  char text[32];
  for (int digits = 6; digits <= 9; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, double(f));
    double d = std::strtod(text, nullptr);
    if (SameBits(std::strtof(text, nullptr), f) && SameBits(static_cast<float>(d), f)) {
      return Json(d);
    }
  }
  return Json(double(f));  // the exact value: longer text, still reads back to f
}

float ToFloat(const Json& j, float def) {
  if (j.is_number_integer()) return static_cast<float>(j.get<int64_t>());
  if (j.is_number_unsigned()) return static_cast<float>(j.get<uint64_t>());
  if (j.is_number_float()) {
    double d = j.get<double>();
    if (std::isnan(d) || std::fabs(d) >= kFloatOverflow) return def;
    return static_cast<float>(d);
  }
  return def;
}

int64_t ToInt64(const Json& j, int64_t def) {
  if (j.is_number_integer()) return j.get<int64_t>();
  if (j.is_number_unsigned()) {
    uint64_t u = j.get<uint64_t>();
    return u <= uint64_t(std::numeric_limits<int64_t>::max()) ? int64_t(u) : def;
  }
  if (j.is_number_float()) {
    double d = j.get<double>();
    // [-2^63, 2^63) converts exactly; anything with a fraction is not an integer.
    if (std::isfinite(d) && d == std::trunc(d) && d >= -0x1p63 && d < 0x1p63) return int64_t(d);
  }
  return def;
}

std::optional<Json> Parse(const std::string& text) {
  Json j = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

std::string Dump(const Json& j) {
  return j.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

}  // namespace eng::json
