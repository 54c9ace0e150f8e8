#pragma once
// The score post of a finished game: the game's score with its game record, sent once, and what
// became of it. A server that verifies scores answers "verifying" with a post id; the game then
// asks for the post's state every few seconds (unscaled time, so a popup that stops the game's
// time does not stop it) until it is accepted (on the leaderboard) or refused with a reason.
// The screens that show the player's score after a lose show this state beside it.
//
// The game record (src/record) hands each ended game in; the leaderboard post of
// FacebookAndPlayFabManager::UpdateStat sends it. One game is tracked at a time: a newer ended
// game replaces an older one that was never sent (its file stays as record/previous.dlr).
#include <cstdint>
#include <functional>
#include <string>

class FacebookAndPlayFabManager;

namespace score_post {

enum class Status {
  None,        // no game ended in this run
  NotPosted,   // ended, not sent (not logged in, or the score does not fit the statistic)
  Posting,     // sent, no answer yet
  Verifying,   // the server replays the record
  Accepted,    // verified and on the leaderboard
  Refused,     // the server refused it (reason)
  Unverified,  // a server that takes scores without verifying put it on the leaderboard
  Failed,      // the post could not be made (error), may be sent again
};

struct Game {
  int64_t score = 0;
  std::string record;  // the record file's bytes (empty: no record)
  bool hasNonce = false;
  Status status = Status::None;
  std::string reason;  // why it was refused or failed
  int64_t postId = 0;
  int polls = 0;
  bool recordPending = false;  // GameEnding: the record comes with RecordReady
  uint64_t version = 0;  // changes with every change of state (screens refresh on it)
};

// Seconds of unscaled time between two questions about a verifying post.
constexpr float kPollSeconds = 2.0f;

// A game ended with `score`; `record` is its record's bytes.
void GameEnded(int64_t score, std::string record, bool hasNonce);
// A game ended with `score` and its record is being finished (in this frame): a post asked
// for meanwhile goes out with the record once RecordReady hands it in.
void GameEnding(int64_t score);
void RecordReady(std::string record, bool hasNonce);
// The last ended game of this run (status None when there is none).
const Game& Last();
// Sends the last ended game's score with its record, once: `done(true)` runs when the server
// took the post (verifying or on the leaderboard), `done(false)` when there is nothing to send
// or it failed. A second call while the post is out or after it was taken only gets `done`.
void Post(FacebookAndPlayFabManager* manager, std::function<void(bool)> done);
// Asks the server for a nonce for the game in progress (the game record keeps it).
void RequestGameNonce();
// What the screens show beside the score: "verifying", "verified", "refused: REASON",
// "not verified" or "" (nothing to say).
std::string StatusText();
const char* StatusName(Status s);

// Whether the run records its games (the game record says so while it records): then a game's
// score is posted at its end with its record; without records, the lose popup posts the best
// local score as it shows, as the game did before it had records.
void SetRecording(bool on);
bool Recording();

// Runs when a post has been taken for verification (the game's own verifier of the embedded
// services starts work on it). Null: none.
void SetVerifyingHook(std::function<void()> hook);

// Tests: forget the tracked game.
void ResetForTest();

}  // namespace score_post
