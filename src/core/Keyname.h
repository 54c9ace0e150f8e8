#pragma once
// The key texts of the player data store, as named constants. Property names of GameData and
// key texts do not always match (vibration lives under "Vir"); GameData has the pairings.

struct Keyname {
  static constexpr const char* keyLevel = "keyLevel";
  static constexpr const char* keyUndoTurn = "keyUndoTurn";
  static constexpr const char* keySound = "keySound";
  static constexpr const char* keyMusic = "keyMusic";
  static constexpr const char* keyVibrate = "Vir";
  static constexpr const char* keyInterOn = "keyInterOn";
  static constexpr const char* keyAdVideoCount = "keyAdVideoCount";
  static constexpr const char* keyAdInterCount = "keyAdInterCount";
  static constexpr const char* keyLevelResetCount = "keyLevelResetCount";
  static constexpr const char* keyLevelUndoCount = "keyLevelUndoCount";
  static constexpr const char* keyPlayTime = "keyPlayTime";
  static constexpr const char* keyShowRateCount = "keyShowRateCount";
  static constexpr const char* keyPlayedGame = "keyPlayedGame";
  static constexpr const char* keyCompleteTutorial = "keyCompleteTutorial";
  static constexpr const char* keyLastLevelIndex = "keyLastLevelIndex";
  static constexpr const char* keyLocalRank = "keyLocalRank";
  static constexpr const char* keyHeartCount = "keyHeartCount";
  static constexpr const char* keyBombCount = "keyBombCount";
  static constexpr const char* keyPlayDayCount = "keyPlayDayCount";
  static constexpr const char* keyPlaySessionCount = "keyPlaySessionCount";
  static constexpr const char* keyPlayLastDate = "keyPlayLastDate";
  static constexpr const char* keyGamePlayData = "keyGamePlayData";
  static constexpr const char* keyLoggedInFB = "keyLoggedInFB";
};
