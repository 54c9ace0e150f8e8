// Leaderboard row.
#include "social/LeaderboardEntry.h"

#include "engine/base/log.h"

// Puts the values of one leaderboard row into its widgets and switches between medal and rank
// number. A widget pointer that is null is skipped, so a row may lack any of them.
void LeaderboardEntry::SetUserPictureSprite(eng::SpritePtr picture) {
  if (userPictureImage) userPictureImage->sprite = std::move(picture);
}

void LeaderboardEntry::SetUserPosition(int32_t userPosition) {
  if (userPosition < 1) {
    eng::log::Warn("LeaderboardEntry: rank ", userPosition, " is below 1; shown as 1");
    userPosition = 1;
  }
  // Rank 2 takes spritesMedal[1] and shows the box; rank 4 writes "4" and shows the text. The two
  // conditions below are opposites, so a reused row never shows both.
  if (userPosition <= 3) {
    if (userPositionBox && size_t(userPosition) <= spritesMedal.size())
      userPositionBox->sprite = spritesMedal[size_t(userPosition - 1)];
  } else if (userPositionText) {
    userPositionText->text = std::to_string(userPosition);
  }
  if (userPositionBox) userPositionBox->gameObject()->SetActive(userPosition < 4);
  if (userPositionText) userPositionText->gameObject()->SetActive(userPosition > 3);
}

void LeaderboardEntry::SetUserName(const std::string& userName) {
  if (userNameText) userNameText->text = userName;
}

void LeaderboardEntry::SetUserScore(const std::string& userScore) {
  if (userScoreText) userScoreText->text = userScore;
}

void LeaderboardEntry::SetWatchGame(int64_t postId) {
  // Zero and negative ids both become 0, the one value that hides the mark.
  watchPostId = postId > 0 ? postId : 0;
  if (watchMark) watchMark->SetActive(watchPostId != 0);
}
