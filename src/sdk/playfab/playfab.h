#pragma once
// The game backend's client library stand-in, shaped after the calls the game makes: the title
// id, the login with a social network token, the display name, player statistics and the three
// leaderboards. Every call returns at once; the request goes out through the backend transport
// (off the main thread) and its success or error handler runs later on the main thread, in the
// frame loop. Every call but the login carries the session ticket of the last login; without
// one it fails with "Must be logged in to call this method". Answers that arrive after the run
// that asked for them has ended (a test's app, say) are dropped.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace sdk::playfab {

struct PlayFabError {
  int HttpCode = 0;  // 0: the service could not be reached
  std::string Error;
  std::string ErrorMessage;
  std::map<std::string, std::vector<std::string>> ErrorDetails;
  std::string GenerateErrorReport() const;
};
using ErrorCallback = std::function<void(const PlayFabError&)>;

struct LoginWithFacebookRequest {
  std::string TitleId;
  std::string AccessToken;
  bool CreateAccount = false;
};
struct LoginResult {
  std::string PlayFabId;
  bool NewlyCreated = false;
};

struct UpdateUserTitleDisplayNameRequest {
  std::string DisplayName;
};
struct UpdateUserTitleDisplayNameResult {
  std::string DisplayName;
};

struct StatisticUpdate {
  std::string StatisticName;
  int32_t Value = 0;
};
struct UpdatePlayerStatisticsRequest {
  std::vector<StatisticUpdate> Statistics;
  // The game record of the game whose score is posted (its file's bytes; empty: none). A
  // server that verifies scores queues such a post until it has replayed the record.
  std::string Record;
};
struct UpdatePlayerStatisticsResult {
  bool Verifying = false;  // the score waits for its record's replay (GetScorePost tells)
  int64_t PostId = 0;
};

// A verified post's state: "verifying", "accepted" or "refused" (with its Reason).
struct GetScorePostRequest {
  int64_t PostId = 0;
  double WaitSeconds = 0;  // > 0: the server may hold a verifying post's answer this long (at most 4)
};
struct GetScorePostResult {
  std::string Status;
  std::string Reason;
};

// A game about to be played: the server's nonce for it, which the game's record keeps so that
// the record counts only for the player it was issued to, once.
struct StartGameResult {
  std::string GameNonce;
};

struct PlayerLeaderboardEntry {
  int32_t Position = 0;
  int32_t StatValue = 0;
  std::string DisplayName;
  std::string PlayFabId;
};
struct GetLeaderboardRequest {
  std::string StatisticName;
  int32_t MaxResultsCount = 10;
  int32_t StartPosition = 0;
};
struct GetFriendLeaderboardRequest {
  std::string StatisticName;
  int32_t MaxResultsCount = 10;
  int32_t StartPosition = 0;
  bool IncludeFacebookFriends = false;
};
struct GetLeaderboardAroundPlayerRequest {
  std::string StatisticName;
  int32_t MaxResultsCount = 1;
};
struct GetLeaderboardResult {
  std::vector<PlayerLeaderboardEntry> Leaderboard;
};

// The title every request is sent for. A run starts with --backend-title-id (else the build's
// title id), so it is set before any request can go out; SetTitleId changes it for the rest of
// the run and ignores an empty id (with a warning).
void SetTitleId(const std::string& titleId);
const std::string& TitleId();

void LoginWithFacebook(const LoginWithFacebookRequest& request, std::function<void(const LoginResult&)> onSuccess,
                       ErrorCallback onError);
void UpdateUserTitleDisplayName(const UpdateUserTitleDisplayNameRequest& request,
                                std::function<void(const UpdateUserTitleDisplayNameResult&)> onSuccess,
                                ErrorCallback onError);
void UpdatePlayerStatistics(const UpdatePlayerStatisticsRequest& request,
                            std::function<void(const UpdatePlayerStatisticsResult&)> onSuccess, ErrorCallback onError);
void GetScorePost(const GetScorePostRequest& request, std::function<void(const GetScorePostResult&)> onSuccess,
                 ErrorCallback onError);
void StartGame(std::function<void(const StartGameResult&)> onSuccess, ErrorCallback onError);
void GetLeaderboard(const GetLeaderboardRequest& request, std::function<void(const GetLeaderboardResult&)> onSuccess,
                    ErrorCallback onError);
void GetFriendLeaderboard(const GetFriendLeaderboardRequest& request,
                          std::function<void(const GetLeaderboardResult&)> onSuccess, ErrorCallback onError);
void GetLeaderboardAroundPlayer(const GetLeaderboardAroundPlayerRequest& request,
                                std::function<void(const GetLeaderboardResult&)> onSuccess, ErrorCallback onError);

// Whether a session ticket is held (a login succeeded in this run) and how many requests are
// waiting for their answer (state dump).
bool IsClientLoggedIn();
int RequestsInFlight();

// An error answer of the protocol as the library reports it (also used for unreachable: 0).
PlayFabError ErrorFromResponse(int status, const nlohmann::json& body);

}  // namespace sdk::playfab
