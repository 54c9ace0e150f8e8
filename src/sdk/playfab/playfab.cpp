// Backend client stand-in: requests through the backend transport, answers on the main thread.
#include "sdk/playfab/playfab.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "backend/crypto.h"
#include "engine/app/app.h"
#include "engine/base/log.h"
#include "sdk/answer_fields.h"
#include "sdk/backend/client_transport.h"
#include "sdk/service.h"

namespace sdk::playfab {
namespace {

// What one run of the game (one App) knows: a new app starts logged out. Owned by the run
// (sdk::RunServices), so an answer for an ended run never reaches a later one.
struct RunState {
  // Weak because RunServices keeps this state in its entries: a shared pointer back would make a
  // cycle that frees neither. It is empty in a throwaway state, so IsCurrent says no for one.
  std::weak_ptr<RunServices> owner;
  std::string titleId;
  std::string sessionTicket;
  // Raised in Send when a request goes to the transport, lowered on the main thread when its
  // answer is worked off. A call refused for lack of a ticket is not counted.
  std::atomic<int> inFlight{0};
};

// The title id a run starts with: --backend-title-id, else the build's.
std::string ConfiguredTitleId(const eng::App* app) {
  if (app) {
    auto it = app->settings.extra.find("backend-title-id");
    // An empty setting counts as absent, so the build's id is used then.
    if (it != app->settings.extra.end() && !it->second.empty()) return it->second;
  }
  return backend::kDefaultTitleId;
}

// The running app's state; with no app a throwaway one (logged out, the build's title id).
std::shared_ptr<RunState> Run() {
  const eng::App* app = eng::App::Current();
  std::shared_ptr<RunServices> services = RunServices::Current();
  // Shared by the kept and the throwaway case. For the kept one, Get runs it under the RunServices
  // lock, so two threads asking at once get the same state.
  auto make = [&] {
    auto fresh = std::make_shared<RunState>();
    fresh->owner = services;
    // Set before anything can send a request, from the one place that knows it.
    fresh->titleId = ConfiguredTitleId(app);
    return fresh;
  };
  // Nothing keeps this state: each call of Run() without an app makes another one, and what is
  // written to it is gone once the caller lets go of the pointer.
  if (!services) return make();
  auto run = services->Get<RunState>(make);
  // Get returns null when the run ended before its state was first asked for; callers use the
  // result unchecked, so they get a throwaway state instead.
  return run ? run : make();
}

// Whether `r` belongs to the run going on now (main thread).
bool IsCurrent(const std::shared_ptr<RunState>& r) {
  if (!r) return false;
  auto owner = r->owner.lock();
  // Both tests are needed: a run can be ended while its app is still the current one, and a run
  // not yet ended can belong to an app that is not the current one.
  return owner && !owner->ended() && owner == RunServices::Current();
}

// Standard base64 with padding.
std::string Base64(const std::string& bytes) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Written as i + 2 < size because size is unsigned: size - 2 would wrap round to a huge number
  // for inputs of 0 or 1 byte.
  for (; i + 2 < bytes.size(); i += 3) {
    // The uint8_t casts matter where char is signed: a byte such as 0xFF would otherwise widen to
    // a negative number and set the bits of its neighbours. "Man" is 0x4D616E, cut into 19, 22, 5
    // and 46, which gives "TWFu".
    const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
    out += t[v >> 18], out += t[(v >> 12) & 63], out += t[(v >> 6) & 63], out += t[v & 63];
  }
  // One byte left over: its 8 bits need two characters, the second padded with zero bits, so "M"
  // gives "TQ==".
  if (i + 1 == bytes.size()) {
    const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    out += t[v >> 18], out += t[(v >> 12) & 63], out += "==";
  } else if (i + 2 == bytes.size()) {
    // Two bytes left over: 16 bits need three characters, so "Ma" gives "TWE=".
    const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8;
    out += t[v >> 18], out += t[(v >> 12) & 63], out += t[(v >> 6) & 63], out += '=';
  }
  return out;
}

// Reads a success answer and hands it to the caller's handler; returns why it cannot be read
// (the handler is not called then), or an empty text.
using Decoder = std::function<std::string(const nlohmann::json&)>;

// The error a call gets when its answer cannot be read: the same as an unreachable service.
PlayFabError BadAnswer(const std::string& callName, const std::string& why) {
  // The precise reason goes to the log only; the caller's error carries a fixed text.
  eng::log::Warn("backend: the answer to ", callName, " cannot be read (", why, "); the call fails");
  PlayFabError e;
  e.HttpCode = 0;
  e.Error = "BadAnswer";
  e.ErrorMessage = "The backend's answer cannot be read";
  return e;
}

// Sends one call; `onOk` and `onError` run on the main thread within the same run.
void Send(const std::string& callName, nlohmann::json body, bool needsTicket, Decoder onOk, ErrorCallback onError) {
  std::shared_ptr<RunState> run = Run();
  // The callbacks hold the state weakly, so a request still waiting does not keep an ended run's
  // state alive.
  std::weak_ptr<RunState> weak = run;
  if (needsTicket && run->sessionTicket.empty()) {
    PlayFabError e;
    e.HttpCode = 401;
    e.Error = "NotAuthenticated";
    e.ErrorMessage = "Must be logged in to call this method";
    // Posted rather than called here, so onError does not run inside the caller's own call; the
    // caller can finish its setup first, as with a real answer.
    PostToGame([weak, e, onError] {
      if (IsCurrent(weak.lock()) && onError) onError(e);
    });
    return;
  }
  // Counted before the transport gets the call, so the answer's countdown cannot come first.
  ++run->inFlight;
  // Copied now: a later login does not change the ticket of a request already made. Calls that
  // need no ticket send an empty credential even when one is held.
  const std::string credential = needsTicket ? run->sessionTicket : std::string();
  // The answer takes two steps: the transport's callback only passes it on through PostToGame, and
  // the run's state and the handlers are touched in the posted function, on the main thread.
  backend::CurrentTransport()->Call(
      callName, body, credential,
      [weak, callName, onOk = std::move(onOk), onError = std::move(onError)](backend::Response r) {
        // The handlers are copied because a lambda that is not mutable cannot move out of its
        // captures; the response is a parameter, so it can be moved.
        PostToGame([weak, callName, onOk, onError, r = std::move(r)] {
          std::shared_ptr<RunState> live = weak.lock();
          if (!live) return;
          // Lowered before the handler runs, so a handler that reads RequestsInFlight no longer
          // counts its own call.
          --live->inFlight;
          if (!IsCurrent(live)) return;  // the run that asked has ended
          if (r.ok()) {
            // onOk both reads the answer and calls the success handler. A non-empty reason means
            // that handler was not called, so a call ends in success or in error, not in both.
            const std::string why = onOk ? onOk(r.body) : std::string();
            if (!why.empty() && onError) onError(BadAnswer(callName, why));
          } else if (onError) {
            onError(ErrorFromResponse(r.status, r.body));
          }
        });
      });
}

// The rows of a leaderboard answer; one unreadable row makes the whole answer unreadable.
std::string ParseLeaderboard(const nlohmann::json& body, GetLeaderboardResult* out) {
  AnswerFields f(body);
  const nlohmann::json* rows = f.Array("Leaderboard");
  // rows is used only after this check.
  if (!f.ok()) return f.error();
  for (size_t i = 0; i < rows->size(); ++i) {
    AnswerFields r((*rows)[i]);
    PlayerLeaderboardEntry e;
    e.Position = r.Int32("Position");
    e.StatValue = r.Int32("StatValue");
    e.DisplayName = r.Text("DisplayName", "");
    e.PlayFabId = r.Text("PlayFabId", "");
    // Rows are numbered from 0 in the reason. Rows read before the bad one stay in `out`, so a
    // caller must discard it on error, as LeaderboardHandler does.
    if (!r.ok()) return "row " + std::to_string(i) + ": " + r.error();
    out->Leaderboard.push_back(std::move(e));
  }
  return {};
}

// Shared by the three leaderboard calls, whose answers have the same form. The result lives only
// while `ok` runs; a handler that needs it later must copy it.
Decoder LeaderboardHandler(std::function<void(const GetLeaderboardResult&)> ok) {
  return [ok = std::move(ok)](const nlohmann::json& body) {
    GetLeaderboardResult result;
    std::string why = ParseLeaderboard(body, &result);
    if (why.empty() && ok) ok(result);
    return why;
  };
}

}  // namespace

// Puts the message first, then a line per detail in name order with its texts joined by spaces:
// the message "Invalid" with the detail DisplayName holding "short" and "taken" ends in the line
// "DisplayName: short taken".
std::string PlayFabError::GenerateErrorReport() const {
  std::string s = ErrorMessage;
  for (const auto& [name, texts] : ErrorDetails) {
    s += "\n" + name + ":";
    for (const auto& t : texts) s += " " + t;
  }
  return s;
}

// Reads leniently, unlike the success decoders: a missing or mistyped field stays empty, and a
// body that is no object leaves just the status, so a failed call still gets an error to report.
PlayFabError ErrorFromResponse(int status, const nlohmann::json& body) {
  PlayFabError e;
  e.HttpCode = status;
  if (!body.is_object()) return e;
  // This key starts in lower case, unlike the other two; JSON keys are matched exactly.
  if (auto it = body.find("error"); it != body.end() && it->is_string()) e.Error = *it;
  if (auto it = body.find("ErrorMessage"); it != body.end() && it->is_string()) e.ErrorMessage = *it;
  if (auto it = body.find("ErrorDetails"); it != body.end() && it->is_object()) {
    for (auto d = it->begin(); d != it->end(); ++d) {
      std::vector<std::string> texts;
      // A detail may be a list of texts or a single text, which becomes a list of one. Items of
      // other types are skipped, but the detail's name is kept, with an empty list if nothing was
      // readable.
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

// The reference is to one string per thread, which the next call on that thread overwrites; copy
// it to keep an id across calls.
const std::string& TitleId() {
  // A copy: the run's state (or the throwaway one with no app) may go before the caller's use.
  static thread_local std::string copy;
  copy = Run()->titleId;
  return copy;
}

// Tells only that a ticket is held. Nothing here clears it, so it stays true after the server has
// refused a call; a new run starts without one.
bool IsClientLoggedIn() { return !Run()->sessionTicket.empty(); }

int RequestsInFlight() { return Run()->inFlight.load(); }

void LoginWithFacebook(const LoginWithFacebookRequest& request, std::function<void(const LoginResult&)> onSuccess,
                       ErrorCallback onError) {
  // The title comes from the request, not from the run's state, so a value given to SetTitleId
  // reaches this body only if the caller fills it in.
  nlohmann::json body = {{"TitleId", request.TitleId},
                         {"AccessToken", request.AccessToken},
                         {"CreateAccount", request.CreateAccount}};
  // Keeps the state that asked, so the ticket is stored with that run and not with whichever one
  // Run() would find later.
  std::weak_ptr<RunState> weak = Run();
  Send("LoginWithFacebook", std::move(body), false,
       [weak, onSuccess = std::move(onSuccess)](const nlohmann::json& r) -> std::string {
         AnswerFields f(r);
         LoginResult out;
         out.PlayFabId = f.Text("PlayFabId");
         out.NewlyCreated = f.Bool("NewlyCreated", false);
         const std::string ticket = f.Text("SessionTicket");
         // Registered before the checks, because an answer refused below still has its reason
         // logged.
         if (!ticket.empty()) eng::log::AddSecret(ticket);
         // f.ok() comes first so that an earlier, more exact reason is kept.
         if (f.ok() && (out.PlayFabId.empty() || ticket.empty())) f.Fail("PlayFabId or SessionTicket is empty");
         if (!f.ok()) return f.error();
         // Stored before onSuccess, so that handler can at once make calls that need the ticket.
         // It is reached only with a complete answer: a failed login leaves an earlier ticket in
         // place.
         if (auto live = weak.lock()) live->sessionTicket = ticket;
         if (onSuccess) onSuccess(out);
         return {};
       },
       std::move(onError));
}

void UpdateUserTitleDisplayName(const UpdateUserTitleDisplayNameRequest& request,
                                std::function<void(const UpdateUserTitleDisplayNameResult&)> onSuccess,
                                ErrorCallback onError) {
  Send("UpdateUserTitleDisplayName", {{"DisplayName", request.DisplayName}}, true,
       [onSuccess = std::move(onSuccess)](const nlohmann::json& r) -> std::string {
         AnswerFields f(r);
         UpdateUserTitleDisplayNameResult out;
         out.DisplayName = f.Text("DisplayName", "");
         if (!f.ok()) return f.error();
         if (onSuccess) onSuccess(out);
         return {};
       },
       std::move(onError));
}

void UpdatePlayerStatistics(const UpdatePlayerStatisticsRequest& request,
                            std::function<void(const UpdatePlayerStatisticsResult&)> onSuccess, ErrorCallback onError) {
  // Made an array explicitly: a default json value is null, and a request without statistics would
  // send null instead of an empty list.
  nlohmann::json stats = nlohmann::json::array();
  for (const auto& s : request.Statistics) stats.push_back({{"StatisticName", s.StatisticName}, {"Value", s.Value}});
  nlohmann::json body = {{"Statistics", std::move(stats)}};
  // The record is raw bytes and JSON text must be UTF-8, hence base64; GetGameRecord decodes it on
  // the way back. Without a record the key is left out.
  if (!request.Record.empty()) body["Record"] = Base64(request.Record);
  Send("UpdatePlayerStatistics", std::move(body), true,
       [onSuccess = std::move(onSuccess)](const nlohmann::json& r) -> std::string {
         AnswerFields f(r);
         UpdatePlayerStatisticsResult out;
         out.Verifying = f.Bool("Verifying", false);
         out.PostId = f.Int("PostId", 0);
         // GetScorePost asks by PostId, so a score said to be verifying without a positive one
         // could not be followed up. Otherwise a PostId of 0 is accepted.
         if (f.ok() && out.Verifying && out.PostId <= 0) f.Fail("Verifying without a PostId");
         if (!f.ok()) return f.error();
         if (onSuccess) onSuccess(out);
         return {};
       },
       std::move(onError));
}

void GetScorePost(const GetScorePostRequest& request, std::function<void(const GetScorePostResult&)> onSuccess,
                  ErrorCallback onError) {
  nlohmann::json body = {{"PostId", request.PostId}};
  // Zero or a negative wait leaves the key out.
  if (request.WaitSeconds > 0) body["WaitSeconds"] = request.WaitSeconds;
  Send("GetScorePost", std::move(body), true,
       [onSuccess = std::move(onSuccess)](const nlohmann::json& r) -> std::string {
         AnswerFields f(r);
         GetScorePostResult out;
         out.Status = f.Text("Status");
         out.Reason = f.Text("Reason", "");
         // Compared exactly, including case: "Accepted" fails the call. The success handler
         // therefore has just these three states to deal with.
         if (f.ok() && out.Status != "verifying" && out.Status != "accepted" && out.Status != "refused")
           f.Fail("Status '" + out.Status + "' is not one of verifying, accepted, refused");
         if (!f.ok()) return f.error();
         if (onSuccess) onSuccess(out);
         return {};
       },
       std::move(onError));
}

void StartGame(std::function<void(const StartGameResult&)> onSuccess, ErrorCallback onError) {
  // An explicit empty object, since a default json value would be sent as null.
  Send("StartGame", nlohmann::json::object(), true,
       [onSuccess = std::move(onSuccess)](const nlohmann::json& r) -> std::string {
         AnswerFields f(r);
         StartGameResult out;
         out.GameNonce = f.Text("GameNonce");
         // A nonce of 128 bytes passes, one of 129 fails the call.
         if (f.ok() && (out.GameNonce.empty() || out.GameNonce.size() > 128)) f.Fail("GameNonce is empty or too long");
         if (!f.ok()) return f.error();
         if (onSuccess) onSuccess(out);
         return {};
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
  // The body names no player; the session ticket is what ties the request to one.
  Send("GetLeaderboardAroundPlayer",
       {{"StatisticName", request.StatisticName}, {"MaxResultsCount", request.MaxResultsCount}}, true,
       LeaderboardHandler(std::move(onSuccess)), std::move(onError));
}

void GetTopGames(const GetTopGamesRequest& request, std::function<void(const GetTopGamesResult&)> onSuccess,
                 ErrorCallback onError) {
  // Sent without a ticket, so it works before a login.
  Send("GetTopGames", {{"StatisticName", request.StatisticName}, {"MaxResultsCount", request.MaxResultsCount}},
       false,
       [onSuccess = std::move(onSuccess)](const nlohmann::json& body) -> std::string {
         AnswerFields f(body);
         const nlohmann::json* rows = f.Array("Games");
         if (!f.ok()) return f.error();
         GetTopGamesResult out;
         for (size_t i = 0; i < rows->size(); ++i) {
           AnswerFields r((*rows)[i]);
           VerifiedGameEntry g;
           g.PostId = r.Int("PostId");
           g.Value = r.Int("Value");
           g.PlayFabId = r.Text("PlayFabId");
           g.DisplayName = r.Text("DisplayName", "");
           g.Frames = r.Int("Frames", 0);
           // Optional, and read apart from the checked fields: if it is missing or not a number,
           // the entry keeps its default and the row still counts. Whole numbers are accepted too.
           if (auto it = (*rows)[i].find("GameSeconds"); (*rows)[i].is_object() && it != (*rows)[i].end() && it->is_number())
             g.GameSeconds = it->get<double>();
           // One unreadable game fails the whole call; the games read so far are dropped with
           // `out`.
           if (!r.ok()) return "game " + std::to_string(i) + ": " + r.error();
           out.Games.push_back(std::move(g));
         }
         if (onSuccess) onSuccess(out);
         return {};
       },
       std::move(onError));
}

void GetGameRecord(const GetGameRecordRequest& request, std::function<void(const GetGameRecordResult&)> onSuccess,
                   ErrorCallback onError) {
  Send("GetGameRecord", {{"PostId", request.PostId}}, false,
       [onSuccess = std::move(onSuccess)](const nlohmann::json& body) -> std::string {
         AnswerFields f(body);
         GetGameRecordResult out;
         out.PostId = f.Int("PostId", 0);
         const std::string text = f.Text("Record");
         if (!f.ok()) return f.error();
         bool ok = false;
         // The decoder reports failure through ok, which is checked before the bytes are handed
         // on; text that does not decode ends in the caller's onError.
         out.Record = backend::Base64Decode(text, &ok);
         if (!ok) return "Record is not base64";
         if (onSuccess) onSuccess(out);
         return {};
       },
       std::move(onError));
}

}  // namespace sdk::playfab
