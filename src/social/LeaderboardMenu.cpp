// Online leaderboard popup behaviour.
#include "social/LeaderboardMenu.h"

#include "core/Constants.h"
#include "core/ScoreManager.h"
#include "services/FirebaseEventManager.h"
#include "social/FacebookAndPlayFabManager.h"
#include "social/ScorePost.h"
#include "social/LeaderboardEntry.h"
#include "social/PopupLocalRank.h"
#include "ui/ManagerUI.h"
#include "ui/PopupManager.h"

namespace {
// Fills the online leaderboard popup from asynchronous answers. Showing it schedules a refresh,
// which sends two requests: one for the top rows and one for the player's own rank. The first
// answer fills the rows and the podium and starts picture and name requests for other players; the
// second fills the player's own row. Meanwhile Update follows the version of the last game's post
// and refreshes when that post is accepted. Answers can arrive after the popup is destroyed, so
// the callbacks hold Refs and test them first.
constexpr const char* kRefresh = "RefreshLeaderBoard";
}

void LeaderboardMenu::OnEnable() {
  if (ManagerUI::instance && ManagerUI::instance->objLoadingPanel) ManagerUI::instance->objLoadingPanel->SetActive(false);
  if (auto* fe = FirebaseEventManager::instance()) fe->LogEvent(analytics_events::show_leaderboard);
  if (ManagerUI::instance && ManagerUI::instance->popupManager)
    ManagerUI::instance->popupManager->HidePopup(ScreenType::localrank);
  // The request asks for as many entries as there are rows to fill, which replaces the default of
  // 10.
  _maxResultsCount = int32_t(listEntries.size());
  Invoke(kRefresh, 2.0f, [this] { RefreshLeaderBoard(); });
}

// Cancels by the same name that OnEnable used, so a popup closed within the 2 seconds sends no
// request.
void LeaderboardMenu::OnDisable() { CancelInvoke(kRefresh); }

void LeaderboardMenu::Update() {
  // The game just posted was verified while the board is up: its score is on it now.
  const score_post::Game& g = score_post::Last();
  // The version changes with the post's state, so the work below runs once per change and not
  // every frame. The last seen value survives hiding, so a change that happened while the popup
  // was closed is picked up at the next showing.
  if (g.version == seenPostVersion_) return;
  seenPostVersion_ = g.version;
  // A row that is already up keeps its rank and score; just the state in brackets after the name
  // is renewed.
  if (myRank && myRank->gameObject()->activeSelf()) {
    myRank->SetUserName(MyRankName());
  } else if (myRank && g.status == score_post::Status::Refused && g.score > 0) {
    // No rank on the board yet: the row shows the refused game's score, unranked, and why.
    FacebookAndPlayFabManager* m = FacebookAndPlayFabManager::Instance();
    // SetUserPosition would turn a missing rank into 1 and show a medal, so the box and the text
    // are set by hand here.
    if (myRank->userPositionBox) myRank->userPositionBox->gameObject()->SetActive(false);
    if (myRank->userPositionText) {
      myRank->userPositionText->text = "-";
      myRank->userPositionText->gameObject()->SetActive(true);
    }
    myRank->SetUserScore(ScoreManager::FormatNumber(double(g.score)));
    myRank->SetUserName(MyRankName());
    myRank->SetUserPictureSprite(m->FacebookUserPictureSprite());
    myRank->gameObject()->SetActive(true);
  }
  if (g.status == score_post::Status::Accepted) RefreshLeaderBoard();
}

void LeaderboardMenu::RefreshLeaderBoard() {
  GetLeaderboard(Constants::LeaderboardName, false, 0);
  eng::Ref<LeaderboardMenu> self(this);
  // This answer is independent of the one for the top rows, and either may come first.
  FacebookAndPlayFabManager::Instance()->GetLocalUserRank([self](auto entry) {
    if (self) self->DisplayMyRank(std::move(entry));
  });
}

void LeaderboardMenu::GetLeaderboard(const std::string& statisticName, bool friendsOnly, int32_t startPosition) {
  eng::Ref<LeaderboardMenu> self(this);
  FacebookAndPlayFabManager::Instance()->GetLeaderboard(
      statisticName, friendsOnly, _maxResultsCount,
      [self](const sdk::playfab::GetLeaderboardResult& r) {
        if (self) self->GetLeaderboardCallback(r);
      },
      startPosition);
}

// `position` is zero-based. A null `picture` or `name` leaves that half of the podium place as it
// is, because the two arrive in separate answers. Positions past the podium lists are ignored, so
// callers pass every row's position without checking it.
void LeaderboardMenu::SetPodium(int32_t position, const eng::SpritePtr* picture, const std::string* name) {
  if (position < 0) return;
  const size_t p = size_t(position);
  if (picture && p < avtTop3.size() && avtTop3[p]) {
    avtTop3[p]->sprite = *picture;
    avtTop3[p]->gameObject()->SetActive(true);
  }
  if (name && p < txtTop3.size() && txtTop3[p]) {
    txtTop3[p]->text = *name;
    txtTop3[p]->gameObject()->SetActive(true);
  }
}

void LeaderboardMenu::GetLeaderboardCallback(const sdk::playfab::GetLeaderboardResult& result) {
  if (objTextLoading) objTextLoading->SetActive(false);
  FacebookAndPlayFabManager* m = FacebookAndPlayFabManager::Instance();
  for (size_t i = 0; i < result.Leaderboard.size() && i < listEntries.size(); ++i) {
    // Copied, since the nested callbacks below use the entry after `result` may be gone.
    const sdk::playfab::PlayerLeaderboardEntry entry = result.Leaderboard[i];
    LeaderboardEntry* row = listEntries[i];
    if (!row) continue;
    row->gameObject()->SetActive(true);
    // The backend counts positions from 0 and the row shows ranks from 1: position 0 becomes rank
    // 1.
    row->SetUserPosition(entry.Position + 1);
    row->SetUserScore(ScoreManager::FormatNumber(double(entry.StatValue)));
    // The display name is compared with the player's social network id. The test for an empty name
    // keeps a nameless entry from matching while the manager's own id is empty.
    if (!entry.DisplayName.empty() && entry.DisplayName == m->FacebookUserId()) {
      // The player's own row: what the manager knows, no Graph request.
      const std::string name = m->FacebookUserName();
      const eng::SpritePtr picture = m->FacebookUserPictureSprite();
      row->SetUserName(name);
      row->SetUserPictureSprite(picture);
      SetPodium(entry.Position, &picture, &name);
      continue;
    }
    eng::Ref<LeaderboardMenu> self(this);
    eng::Ref<LeaderboardEntry> rowRef(row);
    m->GetFacebookUserPicture(
        entry.DisplayName,
        [self, rowRef, entry](std::shared_ptr<sdk::facebook::GraphResult> pic) {
          if (!self || !rowRef) return;
          // The name is asked for from inside the picture's answer, so a row whose picture request
          // fails also gets no name from here.
          FacebookAndPlayFabManager::Instance()->GetFacebookUserName(
              entry.DisplayName,
              [self, rowRef, entry](std::shared_ptr<sdk::facebook::GraphResult> r) {
                if (!self || !rowRef) return;
                auto it = r->ResultDictionary.find("name");
                // An answer without a text "name" leaves the row's name unchanged.
                if (it == r->ResultDictionary.end() || !it->is_string()) return;
                const std::string name = *it;
                rowRef->SetUserName(name);
                self->SetPodium(entry.Position, nullptr, &name);
              },
              nullptr);
          // A texture that cannot be shown gets the default avatar.
          eng::SpritePtr picture = pic->Texture;
          // The pixel data must be exactly four bytes per pixel: a 140 by 140 picture needs 78400.
          // The sides are widened to size_t before multiplying, so large ones do not overflow int.
          if (!picture || picture->width <= 0 || picture->height <= 0 ||
              picture->rgba.size() != size_t(picture->width) * size_t(picture->height) * 4)
            picture = self->defaultAvatar;
          rowRef->SetUserPictureSprite(picture);
          self->SetPodium(entry.Position, &picture, nullptr);
        },
        nullptr);
  }
}

void LeaderboardMenu::DisplayMyRank(std::optional<sdk::playfab::PlayerLeaderboardEntry> playerEntry) {
  // Without an entry the row stays as it is, which keeps a refused game's score that Update may
  // have put there.
  if (!playerEntry || !myRank) return;
  FacebookAndPlayFabManager* m = FacebookAndPlayFabManager::Instance();
  myRank->SetUserPosition(playerEntry->Position + 1);
  myRank->SetUserScore(ScoreManager::FormatNumber(double(playerEntry->StatValue)));
  myRank->SetUserName(MyRankName());
  myRank->SetUserPictureSprite(m->FacebookUserPictureSprite());
  myRank->gameObject()->SetActive(true);
}

std::string LeaderboardMenu::MyRankName() {
  // The player's own row also says what became of the game just posted: verifying until the
  // server has replayed it, then verified (its score is on the board), or refused and why.
  std::string name = FacebookAndPlayFabManager::Instance()->FacebookUserName();
  const std::string post = score_post::StatusText();
  // Only the part before the colon fits beside the name: "refused: some reason" is shown as
  // "(refused)". Without a colon, find returns npos and substr keeps the whole text.
  if (!post.empty()) name += " (" + post.substr(0, post.find(':')) + ")";
  return name;
}

void LeaderboardMenu::OnReplayTapped() { PopupLocalRank::ReplayGame(); }
