#pragma once
// The one seam between the game's client libraries (social network, game backend) and the
// services behind them. The same calls, bodies and answers travel whether the services run
// embedded in the game (on a service thread, over the machine's SQLite database) or behind the
// dorv-backend network server (HTTP/JSON); only the Transport differs.
//
// Protocol, version 1: every call is `POST /v1/<CallName>` with a JSON object body; the
// credential (a session ticket for backend calls, an access token for social calls) travels
// as `Authorization: Bearer <value>`, never in the body and never in a log line. An answer is a
// JSON object: HTTP 200 with the call's result, or an error status with
//   {"code": 400, "error": "InvalidParams", "ErrorMessage": "text",
//    "ErrorDetails": {"Name": ["text", ...]}}.
// Status 0 means the service could not be reached or did not answer in time.
//
// Game backend calls (field names as the backend's client library names them):
//   LoginWithFacebook            {TitleId, AccessToken, CreateAccount}
//                                -> {PlayFabId, SessionTicket, NewlyCreated}   (no credential)
//   UpdateUserTitleDisplayName   {DisplayName}                    -> {DisplayName}
//   UpdatePlayerStatistics       {Statistics: [{StatisticName, Value}]} -> {}
//   GetLeaderboard               {StatisticName, MaxResultsCount, StartPosition}
//   GetFriendLeaderboard         {StatisticName, MaxResultsCount, StartPosition,
//                                 IncludeFacebookFriends}
//   GetLeaderboardAroundPlayer   {StatisticName, MaxResultsCount}
//     the three leaderboards -> {Leaderboard: [{Position, StatValue, DisplayName, PlayFabId}]}
// Social network calls:
//   SocialCreateAccount  {Name}                  -> {UserId, Name, DeviceSecret}  (no credential)
//   SocialLogin          {UserId, DeviceSecret, Permissions: [..]}
//                        -> {UserId, AccessToken, ExpiresAt, Permissions}  (no credential)
//   SocialCheckToken     {}  (token as credential) -> {UserId, ExpiresAt, Permissions}
//   SocialRefreshToken   {}  (token as credential) -> {AccessToken, ExpiresAt}
//   SocialGraph          {Path}  (token as credential) -> the Graph answer: {"id", "name"} for
//                        "/me" and "/{id}"; for ".../picture?..." {"ContentType": "image/png",
//                        "DataBase64": ...}, or with redirect=false {"data": {"url", "width",
//                        "height", "is_silhouette"}}
//   SocialLogAppEvent    {Name, Params: {..}, ParamOrder: [names]}  (token optional) -> {}
//                        (ParamOrder, optional: the order the parameters were given in)
// Remote configuration:
//   GetRemoteConfig      {}  (no credential) -> {Values: {"key": "text", ...}}, from the values
//                        file the service was given (the format of remote_config.json); 503
//                        "NoRemoteConfig" when it has none or cannot read it
// Every answer of the server carries "Server-Timing: app;dur=MS, pool;dur=MS, writer;dur=MS,
// commit;dur=MS": its own time for the call and the waits in it.
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "sdk/service.h"

namespace eng {
class App;
}

namespace sdk::backend {

// The title id the game's backend knows unless told otherwise (--backend-title-id).
inline constexpr const char* kDefaultTitleId = "D0RVL";

struct Response {
  int status = 0;         // HTTP-style: 200 success; 4xx/5xx error; 0 unreachable or timed out
  nlohmann::json body;    // the result, or the error object described above
  bool ok() const { return status == 200; }
};

class Transport : public RunServices::Stoppable {
 public:
  ~Transport() override = default;
  // Ends the transport at the end of its run: its threads stop; a call made afterwards is
  // answered "unreachable" or not at all, and no answer reaches the game any more.
  void Stop() override {}
  // Sends one call and returns at once. `done` runs exactly once, on the transport's own
  // thread (never the caller's); the client library posts what the game needs to see to the
  // main-thread queue. `credential` may be empty.
  virtual void Call(const std::string& callName, const nlohmann::json& body,
                    const std::string& credential, std::function<void(Response)> done) = 0;
};

// A new transport for the app's settings: the services embedded in this process (over the
// machine folder's database), or the dorv-backend server when the app was started with
// --backend http://HOST:PORT. Never fails: an unusable database or address gives a transport
// whose every call answers status 0, with an error in the log. In a headless run the embedded
// services follow the frame loop's clock (`run`'s frames), and a request to a server is waited
// for, in wall time, before the next frame's input, so a scripted run repeats. The client
// libraries use the run's one (CurrentTransport), made with this.
std::shared_ptr<Transport> MakeTransport(const eng::App& app, RunServices* run = nullptr);

// Declares the services' settings (--backend, latency, failure, ...); main calls it before the
// command line is read.
void RegisterBackendSettings();

}  // namespace sdk::backend
