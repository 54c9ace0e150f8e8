// Ad manager stand-in: log lines, and a pending rewarded video that tests can complete.
#include "ads/AdsManager.h"

#include "engine/base/main_queue.h"
#include "engine/base/log.h"

AdsManager::~AdsManager() {
  if (current_ == this) current_ = nullptr;
}

void AdsManager::ShowInter(std::string screenPosition) {
  ++interRequests;
  lastInterPosition = screenPosition;
  eng::log::Info("AdsManager.ShowInter => ", screenPosition, " (no ad network yet)");
}

void AdsManager::ShowVideo(std::function<void()> open, std::function<void()> close,
                           std::function<void()> rewarded) {
  eng::log::Info("AdsManager.ShowVideo => requested (no ad network yet)");
  pendingOpen_ = std::move(open);
  pendingReward_ = std::move(rewarded);
  current_ = this;
}

bool AdsManager::DebugHasPendingVideoForTests() {
  return current_ && (current_->pendingOpen_ || current_->pendingReward_);
}

bool AdsManager::DebugCompleteRewardForTests() {
  if (!DebugHasPendingVideoForTests()) return false;
  auto open = std::move(current_->pendingOpen_);
  auto reward = std::move(current_->pendingReward_);
  current_->pendingOpen_ = nullptr;
  current_->pendingReward_ = nullptr;
  // The ad manager of this scene must still exist when the steps run; after a scene load the
  // steps belong to popups that are gone, and are dropped.
  eng::ObjRef owner = current_->gameObject()->ref();
  eng::MainQueue().Post([owner, open = std::move(open), reward = std::move(reward)] {
    if (!owner.Get()) return;
    if (open) open();
    if (reward) reward();
  });
  return true;
}
