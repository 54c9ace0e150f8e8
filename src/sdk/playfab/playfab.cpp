// Backend client stand-in: requests through the backend transport, answers on the main thread.
#include "sdk/playfab/playfab.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "engine/app/app.h"
#include "engine/base/log.h"
#include "sdk/backend/client_transport.h"
#include "sdk/service.h"

namespace sdk::playfab {
namespace {

// What one run of the game (one App) knows: a new app starts logged out.
struct RunState {
  uint64_t runId = 0;
  std::string titleId;
  std::string sessionTicket;
  std::atomic<int> inFlight{0};
};

std::mutex g_mutex;
std::shared_ptr<RunState> g_run;

// The title id a run starts with: --backend-title-id, else the build's.
std::string ConfiguredTitleId(const eng::App* app) {
  if (app) {
    auto it = app->settings.extra.find("backend-title-id");
    if (it != app->settings.extra.end() && !it->second.empty()) return it->second;
  }
  return backend::kDefaultTitleId;
}

std::shared_ptr<RunState> Run() {
  std::lock_guard<std::mutex> lock(g_mutex);
  const eng::App* app = eng::App::Current();
  const uint64_t runId = app ? app->runId : 0;
  if (!g_run || g_run->runId != runId) {
    auto fresh = std::make_shared<RunState>();
    fresh->runId = runId;
    // Set before anything can send a request, from the one place that knows it.
    fresh->titleId = ConfiguredTitleId(app);
    g_run = fresh;
  }
  return g_run;
}

// Sends one call; `onOk` and `onError` run on the main thread within the same run.
void Send(const std::string& callName, nlohmann::json body, bool needsTicket,
          std::function<void(const nlohmann::json&)> onOk, ErrorCallback onError) {
  std::shared_ptr<RunState> run = Run();
  std::weak_ptr<RunState> weak = run;
  if (needsTicket && run->sessionTicket.empty()) {
    PlayFabError e;
    e.HttpCode = 401;
    e.Error = "NotAuthenticated";
    e.ErrorMessage = "Must be logged in to call this method";
    PostToGame([weak, e, onError] {
      if (weak.lock() && onError) onError(e);
    });
    return;
  }
  ++run->inFlight;
  const std::string credential = needsTicket ? run->sessionTicket : std::string();
  backend::CurrentTransport()->Call(
      callName, body, credential,
      [weak, onOk = std::move(onOk), onError = std::move(onError)](backend::Response r) {
        PostToGame([weak, onOk, onError, r = std::move(r)] {
          std::shared_ptr<RunState> live = weak.lock();
          if (!live) return;
          --live->inFlight;
          {
            std::lock_guard<std::mutex> lock(g_mutex);
            if (g_run != live) return;  // the run that asked has ended
          }
          if (r.ok()) {
            if (onOk) onOk(r.body);
          } else if (onError) {
            onError(ErrorFromResponse(r.status, r.body));
          }
        });
      });
}

GetLeaderboardResult ParseLeaderboard(const nlohmann::json& body) {
  GetLeaderboardResult out;
  auto it = body.find("Leaderboard");
  if (it == body.end() || !it->is_array()) return out;
  for (const auto& row : *it) {
    if (!row.is_object()) continue;
    PlayerLeaderboardEntry e;
    e.Position = row.value("Position", 0);
    e.StatValue = row.value("StatValue", 0);
    if (auto d = row.find("DisplayName"); d != row.end() && d->is_string()) e.DisplayName = *d;
    if (auto d = row.find("PlayFabId"); d != row.end() && d->is_string()) e.PlayFabId = *d;
    out.Leaderboard.push_back(std::move(e));
  }
  return out;
}

std::function<void(const nlohmann::json&)> LeaderboardHandler(std::function<void(const GetLeaderboardResult&)> ok) {
  return [ok = std::move(ok)](const nlohmann::json& body) {
    if (ok) ok(ParseLeaderboard(body));
  };
}

}  // namespace

std::string PlayFabError::GenerateErrorReport() const {
  std::string s = ErrorMessage;
  for (const auto& [name, texts] : ErrorDetails) {
    s += "\n" + name + ":";
    for (const auto& t : texts) s += " " + t;
  }
  return s;
}

PlayFabError ErrorFromResponse(int status, const nlohmann::json& body) {
  PlayFabError e;
  e.HttpCode = status;
  if (!body.is_object()) return e;
  if (auto it = body.find("error"); it != body.end() && it->is_string()) e.Error = *it;
  if (auto it = body.find("ErrorMessage"); it != body.end() && it->is_string()) e.ErrorMessage = *it;
  if (auto it = body.find("ErrorDetails"); it != body.end() && it->is_object()) {
    for (auto d = it->begin(); d != it->end(); ++d) {
      std::vector<std::string> texts;
      if (d->is_array()) {
        for (const auto& t : *d)
          if (t.is_string()) texts.push_back(t);
      } else if (d->is_string()) {
        texts.push_back(*d);
      }
      e.ErrorDetails[d.key()] = std::move(texts);
    }
  }
  return e;
}

void SetTitleId(const std::string& titleId) {
  if (titleId.empty()) {
    eng::log::Warn("backend: an empty title id is ignored; requests keep ", Run()->titleId);
    return;
  }
  Run()->titleId = titleId;
}

const std::string& TitleId() { return Run()->titleId; }

bool IsClientLoggedIn() { return !Run()->sessionTicket.empty(); }

int RequestsInFlight() { return Run()->inFlight.load(); }

void LoginWithFacebook(const LoginWithFacebookRequest& request, std::function<void(const LoginResult&)> onSuccess,
                       ErrorCallback onError) {
  nlohmann::json body = {{"TitleId", request.TitleId},
                         {"AccessToken", request.AccessToken},
                         {"CreateAccount", request.CreateAccount}};
  std::weak_ptr<RunState> weak = Run();
  Send("LoginWithFacebook", std::move(body), false,
       [weak, onSuccess = std::move(onSuccess)](const nlohmann::json& r) {
         LoginResult out;
         if (auto it = r.find("PlayFabId"); it != r.end() && it->is_string()) out.PlayFabId = *it;
         out.NewlyCreated = r.value("NewlyCreated", false);
         if (auto it = r.find("SessionTicket"); it != r.end() && it->is_string()) {
           eng::log::AddSecret(*it);
           if (auto live = weak.lock()) live->sessionTicket = *it;
         }
         if (onSuccess) onSuccess(out);
       },
       std::move(onError));
}

void UpdateUserTitleDisplayName(const UpdateUserTitleDisplayNameRequest& request,
                                std::function<void(const UpdateUserTitleDisplayNameResult&)> onSuccess,
                                ErrorCallback onError) {
  Send("UpdateUserTitleDisplayName", {{"DisplayName", request.DisplayName}}, true,
       [onSuccess = std::move(onSuccess)](const nlohmann::json& r) {
         UpdateUserTitleDisplayNameResult out;
         if (auto it = r.find("DisplayName"); it != r.end() && it->is_string()) out.DisplayName = *it;
         if (onSuccess) onSuccess(out);
       },
       std::move(onError));
}

void UpdatePlayerStatistics(const UpdatePlayerStatisticsRequest& request,
                            std::function<void(const UpdatePlayerStatisticsResult&)> onSuccess, ErrorCallback onError) {
  nlohmann::json stats = nlohmann::json::array();
  for (const auto& s : request.Statistics) stats.push_back({{"StatisticName", s.StatisticName}, {"Value", s.Value}});
  Send("UpdatePlayerStatistics", {{"Statistics", std::move(stats)}}, true,
       [onSuccess = std::move(onSuccess)](const nlohmann::json&) {
         if (onSuccess) onSuccess(UpdatePlayerStatisticsResult{});
       },
       std::move(onError));
}

void GetLeaderboard(const GetLeaderboardRequest& request, std::function<void(const GetLeaderboardResult&)> onSuccess,
                    ErrorCallback onError) {
  Send("GetLeaderboard",
       {{"StatisticName", request.StatisticName},
        {"MaxResultsCount", request.MaxResultsCount},
        {"StartPosition", request.StartPosition}},
       true, LeaderboardHandler(std::move(onSuccess)), std::move(onError));
}

void GetFriendLeaderboard(const GetFriendLeaderboardRequest& request,
                          std::function<void(const GetLeaderboardResult&)> onSuccess, ErrorCallback onError) {
  Send("GetFriendLeaderboard",
       {{"StatisticName", request.StatisticName},
        {"MaxResultsCount", request.MaxResultsCount},
        {"StartPosition", request.StartPosition},
        {"IncludeFacebookFriends", request.IncludeFacebookFriends}},
       true, LeaderboardHandler(std::move(onSuccess)), std::move(onError));
}

void GetLeaderboardAroundPlayer(const GetLeaderboardAroundPlayerRequest& request,
                                std::function<void(const GetLeaderboardResult&)> onSuccess, ErrorCallback onError) {
  Send("GetLeaderboardAroundPlayer",
       {{"StatisticName", request.StatisticName}, {"MaxResultsCount", request.MaxResultsCount}}, true,
       LeaderboardHandler(std::move(onSuccess)), std::move(onError));
}

}  // namespace sdk::playfab
