#pragma once
// One game, from the board it starts on to the moment the player declines the continue after
// a lose: the game's beginning and end as the rest of the app needs them (the board save, the
// game record, the score post). A lose alone does not end the game: while the lose popup is up
// the player may still continue it with a rewarded video, so the board is kept until the
// continue is declined (the popup's No thanks, or its countdown running out).
//
// Listeners (the game record) hear of every beginning and end; they are kept for the process
// and must remove themselves before they go.
#include <cstdint>
#include <functional>
#include <string>

namespace game_session {

// The scene's board is laid out: `fresh` for a new game (a ready-made board), false for a
// saved board resumed. The game is not over after this.
void Began(bool fresh);
// The player declined the continue: the game is over with `score`. Repeated calls before the
// next beginning do nothing.
void Ended(int64_t score);
// Between Ended and the next Began.
bool IsOver();
// Whether a game has begun in this scene (Began ran) and is not over.
bool InProgress();

struct Listener {
  std::function<void(bool fresh)> began;
  std::function<void(int64_t score)> ended;
};
int AddListener(Listener l);  // returns an id for RemoveListener
void RemoveListener(int id);

// An answer of the backend that binds the game to the player who plays it (a nonce the server
// issued for this game). It is taken into the game's random stream at the start of the next
// frame, so a record of this game replays only with the nonce it was played with. Empty
// values are ignored.
void OfferNonce(const std::string& nonce);
// The nonce waiting for the next frame (taken by the game record at the frame's start), or
// empty; TakePendingNonce clears it.
std::string TakePendingNonce();
// Mixes `nonce` into the game's random stream (the game record calls it where it records the
// nonce, and a replay where it plays it back).
void ApplyNonce(const std::string& nonce);
// The nonce applied to the game in progress (empty: none yet). Cleared by Began(true).
const std::string& AppliedNonce();

// Tests: forget every state (listeners stay).
void ResetForTest();

}  // namespace game_session
