#pragma once
// The social network's client library stand-in, shaped after what the game needs of it:
// initialisation (with a completion and a hide handler), app activation, the login with read
// permissions (the network's own dialog over the game), log-out, the access token, Graph GET
// requests, app events and link sharing.
//
// Every result arrives later on the main thread, in the frame loop. A login survives a restart:
// the token is kept in the player's data folder (social_token.json, readable only by the user)
// and checked with the social service when the library initialises. The accounts created on
// this machine (each with the secret that proves it) are listed in the machine's data folder
// (social_accounts.json, readable only by the user); the login dialog offers them, lets the
// player create one by typing a name, or cancel. App events go to the service (the embedded
// one keeps them in social_events.jsonl of the player's data folder).
//
// Settings: --social-login ok|cancel|error, --social-graph ok|error, --social-share
// ok|cancel|error make those calls fail or be cancelled without asking the service.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/gui/sprite.h"

namespace sdk::facebook {

struct AccessToken {
  std::string TokenString;
  std::string UserId;
  int64_t ExpiresAt = 0;  // unix seconds
  std::vector<std::string> Permissions;
};

// What every answer of the library carries.
struct Result {
  virtual ~Result() = default;
  std::string Error;               // empty on success
  bool Cancelled = false;
  std::string RawResult;           // the answer as JSON text
  nlohmann::json ResultDictionary = nlohmann::json::object();
  virtual const char* TypeName() const { return "Result"; }
};
struct LoginResult : Result {
  std::optional<facebook::AccessToken> AccessToken;
  const char* TypeName() const override { return "LoginResult"; }
};
struct GraphResult : Result {
  eng::SpritePtr Texture;  // picture answers
  const char* TypeName() const override { return "GraphResult"; }
};
struct ShareResult : Result {
  std::string PostId;
  const char* TypeName() const override { return "ShareResult"; }
};

using InitDelegate = std::function<void()>;
using HideDelegate = std::function<void(bool isGameShown)>;

// Declares the three result settings (main calls it before parsing the command line).
void RegisterSettings();

// Starts the library: the stored login is checked, then `onInit` runs on the main thread. The
// first caller's hide handler is kept (a later one is used only when none was given).
void Init(InitDelegate onInit = nullptr, HideDelegate onHide = nullptr);
bool IsInitialized();
void ActivateApp();

bool IsLoggedIn();
void LogInWithReadPermissions(const std::vector<std::string>& permissions,
                              std::function<void(std::shared_ptr<LoginResult>)> callback);
void LogOut();
// Asks the service for a fresh token for the current login; nothing is called back.
void RefreshCurrentAccessToken();
std::optional<AccessToken> CurrentAccessToken();

// Graph GET of `path` ("/me", "/{id}", "/{id}/picture?type=square&height=140&width=140[&redirect=false]").
void API(const std::string& path, std::function<void(std::shared_ptr<GraphResult>)> callback);

// One app event; no parameters at all when `params` is absent. The parameters keep the order
// they are given in, up to the stored event; a name given twice keeps its first value.
using EventParams = std::vector<std::pair<std::string, std::string>>;
void LogAppEvent(const std::string& name, std::optional<float> valueToSum = std::nullopt,
                 std::optional<EventParams> params = std::nullopt);

// Shows the link in the network's share dialog (Share / Cancel).
void ShareLink(const std::string& contentUrl, const std::string& contentTitle, const std::string& contentDescription,
               const std::string& photoUrl, std::function<void(std::shared_ptr<ShareResult>)> callback);

// For the state dump: requests waiting for the service, and whether a dialog is up.
int RequestsInFlight();
bool DialogShown();

// The files the library keeps (paths in the running app's folders).
std::string TokenFilePath();
std::string AccountsFilePath();
std::string EventsFilePath();  // where the embedded service keeps the app events

// Writes `text` to `path` readable only by the user (0600), replacing it atomically.
bool WritePrivateFile(const std::string& path, const std::string& text);

}  // namespace sdk::facebook
