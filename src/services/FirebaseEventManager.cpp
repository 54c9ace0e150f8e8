// The analytics logger: echoes to the debug log, then hands each event to the analytics client.
#include "services/FirebaseEventManager.h"

#include "core/GameData.h"
#include "engine/base/log.h"
#include "sdk/analytics.h"

namespace {
using sdk::analytics::Parameter;

// Every event in this class leaves through here, with its parameters in the order given. Without a
// list the event is sent with no parameters.
void Send(const std::string& name, std::vector<Parameter> params = {}) {
  sdk::analytics::LogEvent(name, params);
}

// Kept apart from Send because not every overload echoes; an event missing from the debug log may
// still have been sent.
void Echo(const std::string& text) { eng::log::Info(text); }

}  // namespace

FirebaseEventManager::~FirebaseEventManager() {
  // Clears the cached pointer only if it is this object. When another logger has already been
  // cached, the end of the old one must not drop it.
  if (_instance == this) _instance = nullptr;
}

FirebaseEventManager* FirebaseEventManager::instance() {
  // Searches the current scene only while nothing is cached. A failed search leaves the pointer
  // null, so the next call searches again and a logger that appears later is still found.
  if (!_instance) _instance = eng::CurrentScene().FindObjectOfType<FirebaseEventManager>(true);
  return _instance;
}

// The overloads differ in the number and types of their arguments: an event with n parameters
// takes 2n + 1 of them. Each combination of text and integer values needs its own overload.
void FirebaseEventManager::LogEvent(const std::string& eventType) {
  Echo("eventname: " + eventType);
  Send(eventType);
}

void FirebaseEventManager::LogEvent(const std::string& eventType, const std::string& paramName,
                                    const std::string& paramValue) {
  Echo("eventname: " + eventType + "\n" + paramName + ": " + paramValue);
  // The outer braces are the parameter list and the inner pair is one parameter, its name followed
  // by its value.
  Send(eventType, {{paramName, paramValue}});
}

// The value stays an integer on its way to the client: passing 10 selects this overload, passing
// "10" the text one, and the two reach analytics as different types.
void FirebaseEventManager::LogEvent(const std::string& eventType, const std::string& paramName,
                                    int64_t paramValue) {
  Send(eventType, {{paramName, paramValue}});
}

void FirebaseEventManager::LogEvent(const std::string& eventType, const std::string& paramName,
                                    const std::string& paramValue, const std::string& paramName2,
                                    const std::string& paramValue2) {
  Echo("eventname: " + eventType + "\n" + paramName + ": " + paramValue + "\n" + paramName2 + ": " +
       paramValue2);
  Send(eventType, {{paramName, paramValue}, {paramName2, paramValue2}});
}

// Both values must be integers here. A text value followed by an integer has its own overload
// below, while an integer followed by text has none.
void FirebaseEventManager::LogEvent(const std::string& eventType, const std::string& paramName,
                                    int64_t paramValue, const std::string& paramName2,
                                    int64_t paramValue2) {
  Send(eventType, {{paramName, paramValue}, {paramName2, paramValue2}});
}

void FirebaseEventManager::LogEvent(const std::string& eventType, const std::string& paramName,
                                    const std::string& paramValue, const std::string& paramName2,
                                    int64_t paramValue2) {
  Send(eventType, {{paramName, paramValue}, {paramName2, paramValue2}});
}

void FirebaseEventManager::LogEvent(const std::string& eventType, const std::string& paramName,
                                    const std::string& paramValue, const std::string& paramName2,
                                    const std::string& paramValue2, const std::string& paramName3,
                                    const std::string& paramValue3) {
  Send(eventType, {{paramName, paramValue}, {paramName2, paramValue2}, {paramName3, paramValue3}});
}

void FirebaseEventManager::LogEvent(const std::string& eventType, const std::string& paramName,
                                    const std::string& paramValue, const std::string& paramName2,
                                    const std::string& paramValue2, const std::string& paramName3,
                                    int64_t paramValue3) {
  // The integer is turned into text for the echo alone; Send below still gets it as a number.
  Echo("eventname: " + eventType + "\n" + paramName + ": " + paramValue + "\n" + paramName2 + ": " +
       paramValue2 + "\n" + paramName3 + ": " + std::to_string(paramValue3));
  Send(eventType, {{paramName, paramValue}, {paramName2, paramValue2}, {paramName3, paramValue3}});
}

void FirebaseEventManager::LogEvent(const std::string& eventType, const std::string& paramName,
                                    const std::string& paramValue, const std::string& paramName2,
                                    const std::string& paramValue2, const std::string& paramName3,
                                    const std::string& paramValue3, const std::string& paramName4,
                                    const std::string& paramValue4) {
  Send(eventType, {{paramName, paramValue},
                   {paramName2, paramValue2},
                   {paramName3, paramValue3},
                   {paramName4, paramValue4}});
}

// The mixed form has a fixed order, two text values and then two integers, so callers have to
// arrange their parameters to fit it.
void FirebaseEventManager::LogEvent(const std::string& eventType, const std::string& paramName,
                                    const std::string& paramValue, const std::string& paramName2,
                                    const std::string& paramValue2, const std::string& paramName3,
                                    int64_t paramValue3, const std::string& paramName4,
                                    int64_t paramValue4) {
  Send(eventType, {{paramName, paramValue},
                   {paramName2, paramValue2},
                   {paramName3, paramValue3},
                   {paramName4, paramValue4}});
}

// The level is passed as text even when it is a number, so level 12 is sent as "12".
void FirebaseEventManager::LogLevelEvent(const std::string& eventType, const std::string& level) {
  Echo("eventname: " + eventType + "\nlevel: " + level);
  Send(eventType, {{analytics_events::level_name, level}});
}

// One call sends two events, the game's own and then the standard currency event with the same
// position and value. A caller that also used LogEventCurrencySpend would count the spending
// twice.
void FirebaseEventManager::LogEventEconomySpend(const std::string& position, int64_t value) {
  Send(analytics_events::economy_spend, {{"economy_spend_position", position},
                                         {"economy_spend_type", "coin"},
                                         {"economy_spend_value", value}});
  LogEventCurrencySpend(position, value);
}

void FirebaseEventManager::LogEventEconomyEarn(const std::string& position, int64_t value) {
  Send(analytics_events::economy_earn, {{"economy_earn_position", position},
                                        {"economy_earn_type", "coin"},
                                        {"economy_earn_value", value}});
  // The position goes into the first event only, because the currency event for earning has no
  // parameter for it.
  LogEventCurrencyEarn(value);
}

// Uses the event and parameter names predefined by the analytics library, with the position as the
// item name. The currency is always "coin", and the value is passed on as given, without a check
// of its sign.
void FirebaseEventManager::LogEventCurrencySpend(const std::string& position, int64_t value) {
  Send(sdk::analytics::kEventSpendVirtualCurrency, {{sdk::analytics::kParameterItemName, position},
                                                    {sdk::analytics::kParameterValue, value},
                                                    {sdk::analytics::kParameterVirtualCurrencyName, "coin"}});
}

void FirebaseEventManager::LogEventCurrencyEarn(int64_t value) {
  Send(sdk::analytics::kEventEarnVirtualCurrency, {{sdk::analytics::kParameterValue, value},
                                                   {sdk::analytics::kParameterVirtualCurrencyName, "coin"}});
}

// The count becomes part of the event name, so each count is an event of its own. The prefix
// already ends in an underscore: "campaign_ad_total_view_" and "10" give
// "campaign_ad_total_view_10". Nothing here filters counts, so callers decide which ones are worth
// sending.
void FirebaseEventManager::LogCampaign(const std::string& prefix, const std::string& viewCount) {
  const std::string name = prefix + viewCount;
  Echo("eventname: " + name);
  // Day and session are read from GameData at the moment of sending and turned into text.
  Send(name, {{analytics_events::day, std::to_string(GameData::playDayCount())},
              {analytics_events::session, std::to_string(GameData::playSessionCount())}});
}

// Nothing here adds up the other ad counts; the caller passes the total itself.
void FirebaseEventManager::LogEventAdsPerday(const std::string& viewCount) {
  LogCampaign(analytics_events::campaign_ad_total_view_, viewCount);
}
// A count of "5" is sent as "campaign_complete_level_5".
void FirebaseEventManager::LogEventCompleteLevelCount(const std::string& viewCount) {
  LogCampaign(analytics_events::campaign_complete_level_, viewCount);
}
// Sends only the event for this kind of ad; the total has to be logged by a separate call.
void FirebaseEventManager::LogEventInterCountPerday(const std::string& viewCount) {
  LogCampaign(analytics_events::campaign_ad_inter_view_, viewCount);
}
// Same path as the method above, under the video prefix, so equal counts of the two kinds remain
// distinct events.
void FirebaseEventManager::LogEventVideoCountPerday(const std::string& viewCount) {
  LogCampaign(analytics_events::campaign_ad_video_view_, viewCount);
}
