#pragma once
// JSON helpers used for stored records and config: exact float round-trips with short text,
// typed reads with defaults, and parsing that reports bad text instead of throwing.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace eng::json {

using Json = nlohmann::ordered_json;  // members keep insertion order (stored records depend on it)

// A JSON number whose text is the shortest decimal that reads back to exactly `f`
// (0.1f -> 0.1, not 0.10000000149011612). NaN and infinities have no JSON form: they give null.
Json FromFloat(float f);
// A number as float, else `def` (also for numbers outside the float range).
float ToFloat(const Json& j, float def);
// An integer (or a whole-valued number) that fits in int64, else `def`.
int64_t ToInt64(const Json& j, int64_t def);
// nullopt on text that is not one complete JSON value, or that nests arrays/objects more than
// 256 deep; never throws.
std::optional<Json> Parse(const std::string& text);
// Compact text, no spaces: {"a":1,"b":[1,2]}. Invalid UTF-8 in strings is replaced by U+FFFD.
std::string Dump(const Json& j);

}  // namespace eng::json
