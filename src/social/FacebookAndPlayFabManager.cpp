// Social and backend login, statistics, leaderboards and sharing.
#include "social/FacebookAndPlayFabManager.h"

#include <regex>

#include "core/Constants.h"
#include "engine/app/app.h"
#include "engine/base/log.h"
#include "engine/time/time.h"
#include "sdk/backend/transport.h"
#include "sdk/web/web.h"
#include "social/ScorePost.h"
#include "ui/ManagerUI.h"

namespace fb = sdk::facebook;
namespace pf = sdk::playfab;

namespace {
// Spells a flag out as a word for the log lines, so a state reads "True" or "False" whatever the
// logger would print for a bool.
const char* TrueFalse(bool b) { return b ? "True" : "False"; }

// Runs `fn` only while the manager is alive (answers may outlive it in a test's teardown).
template <class F>
auto Guard(FacebookAndPlayFabManager* m, F fn) {
  // The wrapper holds a reference to the manager, not a bare pointer, and tests it when the answer
  // arrives. Once the manager is gone the answer is dropped whole: neither the handler nor any
  // caller's callback inside it runs.
  eng::Ref<FacebookAndPlayFabManager> self(m);
  return [self, fn = std::move(fn)](auto&&... args) {
    if (self) fn(self.get(), std::forward<decltype(args)>(args)...);
  };
}

bool IsWebAddress(const std::string& s) {
  static const std::regex re(R"(^https?://[A-Za-z0-9.-]+(:\d{1,5})?(/[^\s]*)?$)");
  return std::regex_match(s, re);
}
}  // namespace

// The base class decides first whether this copy is the duplicate. A duplicate must leave before
// the steps below, or it would mark itself to survive scene loads and start the social library a
// second time.
void FacebookAndPlayFabManager::Awake() {
  MonoSingleton<FacebookAndPlayFabManager>::Awake();
  if (isDuplicate()) return;
  // Only a root object survives scene loads.
  if (gameObject()->transform.parent()) gameObject()->transform.SetParent(nullptr);
  gameObject()->dontDestroyOnLoad = true;
  // The title id lives in the backend library, which takes it from the settings when the run
  // begins; this field is the read-only view of it. Nothing here hands it over, so no copy of
  // this component (a reloaded scene's duplicate, or one started late) can blank it.
  _playFabTitleId = pf::TitleId();
  // OnInitialized runs only as the answer to the Init call made here. When the library is already
  // initialized, neither the app activation nor the pick-up of a kept login is repeated.
  const bool initialized = fb::IsInitialized();
  eng::log::Info("Scorvik.Awake => FB.IsInitialized: ", TrueFalse(initialized));
  if (!initialized) fb::Init(Guard(this, [](FacebookAndPlayFabManager* m) { m->OnInitialized(); }));
}

void FacebookAndPlayFabManager::OnInitialized() {
  fb::ActivateApp();
  if (fb::IsLoggedIn()) {
    // A login kept from an earlier run: the player's own social id is the restored login's, as
    // an interactive login's is the one it answers with (the leaderboard tells the player's own
    // row by it).
    if (auto token = fb::CurrentAccessToken(); token && facebookUserId_.empty()) facebookUserId_ = token->UserId;
    fb::RefreshCurrentAccessToken();
    SetLoggedInfo();
  }
}

// Failure paths call this without knowing which screen is up, so a missing ManagerUI or a missing
// panel is simply passed over.
void FacebookAndPlayFabManager::HideLoadingPanel() {
  if (ManagerUI::instance && ManagerUI::instance->objLoadingPanel) ManagerUI::instance->objLoadingPanel->SetActive(false);
}

// Success means that the social login was accepted. The backend login is only started by
// SetLoggedInfo and is not waited for, so a success callback must not take IsLoggedOnPlayFab() to
// be true already.
void FacebookAndPlayFabManager::LogOnFacebook(LoginCallback successCallback, LoginCallback errorCallback) {
  eng::log::Info("Scorvik.LogOnFacebook => FB.IsInitialized: ", TrueFalse(fb::IsInitialized()));
  eng::log::Info("Scorvik.LogOnFacebook => FB.IsLoggedIn: ", TrueFalse(fb::IsLoggedIn()));
  if (fb::IsLoggedIn()) {
    SetLoggedInfo();
    // No login dialog ran, so there is no result to hand over: success callbacks have to accept
    // nullptr.
    if (successCallback) successCallback(nullptr);
    return;
  }
  fb::LogInWithReadPermissions(
      _permissions, Guard(this, [successCallback, errorCallback](FacebookAndPlayFabManager* m,
                                                                 std::shared_ptr<fb::LoginResult> result) {
        // ValidateResult has already logged the failure and hidden the loading panel, so only the
        // caller is left to tell. The missing-id branch below has passed that check and must do
        // both itself.
        if (!m->ValidateResult(*result)) {
          if (errorCallback) errorCallback(result);
          return;
        }
        // The id has to be JSON text. One sent as a number counts as missing and ends the login as
        // a failure.
        auto it = result->ResultDictionary.find("user_id");
        if (it == result->ResultDictionary.end() || !it->is_string()) {
          // A login that names no user is no login: reported as a failure, never left waiting.
          eng::log::Error("Scorvik.LogOnFacebook => the login result carries no user id");
          m->HideLoadingPanel();
          if (errorCallback) errorCallback(result);
          return;
        }
        // Stored before SetLoggedInfo, because the backend login started there ends in
        // UpdatePlayFabDisplayUserName, which sends this id as the display name.
        m->facebookUserId_ = it->get<std::string>();
        eng::log::Info("Scorvik.LogOnFacebook => FB.IsLoggedIn: ", TrueFalse(fb::IsLoggedIn()));
        m->SetLoggedInfo();
        if (successCallback) successCallback(result);
      }));
}

// Common end of an interactive and a restored login. The name request and the backend login don't
// depend on each other: if the name can't be read, the stored name stays as it was and the backend
// login still goes ahead.
void FacebookAndPlayFabManager::SetLoggedInfo() {
  GetFacebookUserName("me",
                      Guard(this, [](FacebookAndPlayFabManager* m, std::shared_ptr<fb::GraphResult> r) {
                        auto it = r->ResultDictionary.find("name");
                        if (it != r->ResultDictionary.end() && it->is_string()) m->facebookUserName_ = *it;
                      }),
                      nullptr);
  LogOnPlayFab();
}

void FacebookAndPlayFabManager::LogOnPlayFab() {
  // SetLoggedInfo may run again during a session, for example when LogOnFacebook finds the player
  // logged in. A finished backend login is then kept rather than repeated.
  if (isLoggedOnPlayFab_) return;
  pf::LoginWithFacebookRequest req;
  req.TitleId = pf::TitleId();
  auto token = fb::CurrentAccessToken();
  // With no current token the request carries empty text, and the outcome is left to the backend's
  // answer.
  req.AccessToken = token ? token->TokenString : std::string();
  // A player the backend has not seen before gets an account on this first login instead of an
  // error.
  req.CreateAccount = true;
  pf::LoginWithFacebook(
      req, Guard(this, [](FacebookAndPlayFabManager* m, const pf::LoginResult& r) { m->PlayFabLoginSuccessCallback(r); }),
      Guard(this, [](FacebookAndPlayFabManager* m, const pf::PlayFabError& e) {
        m->PlayFabErrorCallback(&e);
        // A failed backend login ends whatever waited for it (a Connect's overlay), also when
        // the error carries no message (an unreachable service).
        m->HideLoadingPanel();
      }));
}

void FacebookAndPlayFabManager::PlayFabLoginSuccessCallback(const pf::LoginResult& result) {
  eng::log::Info("Scorvik.LogOnPlayFab => Success!");
  // Set before the display name update below, which refuses to run while this flag is false.
  isLoggedOnPlayFab_ = true;
  // This is the one place that raises the flag, so IsLoggedOnFacebook() turns true only after the
  // backend has accepted the login too. ShareOnFacebook depends on it.
  isLoggedOnFacebook_ = true;
  playFabUserId_ = result.PlayFabId;
  GetFacebookUserPicture("me",
                         Guard(this, [](FacebookAndPlayFabManager* m, std::shared_ptr<fb::GraphResult> r) {
                           m->facebookUserPictureSprite_ = r->Texture;
                         }),
                         nullptr);
  UpdatePlayFabDisplayUserName();
}

// The backend's display name is the player's social id, not the readable name, which is what lets
// a leaderboard row be matched to a social account.
void FacebookAndPlayFabManager::UpdatePlayFabDisplayUserName() {
  if (!isLoggedOnPlayFab_) {
    eng::log::Error("Scorvik.UpdatePlayFabDisplayUserName => Not logged on PlayFab!");
    return;
  }
  // After a login restored at start-up the id is only known to the library's token: the
  // backend is named with that, so the player's row still carries the social id.
  std::string displayName = facebookUserId_;
  if (displayName.empty())
    if (auto token = fb::CurrentAccessToken()) displayName = token->UserId;
  // Nothing waits for the rename, so there is no success handler. A failure is logged and leaves
  // the login in place.
  pf::UpdateUserTitleDisplayName(
      {displayName}, nullptr,
      Guard(this, [](FacebookAndPlayFabManager* m, const pf::PlayFabError& e) { m->PlayFabErrorCallback(&e); }));
}

// `id` is "me" for the logged-in player or another user's id. A failed or cancelled request goes
// to `errorCallback`; a valid answer without a text name runs neither callback, so callers should
// not hold a screen open for one.
void FacebookAndPlayFabManager::GetFacebookUserName(const std::string& id, GraphCallback successCallback,
                                                    GraphCallback errorCallback) {
  fb::API("/" + id, Guard(this, [successCallback, errorCallback](FacebookAndPlayFabManager* m,
                                                                 std::shared_ptr<fb::GraphResult> r) {
            if (!m->ValidateResult(*r)) {
              if (errorCallback) errorCallback(r);
              return;
            }
            auto it = r->ResultDictionary.find("name");
            if (it == r->ResultDictionary.end() || !it->is_string()) return;
            eng::log::Info("FacebookAndPlayFabManager.GetFacebookUserName => Success! (name: ", it->get<std::string>(),
                           ")");
            if (successCallback) successCallback(r);
          }));
}

void FacebookAndPlayFabManager::GetFacebookUserPicture(const std::string& id, GraphCallback successCallback,
                                                       GraphCallback errorCallback) {
  const std::string path = "/" + id + "/picture?type=square&height=" + std::to_string(kPictureSize) +
                           "&width=" + std::to_string(kPictureSize);
  fb::API(path, Guard(this, [successCallback, errorCallback](FacebookAndPlayFabManager* m,
                                                             std::shared_ptr<fb::GraphResult> r) {
            // The picture arrives as a texture in the result, so a valid answer without one also
            // counts as a failure. In that case ValidateResult has passed: nothing was logged and
            // the loading panel was left alone.
            if (!m->ValidateResult(*r) || !r->Texture) {
              if (errorCallback) errorCallback(r);
              return;
            }
            if (successCallback) successCallback(r);
            eng::log::Info("Scorvik.GetFacebookUserPicture => Success!");
          }));
}

void FacebookAndPlayFabManager::GetFacebookUserPictureFromUrl(const std::string& id, GraphCallback successCallback,
                                                              GraphCallback errorCallback) {
  // With redirect=false Graph answers with JSON that holds the picture's address instead of the
  // image. That is why no texture is checked below, and why the result suits
  // GetTextureFromGraphResult.
  const std::string path = "/" + id + "/picture?type=square&height=" + std::to_string(kPictureSize) +
                           "&width=" + std::to_string(kPictureSize) + "&redirect=false";
  fb::API(path, Guard(this, [successCallback, errorCallback](FacebookAndPlayFabManager* m,
                                                             std::shared_ptr<fb::GraphResult> r) {
            if (!m->ValidateResult(*r)) {
              if (errorCallback) errorCallback(r);
              return;
            }
            if (successCallback) successCallback(r);
            eng::log::Info("Scorvik.GetFacebookUserPictureUrl => Success!");
          }));
}

// Expects a dictionary shaped like {"data": {"url": "..."}}. If the result or any of these parts
// is missing or of another type, it returns before downloading and `callback` is not run.
void FacebookAndPlayFabManager::GetTextureFromGraphResult(std::shared_ptr<fb::GraphResult> result,
                                                          std::function<void(eng::SpritePtr)> callback) {
  if (!result) return;
  const nlohmann::json& d = result->ResultDictionary;
  auto data = d.find("data");
  if (data == d.end() || !data->is_object()) return;
  auto url = data->find("url");
  if (url == data->end() || !url->is_string()) return;
  auto download = sdk::web::Download::Get(url->get<std::string>());
  // The download is polled by a routine, so the game keeps running meanwhile. Both steps capture
  // the download and the callback by value because this function has returned long before they
  // run.
  StartRoutine(eng::Routine()
                   .WaitUntil([download] { return download->isDone(); })
                   .Then([download, callback] {
                     if (!download->error().empty())
                       eng::log::Warn("Scorvik.GetTextureFromGraphResult => ", download->error());
                     // Runs after a failed download as well: the error is only logged, and the
                     // callback has to cope with an empty texture.
                     if (callback) callback(download->texture());
                   }));
}

void FacebookAndPlayFabManager::LogOutFacebook() {
  fb::LogOut();
  // Must be cleared, or LogOnPlayFab would return early at the next login and the new player would
  // go on under the previous backend login.
  isLoggedOnPlayFab_ = false;
  isLoggedOnFacebook_ = false;
  facebookUserName_.clear();
  facebookUserPictureSprite_.reset();
}

// Puts the message on the first line and one line per detail after it. A message "Invalid" with
// the detail Name holding "short" and "taken" gives "Scorvik.PlayFabErrorCallback => Invalid",
// then "Name => short | taken", each ended by \r\n.
std::string FacebookAndPlayFabManager::ErrorReport(const pf::PlayFabError* error) {
  if (!error || error->ErrorMessage.empty()) return "Scorvik.PlayFabErrorCallback => [No error message from PlayFab]";
  std::string report = "Scorvik.PlayFabErrorCallback => " + error->ErrorMessage + "\r\n";
  for (const auto& [name, texts] : error->ErrorDetails) {
    std::string joined;
    // The separator goes in front of every text but the first, so a single text stands without
    // one.
    for (size_t i = 0; i < texts.size(); ++i) joined += (i ? " | " : "") + texts[i];
    report += name + " => " + joined + "\r\n";
  }
  return report;
}

void FacebookAndPlayFabManager::PlayFabErrorCallback(const pf::PlayFabError* error) {
  const std::string report = ErrorReport(error);
  // An error without a message leaves the loading panel up. A request that must end the wait in
  // any case hides it itself, as LogOnPlayFab does.
  if (error && !error->ErrorMessage.empty()) HideLoadingPanel();
  eng::log::Error(report);
}

// Walks objects and arrays to any depth and builds a new value, leaving the input untouched.
// {"data":[{"token":"x","id":"7"}]} becomes {"data":[{"token":"[redacted]","id":"7"}]}.
nlohmann::json FacebookAndPlayFabManager::RedactedJson(const nlohmann::json& j) {
  static const char* kSecretKeys[] = {"access_token", "AccessToken", "accessToken", "token", "SessionTicket",
                                      "session_ticket", "DeviceSecret", "device_secret"};
  if (j.is_object()) {
    nlohmann::json out = nlohmann::json::object();
    for (auto it = j.begin(); it != j.end(); ++it) {
      bool secret = false;
      // Keys are compared exactly, including case, so a new spelling of a secret's key has to be
      // added to the list. A match replaces the whole value, even when it is an object or an
      // array.
      for (const char* k : kSecretKeys) secret = secret || it.key() == k;
      out[it.key()] = secret ? nlohmann::json("[redacted]") : RedactedJson(it.value());
    }
    return out;
  }
  if (j.is_array()) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& v : j) out.push_back(RedactedJson(v));
    return out;
  }
  return j;
}

// More than a test: a failed or cancelled result also hides the loading panel and writes an error
// line. Cancelling counts as invalid even when the error text is empty.
bool FacebookAndPlayFabManager::ValidateResult(const fb::Result& result) {
  if (result.Error.empty() && !result.Cancelled) return true;
  HideLoadingPanel();
  // The raw answer can hold the access token: only a redacted copy is written.
  eng::log::Error(result.TypeName(), " is invalid (Cancelled=", TrueFalse(result.Cancelled), ", Error=", result.Error,
                  ", JSON=", RedactedJson(result.ResultDictionary).dump(), ")");
  return false;
}

// Statistics, leaderboards and sharing.

void FacebookAndPlayFabManager::UpdateStat(const std::string& statisticName, int32_t value,
                                           std::function<void(const pf::UpdatePlayerStatisticsResult&)> successCallback) {
  // Logged out, the update is dropped with a log line and `successCallback` is not run.
  if (!isLoggedOnPlayFab_) {
    eng::log::Error("Scorvik.UpdateStat => Not logged on PlayFab!");
    return;
  }
  // The leaderboard's score is the last finished game's, sent with its game record (a server
  // that verifies scores takes no other): whatever the caller's value, that game is posted.
  if (statisticName == Constants::LeaderboardName && score_post::Last().status != score_post::Status::None) {
    if (value != score_post::Last().score)
      eng::log::Info("Scorvik.UpdateStat => posting the last game's ", score_post::Last().score,
                     " with its record (not ", value, ")");
    // The callback receives an empty result on this path, so it can only take it as a signal to go
    // on, not read values from it.
    score_post::Post(this, Guard(this, [successCallback](FacebookAndPlayFabManager* m, bool ok) {
                       // A refused game, or one that could not be posted, goes on to the
                       // leaderboard too (the rank card says why).
                       const score_post::Status st = score_post::Last().status;
                       // The status is read again here because posting has changed it since the
                       // check above. Any other failed outcome stops the flow: the panel is hidden
                       // and the callback is not run.
                       if (ok || st == score_post::Status::Refused || st == score_post::Status::NotPosted) {
                         if (successCallback) successCallback(pf::UpdatePlayerStatisticsResult{});
                       } else {
                         m->HideLoadingPanel();
                       }
                     }));
    // Keeps the plain statistic update below from being sent as well. That path serves other
    // statistics, and the leaderboard one while no game has been recorded.
    return;
  }
  pf::UpdatePlayerStatisticsRequest req;
  req.Statistics.push_back({statisticName, value});
  pf::UpdatePlayerStatistics(
      req,
      Guard(this, [successCallback, statisticName, value](FacebookAndPlayFabManager*,
                                                          const pf::UpdatePlayerStatisticsResult& r) {
        if (successCallback) successCallback(r);
        eng::log::Info("Scorvik.UpdateStat => Success! (Statistic '", statisticName, "', value ", value, ")");
      }),
      Guard(this, [](FacebookAndPlayFabManager* m, const pf::PlayFabError& e) { m->PlayFabErrorCallback(&e); }));
}

// Global and friends' boards share one pair of handlers and differ only in the request sent. There
// is no error callback: a failure, or a call while logged out, shows up only in the log and
// `successCallback` stays unrun.
void FacebookAndPlayFabManager::GetLeaderboard(const std::string& statisticName, bool friendsOnly,
                                               int32_t maxResultsCount,
                                               std::function<void(const pf::GetLeaderboardResult&)> successCallback,
                                               int32_t startPosition) {
  if (!isLoggedOnPlayFab_) {
    eng::log::Error("Scorvik.GetLeaderboard => Not logged on PlayFab!");
    return;
  }
  auto onSuccess = Guard(this, [successCallback, statisticName, friendsOnly](FacebookAndPlayFabManager*,
                                                                             const pf::GetLeaderboardResult& r) {
    if (successCallback) successCallback(r);
    eng::log::Info("Scorvik.GetLeaderboard => Success! (Statistic '", statisticName, "', ",
                   friendsOnly ? "Friends" : "Global", ", ", r.Leaderboard.size(), " items found)");
  });
  auto onError = Guard(this, [](FacebookAndPlayFabManager* m, const pf::PlayFabError& e) { m->PlayFabErrorCallback(&e); });
  if (friendsOnly) {
    pf::GetFriendLeaderboard({statisticName, maxResultsCount, startPosition, true}, onSuccess, onError);
  } else {
    pf::GetLeaderboard({statisticName, maxResultsCount, startPosition}, onSuccess, onError);
  }
}

// Asks for a board of one row centred on the player, so that row is the player's own. An empty
// board and a failed request both reach `onComplete` as no value, and the failure is not logged.
void FacebookAndPlayFabManager::GetLocalUserRank(
    std::function<void(std::optional<pf::PlayerLeaderboardEntry>)> onComplete) {
  pf::GetLeaderboardAroundPlayer(
      {Constants::LeaderboardName, 1},
      Guard(this, [onComplete](FacebookAndPlayFabManager*, const pf::GetLeaderboardResult& r) {
        if (!onComplete) return;
        if (r.Leaderboard.empty()) onComplete(std::nullopt);
        else onComplete(r.Leaderboard.front());
      }),
      Guard(this, [onComplete](FacebookAndPlayFabManager*, const pf::PlayFabError&) {
        if (onComplete) onComplete(std::nullopt);
      }));
}

// Callbacks run only once the share has been handed to the library. Being logged out or having a
// malformed address ends the call with a log line alone.
void FacebookAndPlayFabManager::ShareOnFacebook(ShareCallback successCallback, ShareCallback errorCallback) {
  if (!isLoggedOnFacebook_) {
    eng::log::Info("Scorvik.ShareOnFacebook => Not logged on Facebook!");
    return;
  }
  if (!IsWebAddress(_contentUrl) || !IsWebAddress(_pictureUrl)) {
    eng::log::Warn("Scorvik.ShareOnFacebook => the link or picture address is not a web address");
    return;
  }
  fb::ShareLink(_contentUrl, _contentTitle, _contentDescription, _pictureUrl,
                Guard(this, [successCallback, errorCallback](FacebookAndPlayFabManager* m,
                                                             std::shared_ptr<fb::ShareResult> r) {
                  // A share the player cancels fails this check, so it reaches `errorCallback`
                  // just as a real error does.
                  if (m->ValidateResult(*r)) {
                    if (successCallback) successCallback(r);
                  } else if (errorCallback) {
                    errorCallback(r);
                  }
                }));
}
