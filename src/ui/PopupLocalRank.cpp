// Local rank popup behaviour: score texts and Replay.
#include "ui/PopupLocalRank.h"

#include "core/GameData.h"
#include "core/ScoreManager.h"
#include "engine/base/log.h"

void PopupLocalRank::OnEnable() { UpdateScoreUI(); }

void PopupLocalRank::UpdateScoreUI() {
  ScoreManager* sm = ScoreManager::instance;
  if (!sm) {
    eng::log::Warn("PopupLocalRank: no score manager");
    return;
  }
  // Points into the score manager instead of copying, so it is taken again at each show and must
  // not be used once that manager is gone.
  rank = &sm->localRank.rank;
  auto set = [](eng::Text* t, int64_t v) {
    if (t) t->text = ScoreManager::FormatNumber(double(v));
  };
  set(txtScore1, (*rank)[0]);
  set(txtScore2, (*rank)[1]);
  set(txtScore3, (*rank)[2]);
  if (txtYourScore) txtYourScore->text = TEXT_YOUR_SCORE + ScoreManager::FormatNumber(double(sm->currentScore));
}

void PopupLocalRank::OnReplayTapped() { ReplayGame(); }

// The save is cleared before the scene loads, so the new game cannot start from the old board.
// Being static, it needs no popup instance.
void PopupLocalRank::ReplayGame() {
  GameData::gameplayData("");
  eng::CurrentScene().LoadScene("main");
}
