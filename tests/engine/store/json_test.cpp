// JSON helpers: shortest exact float text, typed reads, and parse/dump of good and bad text.
#include "engine/store/json.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

namespace {

using eng::json::Dump;
using eng::json::FromFloat;
using eng::json::Json;
using eng::json::Parse;
using eng::json::ToFloat;
using eng::json::ToInt64;

uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

// Text written for a float and the float read back from that text.
float RoundTrip(float f) {
  auto parsed = Parse(Dump(FromFloat(f)));
  EXPECT_TRUE(parsed.has_value());
  return parsed ? ToFloat(*parsed, std::nanf("")) : std::nanf("");
}

TEST(JsonFloat, ShortestTextThatReadsBackExactly) {
  struct Case { float f; const char* text; };
  const Case cases[] = {
      {0.5f, "0.5"},
      {0.1f, "0.1"},
      {-15.81f, "-15.81"},
      {1e-7f, "1e-07"},
      {123456.789f, "123456.79"},
      {FLT_MAX, "3.4028235e+38"},
      {-FLT_MAX, "-3.4028235e+38"},
      {FLT_MIN, "1.1754944e-38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {1.0f, "1.0"},
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {16777216.0f, "16777216.0"},
      {0.3f, "0.3"},
      {2.0f / 3.0f, "0.6666667"},
      // nlohmann cannot print 1.0000637 for any double (it gives 1.0000637000000001); a
      // neighbour of the same length that reads back to the same float is written instead.
      {1.0000637f, "1.0000636"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Dump(FromFloat(c.f)), c.text) << c.text;
    EXPECT_EQ(Bits(RoundTrip(c.f)), Bits(c.f)) << c.text;
  }
}

TEST(JsonFloat, RandomFloatsRoundTripBitExactly) {
  std::mt19937 rng(20240611);
  int checked = 0;
  while (checked < 20000) {
    float f = std::bit_cast<float>(uint32_t(rng()));
    if (!std::isfinite(f)) continue;
    ++checked;
    const std::string text = Dump(FromFloat(f));
    ASSERT_EQ(Bits(RoundTrip(f)), Bits(f)) << text;
    // Never more than the 9 significant digits that always suffice (the exact value of a
    // float can need up to 112).
    std::string mantissa = text.substr(0, text.find('e'));
    std::string digits;
    for (char c : mantissa) if (c >= '0' && c <= '9') digits += c;
    digits.erase(0, digits.find_first_not_of('0'));
    digits.erase(digits.find_last_not_of('0') + 1);
    ASSERT_LE(digits.size(), 9u) << text;
  }
}

TEST(JsonFloat, NonFiniteFloatsBecomeNull) {
  EXPECT_TRUE(FromFloat(std::numeric_limits<float>::infinity()).is_null());
  EXPECT_TRUE(FromFloat(-std::numeric_limits<float>::infinity()).is_null());
  EXPECT_TRUE(FromFloat(std::nanf("")).is_null());
}

TEST(JsonRead, ToFloatTakesNumbersOnly) {
  EXPECT_EQ(ToFloat(Json(3), -1.0f), 3.0f);
  EXPECT_EQ(ToFloat(Json(uint64_t(1) << 40), -1.0f), 1099511627776.0f);
  EXPECT_EQ(ToFloat(*Parse("18446744073709551615"), -1.0f), 18446744073709551616.0f);
  EXPECT_EQ(ToFloat(Json(0.25), -1.0f), 0.25f);
  EXPECT_EQ(ToFloat(*Parse("3.4028235e38"), -1.0f), FLT_MAX);  // rounds to FLT_MAX, not out of range
  EXPECT_EQ(ToFloat(*Parse("1e300"), -1.0f), -1.0f);           // no float is that large
  EXPECT_EQ(ToFloat(*Parse("-1e39"), -1.0f), -1.0f);
  EXPECT_EQ(ToFloat(Json("2.5"), -1.0f), -1.0f);
  EXPECT_EQ(ToFloat(Json(true), -1.0f), -1.0f);
  EXPECT_EQ(ToFloat(Json(nullptr), -1.0f), -1.0f);
  EXPECT_EQ(ToFloat(Json::array({1}), -1.0f), -1.0f);
}

TEST(JsonRead, ToInt64TakesWholeNumbersInRange) {
  EXPECT_EQ(ToInt64(*Parse("42"), -1), 42);
  EXPECT_EQ(ToInt64(*Parse("-9223372036854775808"), -1), INT64_MIN);
  EXPECT_EQ(ToInt64(*Parse("9223372036854775807"), -1), INT64_MAX);
  EXPECT_EQ(ToInt64(*Parse("9223372036854775808"), -1), -1);  // parsed as unsigned, too big
  EXPECT_EQ(ToInt64(*Parse("3.0"), -1), 3);
  EXPECT_EQ(ToInt64(*Parse("3.5"), -1), -1);
  EXPECT_EQ(ToInt64(*Parse("1e19"), -1), -1);
  EXPECT_EQ(ToInt64(*Parse("\"7\""), -1), -1);
  EXPECT_EQ(ToInt64(*Parse("true"), -1), -1);
  EXPECT_EQ(ToInt64(*Parse("null"), -1), -1);
}

TEST(JsonParse, BadTextGivesNullopt) {
  const std::string bad[] = {
      "", " ", "{", "[1,2", "{\"a\":}", "{\"a\" 1}", "tru", "1 2", "{'a':1}", "[1,]", "nan", "01",
      "\"unterminated", "{\"a\":1}}", std::string("\xff\xfe", 2), "/* comment */ 1",
      std::string(300, '[') + std::string(300, ']'),  // deeper than any record of ours
  };
  for (const std::string& text : bad) EXPECT_FALSE(Parse(text).has_value()) << text.substr(0, 40);
  // Very deep nesting is refused without overflowing the stack.
  EXPECT_FALSE(Parse(std::string(200000, '[') + std::string(200000, ']')).has_value());
}

TEST(JsonParse, GoodTextKeepsMemberOrderAndDumpsCompact) {
  auto j = Parse(" { \"z\" : 1 , \"a\" : [ 1 , 2 ], \"m\": {\"y\": null, \"b\": \"t\"} } ");
  ASSERT_TRUE(j.has_value());
  EXPECT_EQ(Dump(*j), R"({"z":1,"a":[1,2],"m":{"y":null,"b":"t"}})");
  EXPECT_TRUE(Parse(std::string(200, '[') + std::string(200, ']')).has_value());

  Json built;
  built["b"] = 1;
  built["a"] = Json::array({1, 2});
  built["w"] = FromFloat(0.1f);
  EXPECT_EQ(Dump(built), R"({"b":1,"a":[1,2],"w":0.1})");
}

TEST(JsonDump, InvalidUtf8IsReplacedNotThrown) {
  Json j = {{"name", std::string("ab\xff", 3)}};
  EXPECT_EQ(Dump(j), "{\"name\":\"ab\xEF\xBF\xBD\"}");
}

}  // namespace
