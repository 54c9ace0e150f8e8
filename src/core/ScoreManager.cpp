// Score of the running game, the local top three and the score number format.
#include "core/ScoreManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/GameData.h"
#include "core/Keyname.h"
#include "engine/base/log.h"

// Keeps the running score and merges it into a stored list of the three best. Awake publishes the
// instance, zeroes the score and loads the list; IncreaseScore then changes the score, and
// SaveTopRank enters it into the list and writes that through GameData. FormatNumber stands apart
// and uses none of this state.
ScoreManager* ScoreManager::instance = nullptr;

void ScoreManager::Awake() {
  instance = this;
  currentScore = 0;
  localRank = LocalRankData{};
  if (GameData::HasKey(Keyname::keyLocalRank)) {
    if (auto stored = LocalRankData::FromJson(GameData::GetString(Keyname::keyLocalRank, "")))
      localRank = *stored;
  }
}

void ScoreManager::IncreaseScore(int64_t score) {
  int64_t sum = 0;
  if (__builtin_add_overflow(currentScore, score, &sum)) {
    // A sum can overflow only when both parts have the same sign, so the sign of score tells which
    // end was passed.
    sum = score > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    eng::log::Warn("ScoreManager: score ", currentScore, " + ", score, " is out of range; kept at ", sum);
  }
  currentScore = sum;
}

void ScoreManager::OnDestroy() {
  // If another manager has already taken over instance in its Awake, its pointer must stay.
  if (instance == this) instance = nullptr;
}

void ScoreManager::SaveTopRank() {
  std::array<int64_t, 4> all{localRank.rank[0], localRank.rank[1], localRank.rank[2], currentScore};
  std::sort(all.begin(), all.end());
  // After the ascending sort all[0] is the one that drops out. With 50, 30, 10 stored, a score of
  // 20 gives 50, 30, 20, while 10 or less changes nothing.
  if (all[0] == currentScore) return;
  localRank.rank = {all[3], all[2], all[1]};
  SaveRankData();
}

std::array<int64_t, 3>& ScoreManager::GetRank(bool saveData) {
  if (saveData) SaveTopRank();
  return localRank.rank;
}

void ScoreManager::SaveRankData() { GameData::SetString(Keyname::keyLocalRank, localRank.ToJson()); }

namespace {
// The "{0:##,##}" format: rounded half away from zero to a whole number, digits grouped in
// threes with commas; zero gives the empty text (the caller turns that into "0").
std::string GroupedWhole(double v) {
  double r = std::round(v);
  if (r == 0.0) return std::string();
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.0f", std::fabs(r));
  std::string digits = buf;
  std::string out;
  int n = int(digits.size());
  for (int i = 0; i < n; ++i) {
    // n - i is the number of digits still to write: for 1235 the comma goes in before the 2, where
    // three remain.
    if (i > 0 && (n - i) % 3 == 0) out += ',';
    out += digits[size_t(i)];
  }
  return r < 0 ? "-" + out : out;
}
}  // namespace

std::string ScoreManager::FormatNumber(double value) {
  if (!(value >= 1.0)) return "0";  // also NaN
  std::string s;
  // The unit is chosen before rounding, so 999999999.5 already counts as millions and reads
  // "1,000M".
  if (value <= 999999999.0) {
    s = GroupedWhole(value);
  } else if (value <= 999999999999999.0) {
    s = GroupedWhole(value / 1000000.0) + "M";
  } else {
    s = GroupedWhole(value / 1000000000000.0) + "T";
  }
  return s.empty() ? "0" : s;
}
