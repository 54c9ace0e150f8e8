#pragma once
// The analytics logger: the one component through which the game sends analytics events. One
// log operation per shape of event (no parameter up to four, text or integer values, sent in
// argument order), the numbered campaign events, and a debug echo of some events. The names of
// every event the game sends are the constants in `analytics_events`.
#include <cstdint>
#include <string>

#include "engine/scene/scene.h"

namespace analytics_events {
inline constexpr const char* level_start = "level_start";
inline constexpr const char* level_reset = "level_reset";
inline constexpr const char* level_end = "level_end";
inline constexpr const char* show_leaderboard = "show_leaderboard";
inline constexpr const char* campaign_first_open = "campaign_first_open";
inline constexpr const char* general_user_active = "general_user_active";
inline constexpr const char* ad_video_impression = "ad_video_impression";
inline constexpr const char* ad_video_show = "ad_video_show";
inline constexpr const char* ad_video_reward = "ad_video_reward";
inline constexpr const char* popup_video_not_ready = "popup_video_not_ready";
inline constexpr const char* ad_banner_load = "ad_banner_load";
inline constexpr const char* ad_banner_show = "ad_banner_show";
inline constexpr const char* ad_inter_load = "ad_inter_load";
inline constexpr const char* ad_inter_show = "ad_inter_show";
inline constexpr const char* economy_spend = "economy_spend";
inline constexpr const char* economy_earn = "economy_earn";
// Prefixes of the campaign events; the count follows directly ("campaign_ad_inter_view_10").
inline constexpr const char* campaign_ad_inter_view_ = "campaign_ad_inter_view_";
inline constexpr const char* campaign_ad_video_view_ = "campaign_ad_video_view_";
inline constexpr const char* campaign_ad_total_view_ = "campaign_ad_total_view_";
inline constexpr const char* campaign_complete_level_ = "campaign_complete_level_";

// Parameter names.
inline constexpr const char* ad_video_position = "ad_video_position";
inline constexpr const char* ad_video_rewardType = "ad_video_rewardType";
inline constexpr const char* ad_banner_load_result = "ad_banner_load_result";
inline constexpr const char* ad_inter_load_result = "ad_inter_load_result";
inline constexpr const char* ad_inter_position = "ad_inter_position";
inline constexpr const char* level_name = "level_name";
inline constexpr const char* day = "day";
inline constexpr const char* session = "session";

// The values of "ad_video_position" and "ad_video_rewardType".
inline constexpr const char* popup_cube_created = "popup_cube_created";
inline constexpr const char* popup_bomb = "popup_bomb";
inline constexpr const char* popup_heart = "popup_heart";
inline constexpr const char* popup_lose = "popup_lose";
inline constexpr const char* popup_cube_created_get_reward = "popup_cube_created_get_reward";
inline constexpr const char* popup_bomb_get = "popup_bomb_get";
inline constexpr const char* popup_heart_get = "popup_heart_get";
inline constexpr const char* popup_lose_continue = "popup_lose_continue";
}  // namespace analytics_events

class FirebaseEventManager : public eng::Component {
 public:
  ~FirebaseEventManager() override;

  // The logger of the loaded scene (found again after a scene load); nullptr when the scene has
  // none.
  static FirebaseEventManager* instance();

  // No parameter. Echo "eventname: <type>".
  void LogEvent(const std::string& eventType);
  // One parameter; the text form echoes the name and "param: value" on a second line.
  void LogEvent(const std::string& eventType, const std::string& paramName, const std::string& paramValue);
  void LogEvent(const std::string& eventType, const std::string& paramName, int64_t paramValue);
  // Two parameters; only the text-and-text form echoes.
  void LogEvent(const std::string& eventType, const std::string& paramName, const std::string& paramValue,
                const std::string& paramName2, const std::string& paramValue2);
  void LogEvent(const std::string& eventType, const std::string& paramName, int64_t paramValue,
                const std::string& paramName2, int64_t paramValue2);
  void LogEvent(const std::string& eventType, const std::string& paramName, const std::string& paramValue,
                const std::string& paramName2, int64_t paramValue2);
  // Three parameters; only the text, text, integer form echoes.
  void LogEvent(const std::string& eventType, const std::string& paramName, const std::string& paramValue,
                const std::string& paramName2, const std::string& paramValue2,
                const std::string& paramName3, const std::string& paramValue3);
  void LogEvent(const std::string& eventType, const std::string& paramName, const std::string& paramValue,
                const std::string& paramName2, const std::string& paramValue2,
                const std::string& paramName3, int64_t paramValue3);
  // Four parameters; no echo.
  void LogEvent(const std::string& eventType, const std::string& paramName, const std::string& paramValue,
                const std::string& paramName2, const std::string& paramValue2,
                const std::string& paramName3, const std::string& paramValue3,
                const std::string& paramName4, const std::string& paramValue4);
  void LogEvent(const std::string& eventType, const std::string& paramName, const std::string& paramValue,
                const std::string& paramName2, const std::string& paramValue2,
                const std::string& paramName3, int64_t paramValue3,
                const std::string& paramName4, int64_t paramValue4);

  // `eventType` with "level_name" = level.
  void LogLevelEvent(const std::string& eventType, const std::string& level);

  // Coin economy (no caller in the game yet); each also sends the service's currency event.
  void LogEventEconomySpend(const std::string& position, int64_t value);
  void LogEventEconomyEarn(const std::string& position, int64_t value);
  void LogEventCurrencySpend(const std::string& position, int64_t value);
  void LogEventCurrencyEarn(int64_t value);

  // Campaign events: the prefix followed by `viewCount` (a count already in decimal), with the
  // play-day and play-session counts as text parameters "day" and "session".
  void LogEventAdsPerday(const std::string& viewCount);
  void LogEventCompleteLevelCount(const std::string& viewCount);
  void LogEventInterCountPerday(const std::string& viewCount);
  void LogEventVideoCountPerday(const std::string& viewCount);

 private:
  void LogCampaign(const std::string& prefix, const std::string& viewCount);
  static inline FirebaseEventManager* _instance = nullptr;
};
