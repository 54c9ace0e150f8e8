// Lose popup behaviour: the record of the game and the continue countdown.
#include "ui/PopupLose.h"

#include <algorithm>
#include <limits>
#include <string>

#include "ads/AdsManager.h"
#include "core/Constants.h"
#include "core/Counter.h"
#include "core/GameData.h"
#include "core/GameSession.h"
#include "core/ScoreManager.h"
#include "engine/base/log.h"
#include "engine/tween/tween.h"
#include "services/FirebaseEventManager.h"
#include "ui/PopupController.h"
#include "social/FacebookAndPlayFabManager.h"
#include "social/ScorePost.h"
#include "ui/ManagerUI.h"

namespace ev = analytics_events;

namespace {
// InvokeRepeating and both CancelInvoke calls must use this same key, or the ticking would not
// stop.
constexpr const char* kIncreaseSecond = "IncreaseSecond";
}

void PopupLose::OnEnable() {
  // 1-2: the finished game enters the local top three. A recorded game's score is posted online
  // when the game is over (the continue declined), with the game's record: a continue makes it
  // go on. Without records, the best is posted now for an online player.
  if (ScoreManager* sm = ScoreManager::instance) {
    sm->SaveTopRank();
    const int64_t best = sm->localRank.rank[0];
    auto* social = FacebookAndPlayFabManager::Instance();
    if (!score_post::Recording() && best >= 1 && social->IsLoggedOnFacebook()) {
      if (best <= std::numeric_limits<int32_t>::max()) social->UpdateStat(Constants::LeaderboardName, int32_t(best), nullptr);
      else eng::log::Warn("PopupLose: best score ", best, " does not fit the statistic, not posted");
    }
  } else {
    eng::log::Warn("PopupLose: no score manager");
  }

  // 3-5: the countdown, in game time.
  currentSecond = DURATION_WAIT;
  if (txtSecond) txtSecond->text = std::to_string(DURATION_WAIT);
  if (imgProcess) {
    eng::tween::Kill(imgProcess);
    imgProcess->fillAmount = 1.0f;
    eng::Ref<PopupLose> self(this);
    eng::tween::Fill(*imgProcess, 0.0f, float(DURATION_WAIT)).SetEase(eng::Ease::Linear).OnComplete([self] {
      if (self) self->OnComplete();
    });
  }
  CancelInvoke(kIncreaseSecond);
  InvokeRepeating(kIncreaseSecond, 1.0f, 1.0f, [this] { IncreaseSecond(); });

  // 6-7: analytics and the count of finished games.
  FirebaseEventManager* fe = FirebaseEventManager::instance();
  if (fe) {
    fe->LogEvent(ev::level_end);
    fe->LogEvent(ev::ad_video_impression, ev::ad_video_position, ev::popup_lose);
  }
  const int32_t level = counter::Next(GameData::level());
  GameData::level(level);
  if (level >= 5 && level <= 50 && level % 5 == 0 && fe) fe->LogEventCompleteLevelCount(std::to_string(level));
}

void PopupLose::IncreaseSecond() {
  --currentSecond;
  // A tick that still arrives after 0 lowers the number but never shows a negative one.
  if (currentSecond >= 0 && txtSecond) txtSecond->text = std::to_string(currentSecond);
}

// Ring and counter run independently, so both have to be stopped. A ring left running would call
// OnComplete after the player had already chosen.
void PopupLose::StopCountdown() {
  if (imgProcess) eng::tween::Kill(imgProcess);
  CancelInvoke(kIncreaseSecond);
}

void PopupLose::OnAdsTapped() {
  // The countdown keeps running while the video loads or plays.
  eng::Ref<PopupLose> self(this);
  AdsManager::instance()->ShowVideo(
      [] {
        if (auto* fe = FirebaseEventManager::instance()) fe->LogEvent(ev::ad_video_show, ev::ad_video_position, ev::popup_lose);
      },
      nullptr,
      [self] {
        if (!self) return;  // the popup went with its scene
        // Declined meanwhile (No thanks, or the countdown ended): the best-scores popup is up,
        // and a continue under it would hand the board back behind it.
        auto* controller = self->gameObject()->GetComponent<PopupController>();
        if (!self->gameObject()->activeInHierarchy() || (controller && controller->isHiding())) {
          eng::log::Info("PopupLose: a continue's reward after the continue was declined; no continue");
          return;
        }
        if (auto* fe = FirebaseEventManager::instance())
          fe->LogEvent(ev::ad_video_reward, ev::ad_video_position, ev::popup_lose, ev::ad_video_rewardType,
                       ev::popup_lose_continue);
        self->StopCountdown();
        if (ManagerUI::instance) ManagerUI::instance->OnLoseContinue();
      });
}

void PopupLose::EndGame() {
  ScoreManager* sm = ScoreManager::instance;
  game_session::Ended(sm ? sm->currentScore : 0);
  // An online player's game goes to the leaderboard with its record (posted once, however many
  // screens ask for it after this).
  auto* social = FacebookAndPlayFabManager::Instance();
  if (score_post::Last().status != score_post::Status::None && social->IsLoggedOnFacebook() &&
      social->IsLoggedOnPlayFab())
    social->UpdateStat(Constants::LeaderboardName, int32_t(std::min<int64_t>(sm ? sm->currentScore : 0,
                                                                              std::numeric_limits<int32_t>::max())),
                       nullptr);
}

void PopupLose::OnNoTapped() {
  StopCountdown();
  EndGame();
  if (ManagerUI::instance) ManagerUI::instance->OnLoseNoThanks();
}

void PopupLose::OnComplete() {
  StopCountdown();
  EndGame();
  if (!ManagerUI::instance) return;
  if (FacebookAndPlayFabManager::Instance()->IsLoggedOnFacebook()) ManagerUI::instance->OnLocalRankShowGlobalRank();
  else ManagerUI::instance->OnLoseNoThanks();
}
