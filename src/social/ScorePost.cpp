// The score post of a finished game (see ScorePost.h).
#include "social/ScorePost.h"

#include <limits>
#include <vector>

#include "core/Constants.h"
#include "core/GameSession.h"
#include "engine/app/app.h"
#include "engine/base/log.h"
#include "sdk/playfab/playfab.h"
#include "social/FacebookAndPlayFabManager.h"

namespace pf = sdk::playfab;

namespace score_post {

namespace {

// Tracks the last ended game from its end to the server's verdict. GameEnded or GameEnding with
// RecordReady puts the game here, Post sends it, and a verifying post is polled until it is
// accepted or refused. Callers of Post that must wait are kept in `waiting` and answered together
// by Settle. Answers arrive later, so each request captures `generation` and its callbacks compare
// it before touching the state. Changed raises the version that the screens watch.
struct State {
  uint64_t runId = 0;
  Game game;
  uint64_t generation = 0;  // a newer ended game makes the answers about an older one stale
  std::vector<std::function<void(bool)>> waiting;
  bool postWanted = false;  // a post asked for while the record was being finished
  FacebookAndPlayFabManager* manager = nullptr;
};

// The state outlives an app run because it is a function static. A different runId therefore
// starts it afresh, and callbacks still waiting from the former run are dropped without being
// called.
State& S() {
  static State s;
  const eng::App* app = eng::App::Current();
  const uint64_t run = app ? app->runId : 0;
  if (s.runId != run) {
    s = State{};
    s.runId = run;
  }
  return s;
}

void Changed(State& s) { ++s.game.version; }

void Settle(State& s, bool ok) {
  std::vector<std::function<void(bool)>> w;
  // The list is emptied before the calls: a callback that calls Post again may add to `waiting`,
  // which would upset a loop running over it.
  w.swap(s.waiting);
  for (auto& fn : w)
    if (fn) fn(ok);
}

// Declared ahead because SchedulePoll and Poll call each other.
void Poll(uint64_t generation);

std::function<void()>& VerifyingHook() {
  static std::function<void()> hook;
  return hook;
}

void SchedulePoll(uint64_t generation) {
  // The timer runs on the manager component, so without a manager no further question is asked.
  if (!FacebookAndPlayFabManager::HasInstance()) return;
  FacebookAndPlayFabManager* m = FacebookAndPlayFabManager::Instance();
  m->InvokeUnscaled("ScorePostPoll", kPollSeconds, [generation] { Poll(generation); });
}

void Poll(uint64_t generation) {
  State& s = S();
  // Ends the chain of polls once a newer game is tracked or the verdict is in.
  if (s.generation != generation || s.game.status != Status::Verifying) return;
  ++s.game.polls;
  pf::GetScorePostRequest req;
  req.PostId = s.game.postId;
  // A headless run's frames take no real time, and each waits for the answers in flight: the
  // server may hold the answer a little for the verdict, so the run sees it within a few polls.
  if (const eng::App* app = eng::App::Current(); app && app->settings.headless) req.WaitSeconds = 3;
  pf::GetScorePost(
      req,
      [generation](const pf::GetScorePostResult& r) {
        State& s = S();
        // Tested again because the game or its status may have changed while the request was under
        // way.
        if (s.generation != generation || s.game.status != Status::Verifying) return;
        if (r.Status == "accepted") {
          s.game.status = Status::Accepted;
          eng::log::Info("score post: post ", s.game.postId, " verified, ", s.game.score, " is on the leaderboard");
          Changed(s);
        } else if (r.Status == "refused") {
          s.game.status = Status::Refused;
          s.game.reason = r.Reason.empty() ? "refused" : r.Reason;
          eng::log::Warn("score post: post ", s.game.postId, " refused: ", s.game.reason);
          Changed(s);
        } else {
          // Any other status counts as undecided and leads to another question after kPollSeconds.
          SchedulePoll(generation);
        }
      },
      [generation](const pf::PlayFabError& e) {
        // Unreachable or a passing error: ask again later; the post is the server's to finish.
        eng::log::Warn("score post: the state of the post cannot be read now (", e.Error, "); asking again later");
        if (S().generation == generation) SchedulePoll(generation);
      });
}

}  // namespace

const char* StatusName(Status st) {
  switch (st) {
    case Status::None: return "none";
    case Status::NotPosted: return "not posted";
    case Status::Posting: return "posting";
    case Status::Verifying: return "verifying";
    case Status::Accepted: return "accepted";
    case Status::Refused: return "refused";
    case Status::Unverified: return "unverified";
    case Status::Failed: return "failed";
  }
  return "?";
}

void GameEnded(int64_t score, std::string record, bool hasNonce) {
  State& s = S();
  // Callers waiting on the older game get false now; its late answers will fail the generation
  // test and would never reach them.
  Settle(s, false);
  s.postWanted = false;
  ++s.generation;
  // The version is carried over the reset so that it keeps growing. From 7 the new game gets 8;
  // starting at 0 it would get 1, a value that a screen may have seen already.
  const uint64_t version = s.game.version;
  s.game = Game{};
  s.game.version = version;
  s.game.score = score;
  s.game.record = std::move(record);
  s.game.hasNonce = hasNonce;
  s.game.status = Status::NotPosted;
  Changed(s);
}

void GameEnding(int64_t score) {
  GameEnded(score, std::string(), false);
  // Set after GameEnded, which resets the whole Game and would clear the flag.
  S().game.recordPending = true;
}

void RecordReady(std::string record, bool hasNonce) {
  State& s = S();
  // Takes a record only for a game announced by GameEnding, and only once.
  if (!s.game.recordPending) return;
  s.game.recordPending = false;
  s.game.record = std::move(record);
  s.game.hasNonce = hasNonce;
  Changed(s);
  if (s.postWanted) {
    s.postWanted = false;
    std::vector<std::function<void(bool)>> w;
    // The waiting callers are moved into one callback before Post is called. Post can return
    // early, for instance when the player is not logged in, and then answers just the callback it
    // was given.
    w.swap(s.waiting);
    FacebookAndPlayFabManager* m = FacebookAndPlayFabManager::HasInstance() ? FacebookAndPlayFabManager::Instance() : nullptr;
    Post(m, [w](bool ok) {
      for (auto& fn : w)
        if (fn) fn(ok);
    });
  }
}

const Game& Last() { return S().game; }

// Only a game that is NotPosted or Failed gets past the switch, which is what keeps a score from
// being sent twice. The other states answer from what is known, or join the callers waiting for
// the running post. The checks after the switch leave the status alone, so a later call can try
// again.
void Post(FacebookAndPlayFabManager* manager, std::function<void(bool)> done) {
  State& s = S();
  Game& g = s.game;
  switch (g.status) {
    case Status::Posting:
      // An empty `done` may be stored here, as Settle skips empty functions.
      s.waiting.push_back(std::move(done));
      return;
    case Status::Verifying:
    case Status::Accepted:
    case Status::Unverified:
      if (done) done(true);
      return;
    case Status::None:
    case Status::Refused:
      if (done) done(false);
      return;
    case Status::NotPosted:
    case Status::Failed:
      break;
  }
  if (g.recordPending) {
    s.postWanted = true;
    s.waiting.push_back(std::move(done));
    return;
  }
  if (!manager || !manager->IsLoggedOnPlayFab()) {
    eng::log::Info("score post: not logged in; the game's score is not posted");
    if (done) done(false);
    return;
  }
  if (g.score <= 0 || g.score > std::numeric_limits<int32_t>::max()) {
    eng::log::Warn("score post: the score ", g.score, " is not posted (it is not a positive 32-bit statistic)");
    // The status stays NotPosted; the reason is what makes StatusText return something, and
    // Changed makes the screens read it.
    g.reason = g.score <= 0 ? "no score" : "the score is too large";
    Changed(s);
    if (done) done(false);
    return;
  }
  if (!g.hasNonce) {
    // Without the server's nonce the record is bound to nobody: a server refuses it.
    eng::log::Info("score post: the game was played before the player logged in (its record holds no nonce); its "
                   "score is not posted");
    g.reason = "played before logging in";
    Changed(s);
    if (done) done(false);
    return;
  }
  pf::UpdatePlayerStatisticsRequest req;
  // The range test above guarantees that the score fits, so the cast keeps its value.
  req.Statistics.push_back({Constants::LeaderboardName, int32_t(g.score)});
  // A copy: the game keeps its record for another attempt after a failure.
  req.Record = g.record;
  // Status and waiting list are set before the request goes out, so its answer finds them ready
  // and a second Post joins this one.
  g.status = Status::Posting;
  g.reason.clear();
  Changed(s);
  s.waiting.push_back(std::move(done));
  const uint64_t generation = s.generation;
  pf::UpdatePlayerStatistics(
      req,
      [generation](const pf::UpdatePlayerStatisticsResult& r) {
        State& s = S();
        if (s.generation != generation) return;
        if (r.Verifying) {
          s.game.status = Status::Verifying;
          s.game.postId = r.PostId;
          eng::log::Info("score post: ", s.game.score, " posted with its record (", s.game.record.size(),
                         " bytes); post ", r.PostId, " is verifying");
          // The status is already Verifying, which Poll requires.
          SchedulePoll(generation);
          if (VerifyingHook()) VerifyingHook()();
        } else {
          s.game.status = Status::Unverified;
          eng::log::Info("score post: ", s.game.score, " posted; the server took it without verifying");
        }
        Changed(s);
        Settle(s, true);
      },
      [generation](const pf::PlayFabError& e) {
        State& s = S();
        if (s.generation != generation) return;
        // A refusal the server gives at once (a record posted before, one it cannot read, or a
        // post without a record) is final; anything else may be sent again.
        const bool final = e.HttpCode >= 400 && e.HttpCode < 500 && e.HttpCode != 401 && e.HttpCode != 429;
        s.game.status = final ? Status::Refused : Status::Failed;
        s.game.reason = e.ErrorMessage.empty() ? e.Error : e.ErrorMessage;
        eng::log::Warn("score post: the post of ", s.game.score, " failed: ", e.Error, " ", e.ErrorMessage);
        Changed(s);
        Settle(s, false);
        if (FacebookAndPlayFabManager::HasInstance()) FacebookAndPlayFabManager::Instance()->PlayFabErrorCallback(&e);
      });
}

void RequestGameNonce() {
  pf::StartGame(
      [](const pf::StartGameResult& r) {
        // The answer may come after the game has ended, and the nonce is then dropped.
        if (!game_session::InProgress()) return;
        game_session::OfferNonce(r.GameNonce);
      },
      [](const pf::PlayFabError& e) {
        eng::log::Warn("score post: no nonce for this game (", e.Error, " ", e.ErrorMessage,
                       "); its score cannot be verified as this player's");
      });
}

// Posting and verifying read the same to the player. A colon separates the state from its reason,
// and LeaderboardMenu cuts the text there. NotPosted stays silent until Post has stored a reason.
std::string StatusText() {
  const Game& g = Last();
  switch (g.status) {
    case Status::Posting:
    case Status::Verifying: return "verifying";
    case Status::Accepted: return "verified";
    case Status::Refused: return "refused: " + g.reason;
    case Status::Failed: return "not posted";
    case Status::NotPosted: return g.reason.empty() ? "" : "not posted: " + g.reason;
    case Status::Unverified: return "not verified";
    default: return "";
  }
}

void SetVerifyingHook(std::function<void()> hook) { VerifyingHook() = std::move(hook); }

namespace {
// Kept outside State, so a new run does not reset it.
bool g_recording = false;
}
void SetRecording(bool on) { g_recording = on; }
bool Recording() { return g_recording; }

void ResetForTest() {
  State& s = S();
  s.waiting.clear();
  // Raising the generation makes answers still under way count as stale. Waiting callbacks are
  // dropped uncalled, and the version goes back to 0.
  ++s.generation;
  s.game = Game{};
}

}  // namespace score_post
