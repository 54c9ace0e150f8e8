// The game's beginning and end (see GameSession.h).
#include "core/GameSession.h"

#include <map>

#include "engine/base/log.h"
#include "engine/base/random.h"

namespace game_session {

namespace {
// Both flags start false, so before the first Began a game is neither in progress nor over.
struct State {
  bool begun = false;
  bool over = false;
  std::string pendingNonce;
  std::string appliedNonce;
  int nextId = 1;
  std::map<int, Listener> listeners;
};
State& S() {
  static State s;
  return s;
}
}  // namespace

void Began(bool fresh) {
  State& s = S();
  s.begun = true;
  s.over = false;
  // A resumed board keeps the nonces held so far. A fresh game drops even a waiting one, so a
  // nonce for it has to be offered after Began(true).
  if (fresh) {
    s.appliedNonce.clear();
    s.pendingNonce.clear();
  }
  // A copy: a listener may add or remove listeners.
  std::map<int, Listener> copy = s.listeners;
  // A listener removed during this loop is still called from the copy; one added hears only the
  // next event.
  for (auto& [id, l] : copy)
    if (l.began) l.began(fresh);
}

void Ended(int64_t score) {
  State& s = S();
  if (s.over) return;
  // Set before the listeners run, so a listener that calls Ended again returns at once.
  s.over = true;
  eng::log::Info("game: over with score ", score);
  std::map<int, Listener> copy = s.listeners;
  for (auto& [id, l] : copy)
    if (l.ended) l.ended(score);
}

bool IsOver() { return S().over; }
bool InProgress() { return S().begun && !S().over; }

int AddListener(Listener l) {
  State& s = S();
  // Ids count up and are not reused, so removing an old id cannot take out a newer listener.
  const int id = s.nextId++;
  s.listeners[id] = std::move(l);
  return id;
}

void RemoveListener(int id) { S().listeners.erase(id); }

void OfferNonce(const std::string& nonce) {
  if (nonce.empty()) return;
  // A second offer before the first is taken replaces it.
  S().pendingNonce = nonce;
}

std::string TakePendingNonce() {
  std::string n;
  n.swap(S().pendingNonce);
  return n;
}

void ApplyNonce(const std::string& nonce) {
  if (nonce.empty()) return;
  // The next draw of the stream, mixed with the nonce's hash (FNV-1a), seeds the rest of it.
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : nonce) h = (h ^ c) * 1099511628211ull;
  eng::Random& r = eng::GameRandom();
  // The draw depends on how far the stream has advanced, so a replay must apply the nonce at the
  // same point between draws.
  const uint64_t next = r.engine()();
  r.Seed(next ^ h);
  S().appliedNonce = nonce;
}

const std::string& AppliedNonce() { return S().appliedNonce; }

void ResetForTest() {
  State& s = S();
  s.begun = s.over = false;
  s.pendingNonce.clear();
  s.appliedNonce.clear();
}

}  // namespace game_session
