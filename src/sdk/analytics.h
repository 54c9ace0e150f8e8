#pragma once
// The analytics client's desktop stand-in: takes events (a name and typed parameters, text or
// integer, in order) and appends each as one JSON line to "analytics.jsonl" in the data folder:
//   {"time":"2024-05-01T12:00:00.123Z","name":"ad_video_show",
//    "params":[{"name":"ad_video_position","type":"string","value":"popup_lose"}]}
// Lines from several processes sharing the folder never interleave (the file is opened for
// appending and each line goes out in one locked write). The events sent in a run of the app
// are also kept in memory by that run, for its state dump and for tests. Safe to call from any thread; an event
// that cannot be written is lost with a warning, as the real service loses it without notice.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace sdk::analytics {

struct Parameter {
  std::string name;
  std::variant<std::string, int64_t> value;

  Parameter(std::string n, std::string v) : name(std::move(n)), value(std::move(v)) {}
  Parameter(std::string n, const char* v) : name(std::move(n)), value(std::string(v)) {}
  Parameter(std::string n, int64_t v) : name(std::move(n)), value(v) {}
  Parameter(std::string n, int32_t v) : name(std::move(n)), value(int64_t(v)) {}
  bool isText() const { return std::holds_alternative<std::string>(value); }
};

struct Event {
  std::string name;
  std::vector<Parameter> params;
};

// The service's predefined virtual-currency events and their parameters.
inline constexpr const char* kEventSpendVirtualCurrency = "spend_virtual_currency";
inline constexpr const char* kEventEarnVirtualCurrency = "earn_virtual_currency";
inline constexpr const char* kParameterItemName = "item_name";
inline constexpr const char* kParameterValue = "value";
inline constexpr const char* kParameterVirtualCurrencyName = "virtual_currency_name";

// Sends one event. The file is "<data folder>/analytics.jsonl", where the data folder is the
// running app's (or the one set by SetOutputFolder).
void LogEvent(const std::string& name, const std::vector<Parameter>& params = {});

// Overrides the folder the file is written to (empty: the running app's data folder).
void SetOutputFolder(const std::string& folder);
// The file events are appended to right now (empty when there is no folder).
std::string OutputPath();

// The events the running app sent in this run, oldest first (the last kMaxKept); with no app
// running, those sent while none ran.
inline constexpr size_t kMaxKept = 1000;
std::vector<Event> SentEvents();
void ClearSentEvents();

// One event as its JSON line (without the line feed); used by LogEvent.
std::string ToJsonLine(const Event& e, int64_t unixMillis);

}  // namespace sdk::analytics
