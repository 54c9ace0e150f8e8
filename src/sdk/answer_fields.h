#pragma once
// Reading the fields of an answer from outside (a server, a transport, a file the game keeps)
// with checked types. The JSON library throws when a field has another type than the one asked
// for, which on a service thread or the main-thread queue ends the game; AnswerFields never
// throws: a field of the wrong type, a missing required field or a number out of range marks
// the whole answer as unreadable, with a reason naming the field, and the caller fails the call
// (or ignores the entry) with a log line, as it would for a network failure.
//
//   sdk::AnswerFields f(body);
//   std::string id = f.Text("UserId");               // required
//   int64_t expires = f.Int("ExpiresAt", 0);          // optional, 0 when absent
//   if (!f.ok()) return Fail(f.error());              // "UserId is a number, not a text"
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace sdk {

class AnswerFields {
 public:
  explicit AnswerFields(const nlohmann::json& j) : j_(j) {
    if (!j_.is_object()) Fail(std::string("the answer is ") + TypeName(j_) + ", not an object");
  }

  bool ok() const { return error_.empty(); }
  // The first problem found ("DisplayName is a number, not a text"); empty when ok.
  const std::string& error() const { return error_; }

  // A text; absent: `fallback`, or an error when there is none.
  std::string Text(const char* key, std::optional<std::string> fallback = std::nullopt) {
    const nlohmann::json* v = Find(key, fallback.has_value());
    if (!v) return fallback.value_or(std::string());
    if (!v->is_string()) return Wrong(key, *v, "a text"), fallback.value_or(std::string());
    return v->get<std::string>();
  }

  // A whole number within [lo, hi] (a number with a fraction is not one).
  int64_t Int(const char* key, std::optional<int64_t> fallback = std::nullopt,
              int64_t lo = std::numeric_limits<int64_t>::min(), int64_t hi = std::numeric_limits<int64_t>::max()) {
    const nlohmann::json* v = Find(key, fallback.has_value());
    if (!v) return fallback.value_or(0);
    int64_t out = 0;
    if (v->is_number_unsigned()) {
      const uint64_t u = v->get<uint64_t>();
      if (u > uint64_t(std::numeric_limits<int64_t>::max())) return OutOfRange(key, lo, hi), fallback.value_or(0);
      out = int64_t(u);
    } else if (v->is_number_integer()) {
      out = v->get<int64_t>();
    } else {
      return Wrong(key, *v, "a whole number"), fallback.value_or(0);
    }
    if (out < lo || out > hi) return OutOfRange(key, lo, hi), fallback.value_or(0);
    return out;
  }
  int32_t Int32(const char* key, std::optional<int32_t> fallback = std::nullopt) {
    return int32_t(Int(key, fallback, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
  }

  bool Bool(const char* key, std::optional<bool> fallback = std::nullopt) {
    const nlohmann::json* v = Find(key, fallback.has_value());
    if (!v) return fallback.value_or(false);
    if (!v->is_boolean()) return Wrong(key, *v, "true or false"), fallback.value_or(false);
    return v->get<bool>();
  }

  // A list of texts; absent: empty (or an error when `required`).
  std::vector<std::string> Texts(const char* key, bool required = false) {
    std::vector<std::string> out;
    const nlohmann::json* v = Find(key, !required);
    if (!v) return out;
    if (!v->is_array()) return Wrong(key, *v, "a list of texts"), out;
    for (const auto& e : *v) {
      if (!e.is_string()) {
        Fail(std::string(key) + " holds " + TypeName(e) + ", not only texts");
        return {};
      }
      out.push_back(e.get<std::string>());
    }
    return out;
  }

  // The field itself, when it is there and of kind `kind` (object or array); else an error
  // unless it is absent and not required.
  const nlohmann::json* Object(const char* key, bool required = true) { return Kind(key, required, true); }
  const nlohmann::json* Array(const char* key, bool required = true) { return Kind(key, required, false); }

  // Marks the answer unreadable (the first reason is kept).
  void Fail(const std::string& why) {
    if (error_.empty()) error_ = why;
  }

  static const char* TypeName(const nlohmann::json& v) {
    switch (v.type()) {
      case nlohmann::json::value_t::null: return "null";
      case nlohmann::json::value_t::boolean: return "true or false";
      case nlohmann::json::value_t::string: return "a text";
      case nlohmann::json::value_t::array: return "a list";
      case nlohmann::json::value_t::object: return "an object";
      case nlohmann::json::value_t::discarded: return "no JSON";
      default: return "a number";
    }
  }

 private:
  const nlohmann::json* Find(const char* key, bool optional) {
    if (!j_.is_object()) return nullptr;
    auto it = j_.find(key);
    if (it == j_.end()) {
      if (!optional) Fail(std::string(key) + " is missing");
      return nullptr;
    }
    return &*it;
  }
  void Wrong(const char* key, const nlohmann::json& v, const char* wanted) {
    Fail(std::string(key) + " is " + TypeName(v) + ", not " + wanted);
  }
  void OutOfRange(const char* key, int64_t lo, int64_t hi) {
    Fail(std::string(key) + " is outside " + std::to_string(lo) + ".." + std::to_string(hi));
  }
  const nlohmann::json* Kind(const char* key, bool required, bool object) {
    const nlohmann::json* v = Find(key, !required);
    if (!v) return nullptr;
    if (object ? !v->is_object() : !v->is_array()) {
      Wrong(key, *v, object ? "an object" : "a list");
      return nullptr;
    }
    return v;
  }

  const nlohmann::json& j_;
  std::string error_;
};

}  // namespace sdk
