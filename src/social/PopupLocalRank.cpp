// Local rank popup behaviour: score texts, the connect flow and Replay.
#include "social/PopupLocalRank.h"

#include <charconv>
#include <string>

#include "core/Constants.h"
#include "core/GameData.h"
#include "core/ScoreManager.h"
#include "engine/base/log.h"
#include "engine/time/time.h"
#include "social/FacebookAndPlayFabManager.h"
#include "social/ScorePost.h"
#include "ui/ManagerUI.h"

// Shows the local scores after a game and runs the connect flow. UpdateScoreUI writes the texts at
// show, and Update repeats it when the version of the online post moves. A Connect tap goes
// through LogOnFacebook, WaitForLogin, OnLoginComplete and PostScoreOnPlayFab, and ends by
// switching to the global rank. `rank` points into the score manager's own list, so posting uses
// its current values.
void PopupLocalRank::OnEnable() {
  waitRoutine_ = 0;  // a wait abandoned by hiding is not resumed
  UpdateScoreUI();
}

void PopupLocalRank::OnDisable() { waitRoutine_ = 0; }

void PopupLocalRank::UpdateScoreUI() {
  ScoreManager* sm = ScoreManager::instance;
  if (!sm) {
    eng::log::Warn("PopupLocalRank: no score manager");
    return;
  }
  rank = &sm->localRank.rank;
  auto set = [](eng::Text* t, int64_t v) {
    if (t) t->text = ScoreManager::FormatNumber(double(v));
  };
  set(txtScore1, (*rank)[0]);
  set(txtScore2, (*rank)[1]);
  set(txtScore3, (*rank)[2]);
  if (txtYourScore) {
    std::string line = TEXT_YOUR_SCORE + ScoreManager::FormatNumber(double(sm->currentScore));
    // The online post of this game: verifying until the server has replayed it, then verified,
    // or refused with the server's reason.
    const std::string post = score_post::StatusText();
    // The post belongs to the last ended game, so its state is added only when that game's score
    // equals the one shown.
    if (!post.empty() && score_post::Last().score == sm->currentScore) line += " (" + post + ")";
    txtYourScore->text = line;
  }
  // Remembers which version the texts reflect; Update compares against it and rewrites them only
  // after a change.
  shownPostVersion_ = score_post::Last().version;
}

void PopupLocalRank::Update() {
  if (score_post::Last().version != shownPostVersion_) UpdateScoreUI();
}

void PopupLocalRank::OnConnectTapped() {
  FacebookAndPlayFabManager* m = FacebookAndPlayFabManager::Instance();
  // Without a title id the backend login cannot work, so the flow stops before the loading overlay
  // appears.
  if (m->PlayFabTitleId().empty()) {
    eng::log::Error("PlayFabTitleId is null.");
    return;
  }
  if (m->IsLoggedOnFacebook()) return;
  if (ManagerUI::instance && ManagerUI::instance->objLoadingPanel) ManagerUI::instance->objLoadingPanel->SetActive(true);
  eng::Ref<PopupLocalRank> self(this);
  m->LogOnFacebook(
      [self](auto) {
        // The login may finish after the popup was hidden or destroyed; then no wait is started.
        if (self && self->gameObject()->activeInHierarchy()) self->WaitForLogin();
      },
      // A failed login ends the Connect: the overlay goes (the manager has logged why).
      [](auto) {
        if (ManagerUI::instance && ManagerUI::instance->objLoadingPanel)
          ManagerUI::instance->objLoadingPanel->SetActive(false);
      });
}

void PopupLocalRank::WaitForLogin() {
  // A second login replaces the running wait, so OnLoginComplete does not run twice.
  if (waitRoutine_) StopRoutine(waitRoutine_);
  auto* m = FacebookAndPlayFabManager::Instance();
  eng::Ref<FacebookAndPlayFabManager> mgr(m);
  // The three conditions are waited for in turn, and the name, picture and backend login may
  // become ready in any order. If the manager is destroyed, its Ref tests false and the conditions
  // stay unmet.
  waitRoutine_ = StartRoutine(eng::Routine()
                                  .WaitUntil([mgr] { return mgr && !mgr->FacebookUserName().empty(); })
                                  .WaitUntil([mgr] { return mgr && mgr->FacebookUserPictureSprite() != nullptr; })
                                  .WaitUntil([mgr] { return mgr && mgr->IsLoggedOnPlayFab(); })
                                  .Then([this] {
                                    // Cleared first, so waitingForLogin() is already false while
                                    // the completion runs.
                                    waitRoutine_ = 0;
                                    OnLoginComplete();
                                  }));
}

void PopupLocalRank::OnLoginComplete() {
  if (ManagerUI::instance && ManagerUI::instance->objLoadingPanel) ManagerUI::instance->objLoadingPanel->SetActive(false);
  // The result is ignored: a player with no positive score gets false and is still taken to the
  // global rank.
  PostScoreOnPlayFab([](bool) {
    if (ManagerUI::instance) ManagerUI::instance->OnLocalRankShowGlobalRank();
  });
}

void PopupLocalRank::PostScoreOnPlayFab(std::function<void(bool)> callback) {
  // `rank` is null until UpdateScoreUI has found a score manager, so it is tried once more here.
  // If there still is none, the best score counts as 0.
  if (!rank) UpdateScoreUI();
  const int64_t best = rank ? (*rank)[0] : 0;
  if (best <= 0) {
    if (callback) callback(false);
    return;
  }
  // By way of its decimal text, as the statistic is 32-bit: a larger score stops the flow.
  const std::string text = std::to_string(best);
  int32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // 2147483647 is the largest value that passes; 2147483648 makes from_chars report out of range.
  // The callback is not run then, so the global rank is not opened.
  if (ec != std::errc() || end != text.data() + text.size()) {
    eng::log::Warn("PopupLocalRank.PostScoreOnPlayFab: best score ", best, " does not fit the statistic");
    return;
  }
  // The callback is tied to the success answer, so true means that the backend took the score.
  FacebookAndPlayFabManager::Instance()->UpdateStat(Constants::LeaderboardName, value, [callback](const auto&) {
    if (callback) callback(true);
  });
}

void PopupLocalRank::OnReplayTapped() { ReplayGame(); }

// Static, so the leaderboard's Replay button can use it without a popup instance.
void PopupLocalRank::ReplayGame() {
  GameData::gameplayData("");
  eng::CurrentScene().LoadScene("main");
}
