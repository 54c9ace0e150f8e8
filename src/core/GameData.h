#pragma once
// Typed, named access to the player data store (the app's key/value store). Every getter reads
// its key with a fixed default, so a fresh install reads 3 bombs, 3 hearts, sound, music and
// vibration on; every setter writes at once. Booleans are stored as integers: written 1 or 0,
// read as true only when the stored integer is exactly 1.
//
// Usage: GameData::bomb() reads, GameData::bomb(n) writes.
#include <cstdint>
#include <string>

class GameData {
 public:
  static std::string gameplayData();
  static void gameplayData(const std::string& value);
  static std::string playLastDate();
  static void playLastDate(const std::string& value);
  static int32_t level();
  static void level(int32_t value);
  static int32_t heart();
  static void heart(int32_t value);
  static int32_t bomb();
  static void bomb(int32_t value);
  static bool isLoggedInFB();
  static void isLoggedInFB(bool value);
  static int32_t playTime();
  static void playTime(int32_t value);
  static int32_t showCountRate();
  static void showCountRate(int32_t value);
  static int32_t levelResetCount();
  static void levelResetCount(int32_t value);
  // The two sound setters switch the sound manager of the running scene first (when there is
  // one), then store the setting.
  static bool soundOn();
  static void soundOn(bool value);
  static bool musicOn();
  static void musicOn(bool value);
  static bool vibrateOn();
  static void vibrateOn(bool value);
  static bool interOn();
  static void interOn(bool value);
  static bool playedGame();
  static void playedGame(bool value);
  static bool completeTutorial();
  static void completeTutorial(bool value);
  static int32_t levelLastIndex();
  static void levelLastIndex(int32_t value);
  static int32_t playDayCount();
  static void playDayCount(int32_t value);
  static int32_t playSessionCount();
  static void playSessionCount(int32_t value);
  // Counts a day of play: when `today` differs from playLastDate, playDayCount goes up by one
  // and playLastDate becomes `today`. True when a day was counted.
  static bool CountPlayDay(const std::string& today);

  // The store conventions the properties are built on; other owners of keys use them too.
  static int32_t GetInt(const std::string& key, int32_t defaultValue);
  static void SetInt(const std::string& key, int32_t value);
  static std::string GetString(const std::string& key, const std::string& defaultValue);
  static void SetString(const std::string& key, const std::string& value);
  static bool GetBool(const std::string& key, bool defaultValue);
  static void SetBool(const std::string& key, bool value);
  static bool HasKey(const std::string& key);
};
