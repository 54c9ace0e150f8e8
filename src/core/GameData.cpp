// Player data store access: the GameData properties over the app's key/value store.
#include "core/GameData.h"

#include <limits>

#include "core/Keyname.h"
#include "engine/app/app.h"
#include "engine/base/log.h"
#include "engine/store/store.h"
#include "core/ScreenNotifications.h"

namespace {
// Reads and writes the player's settings and counters as ints, strings and bools in the key/value
// store of the current app. The named properties are thin pairs over GetInt, GetString or GetBool
// and the matching setters, and these look the store up afresh through TheStore(), so no pointer
// to it is kept between calls. Without an app or a store, reads give the default passed in and
// writes are dropped with an error in the log. Values are not cached here. A few properties do
// more than pass a value on: level() caps what it reads, and the sound and music setters also tell
// the running screen.
eng::Store* TheStore() {
  eng::App* app = eng::App::Current();
  return app && app->store ? app->store.get() : nullptr;
}
}  // namespace

int32_t GameData::GetInt(const std::string& key, int32_t defaultValue) {
  eng::Store* s = TheStore();
  return s ? s->GetInt(key, defaultValue) : defaultValue;
}

void GameData::SetInt(const std::string& key, int32_t value) {
  if (eng::Store* s = TheStore()) {
    s->SetInt(key, value);
  } else {
    eng::log::Error("GameData: no store; ", key, " not written");
  }
}

std::string GameData::GetString(const std::string& key, const std::string& defaultValue) {
  eng::Store* s = TheStore();
  return s ? s->GetString(key, defaultValue) : defaultValue;
}

void GameData::SetString(const std::string& key, const std::string& value) {
  if (eng::Store* s = TheStore()) {
    s->SetString(key, value);
  } else {
    eng::log::Error("GameData: no store; ", key, " not written");
  }
}

// The default travels through GetInt as 1 or 0, so when there is no store the caller gets
// defaultValue back unchanged.
bool GameData::GetBool(const std::string& key, bool defaultValue) {
  // Only a stored 1 is true: any other stored integer (2, -1) reads as false.
  return GetInt(key, defaultValue ? 1 : 0) == 1;
}

void GameData::SetBool(const std::string& key, bool value) { SetInt(key, value ? 1 : 0); }

// Without a store the answer is false, the same as for an absent key, so callers fall back to
// their defaults in both cases.
bool GameData::HasKey(const std::string& key) {
  eng::Store* s = TheStore();
  return s && s->HasKey(key);
}

std::string GameData::gameplayData() { return GetString(Keyname::keyGamePlayData, ""); }
void GameData::gameplayData(const std::string& v) { SetString(Keyname::keyGamePlayData, v); }
std::string GameData::playLastDate() { return GetString(Keyname::keyPlayLastDate, ""); }
void GameData::playLastDate(const std::string& v) { SetString(Keyname::keyPlayLastDate, v); }
int32_t GameData::level() {
  // The count of finished games goes up by one per game; a stored count at the top of the int
  // range (made by hand) is read one below it, so the next game cannot overflow it.
  int32_t v = GetInt(Keyname::keyLevel, 0);
  // A stored 2147483647 reaches the caller as 2147483646. The store itself is left as it is, so
  // the warning comes back at each read until a lower level is written.
  if (v == std::numeric_limits<int32_t>::max()) {
    eng::log::Warn("GameData: stored keyLevel ", v, " is at the top of its range; read as ", v - 1);
    return v - 1;
  }
  return v;
}
void GameData::level(int32_t v) { SetInt(Keyname::keyLevel, v); }
// The 3 is only handed back as the default and not written by this getter; the first heart(v) is
// what puts a count in the store.
int32_t GameData::heart() { return GetInt(Keyname::keyHeartCount, 3); }
void GameData::heart(int32_t v) { SetInt(Keyname::keyHeartCount, v); }
int32_t GameData::bomb() { return GetInt(Keyname::keyBombCount, 3); }
void GameData::bomb(int32_t v) { SetInt(Keyname::keyBombCount, v); }
bool GameData::isLoggedInFB() { return GetBool(Keyname::keyLoggedInFB, false); }
void GameData::isLoggedInFB(bool v) { SetBool(Keyname::keyLoggedInFB, v); }
int32_t GameData::playTime() { return GetInt(Keyname::keyPlayTime, 0); }
void GameData::playTime(int32_t v) { SetInt(Keyname::keyPlayTime, v); }
int32_t GameData::showCountRate() { return GetInt(Keyname::keyShowRateCount, 0); }
void GameData::showCountRate(int32_t v) { SetInt(Keyname::keyShowRateCount, v); }
int32_t GameData::levelResetCount() { return GetInt(Keyname::keyLevelResetCount, 0); }
void GameData::levelResetCount(int32_t v) { SetInt(Keyname::keyLevelResetCount, v); }

bool GameData::soundOn() { return GetBool(Keyname::keySound, true); }
// The running screen is switched even when there is no store to keep the setting. In that case the
// change holds for the screen only, and the next soundOn() reads the default, true.
void GameData::soundOn(bool v) {
  if (ScreenNotifications* s = ScreenNotifications::Current()) s->SettingSound(v);
  SetBool(Keyname::keySound, v);
}
bool GameData::musicOn() { return GetBool(Keyname::keyMusic, true); }
void GameData::musicOn(bool v) {
  if (ScreenNotifications* s = ScreenNotifications::Current()) s->SettingMusic(v);
  SetBool(Keyname::keyMusic, v);
}

bool GameData::vibrateOn() { return GetBool(Keyname::keyVibrate, true); }
void GameData::vibrateOn(bool v) { SetBool(Keyname::keyVibrate, v); }
bool GameData::interOn() { return GetBool(Keyname::keyInterOn, false); }
void GameData::interOn(bool v) { SetBool(Keyname::keyInterOn, v); }
bool GameData::playedGame() { return GetBool(Keyname::keyPlayedGame, false); }
void GameData::playedGame(bool v) { SetBool(Keyname::keyPlayedGame, v); }
bool GameData::completeTutorial() { return GetBool(Keyname::keyCompleteTutorial, false); }
void GameData::completeTutorial(bool v) { SetBool(Keyname::keyCompleteTutorial, v); }
int32_t GameData::levelLastIndex() { return GetInt(Keyname::keyLastLevelIndex, 150); }
void GameData::levelLastIndex(int32_t v) { SetInt(Keyname::keyLastLevelIndex, v); }
int32_t GameData::playDayCount() { return GetInt(Keyname::keyPlayDayCount, 0); }
void GameData::playDayCount(int32_t v) { SetInt(Keyname::keyPlayDayCount, v); }
int32_t GameData::playSessionCount() { return GetInt(Keyname::keyPlaySessionCount, 0); }
void GameData::playSessionCount(int32_t v) { SetInt(Keyname::keyPlaySessionCount, v); }

bool GameData::CountPlayDay(const std::string& today) {
  // Dates are compared as plain text for equality, not for order, so a date earlier than the
  // stored one also counts as a new day. An empty date is refused and leaves both values alone.
  if (today.empty() || playLastDate() == today) return false;
  const int32_t days = playDayCount();
  playDayCount(days < INT32_MAX ? days + 1 : days);  // a hand-made count at the top stays there
  // The date moves on even when the count is stuck at its top, and the call still returns true, so
  // the same day is not handled again on the next call.
  playLastDate(today);
  return true;
}
