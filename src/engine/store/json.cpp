// JSON helpers: shortest exact float text, typed reads with defaults, non-throwing parse/dump.
#include "engine/store/json.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace eng::json {
namespace {

bool SameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// Halfway between FLT_MAX and 2^128: doubles below it in magnitude round to a finite float.
constexpr double kFloatOverflow = 0x1.ffffffp+127;
constexpr int kMaxDepth = 256;

// Digits of a number's text without its sign, point, exponent and leading/trailing zeros.
int SignificantDigits(const std::string& number) {
  std::string digits;
  for (char c : number) {
    if (c == 'e' || c == 'E') break;
    if (c >= '0' && c <= '9') digits += c;
  }
  size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return 1;
  size_t last = digits.find_last_not_of('0');
  return int(last - first + 1);
}

}  // namespace

Json FromFloat(float f) {
  if (!std::isfinite(f)) return Json(nullptr);
  // nlohmann prints a double as (nearly always) its shortest round-trip text, so storing the
  // double read from the float's shortest text makes it print that text. The reader turns the
  // text into a double and then a float, so that path is checked too (it can round differently
  // from strtof). nlohmann's printer misses the shortest text for about one float in six
  // hundred (texts lying close to the middle between two doubles) and prints 17 digits; then a
  // neighbouring decimal of the same length, or one digit longer, that reads back to the same
  // float is used instead.
  char text[40];
  for (int digits = 1; digits <= 9; ++digits) {
    std::snprintf(text, sizeof text, "%.*e", digits - 1, double(f));
    char* e = std::strchr(text, 'e');
    for (int step : {0, -1, 1}) {
      char candidate[40];
      if (step == 0) {
        std::snprintf(candidate, sizeof candidate, "%s", text);
      } else {
        // The same number of digits, one unit higher or lower in the last place.
        long long mantissa = 0;
        for (const char* c = text; c < e; ++c) {
          if (*c >= '0' && *c <= '9') mantissa = mantissa * 10 + (*c - '0');
        }
        mantissa += step;
        if (mantissa <= 0) continue;
        std::snprintf(candidate, sizeof candidate, "%s%llde%d", f < 0 ? "-" : "", mantissa,
                      std::atoi(e + 1) - (digits - 1));
      }
      double d = std::strtod(candidate, nullptr);
      if (!SameBits(std::strtof(candidate, nullptr), f) || !SameBits(static_cast<float>(d), f)) continue;
      if (SignificantDigits(Json(d).dump()) <= digits) return Json(d);
    }
  }
  return Json(double(f));  // the exact value: longer text, still reads back to f
}

float ToFloat(const Json& j, float def) {
  // is_number_integer() is also true for unsigned numbers, so those are taken first.
  if (j.is_number_unsigned()) return static_cast<float>(j.get<uint64_t>());
  if (j.is_number_integer()) return static_cast<float>(j.get<int64_t>());
  if (j.is_number_float()) {
    double d = j.get<double>();
    if (std::isnan(d) || std::fabs(d) >= kFloatOverflow) return def;
    return static_cast<float>(d);
  }
  return def;
}

int64_t ToInt64(const Json& j, int64_t def) {
  if (j.is_number_unsigned()) {
    uint64_t u = j.get<uint64_t>();
    return u <= uint64_t(std::numeric_limits<int64_t>::max()) ? int64_t(u) : def;
  }
  if (j.is_number_integer()) return j.get<int64_t>();
  if (j.is_number_float()) {
    double d = j.get<double>();
    // [-2^63, 2^63) converts exactly; anything with a fraction is not an integer.
    if (std::isfinite(d) && d == std::trunc(d) && d >= -0x1p63 && d < 0x1p63) return int64_t(d);
  }
  return def;
}

// True when arrays and objects in `text` nest deeper than `limit` (brackets inside strings do
// not count). Stops at the first bracket over the limit.
static bool NestsDeeperThan(const std::string& text, int limit) {
  int depth = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

std::optional<Json> Parse(const std::string& text) {
  // Copying, comparing and printing a value recurse once per nesting level, so text nested
  // deeper than any record of ours would overflow the stack later on: it counts as bad text,
  // and is refused before any of it is parsed or built.
  if (NestsDeeperThan(text, kMaxDepth)) return std::nullopt;
  Json j = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

std::string Dump(const Json& j) {
  return j.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

}  // namespace eng::json
