// The "social" section of the state dump.
#include "social/SocialDump.h"

#include "sdk/facebook/facebook.h"
#include "sdk/playfab/playfab.h"
#include "sdk/web/web.h"
#include "social/FacebookAndPlayFabManager.h"
#include "social/LeaderboardEntry.h"
#include "social/LeaderboardMenu.h"
#include "ui/ManagerUI.h"
#include "ui/PopupManager.h"

namespace social {
namespace {
// Writes what the social screens currently show, and the login state behind them, into a JSON
// object. The outer function gathers the library state, the manager's login data and the
// leaderboard popup, and uses Row for each list row and for the player's own row. Values are read
// from the live widgets rather than from the backend answers, so the dump reflects what was really
// put on screen. Absent widgets give empty strings.
eng::json::Json Row(LeaderboardEntry* e) {
  eng::json::Json r = eng::json::Json::object();
  const bool medal = e->userPositionBox && e->userPositionBox->gameObject()->activeSelf();
  r["medal"] = medal;
  r["medalSprite"] = medal && e->userPositionBox->sprite ? e->userPositionBox->sprite->name : "";
  // Medal and number exclude each other when the row was set by rank: rank 2 gives medal true and
  // an empty rank, rank 5 gives medal false and "5".
  r["rank"] = e->userPositionText && e->userPositionText->gameObject()->activeSelf() ? e->userPositionText->text : "";
  r["name"] = e->userNameText ? e->userNameText->text : "";
  r["score"] = e->userScoreText ? e->userScoreText->text : "";
  const eng::SpritePtr pic = e->userPictureImage ? e->userPictureImage->sprite : nullptr;
  // A sprite without a name is reported as "texture", which keeps it distinct from no picture at
  // all.
  r["picture"] = pic ? (pic->name.empty() ? "texture" : pic->name) : "";
  return r;
}
}  // namespace

void FillSocialDump(eng::json::Json& out) {
  out["sdkInitialized"] = sdk::facebook::IsInitialized();
  out["sdkLoggedIn"] = sdk::facebook::IsLoggedIn();
  out["dialogShown"] = sdk::facebook::DialogShown();
  // The sum over all three libraries, so zero means that none of them counts a pending request or
  // download.
  out["requestsInFlight"] = sdk::facebook::RequestsInFlight() + sdk::playfab::RequestsInFlight() +
                            sdk::web::DownloadsInFlight();
  // Without a manager the login keys are left out altogether instead of being written as false or
  // empty.
  if (FacebookAndPlayFabManager::HasInstance()) {
    FacebookAndPlayFabManager* m = FacebookAndPlayFabManager::Instance();
    out["isLoggedOnFacebook"] = m->IsLoggedOnFacebook();
    out["isLoggedOnPlayFab"] = m->IsLoggedOnPlayFab();
    out["facebookUserId"] = m->FacebookUserId();
    out["playFabUserId"] = m->PlayFabUserId();
    out["facebookUserName"] = m->FacebookUserName();
    out["picture"] = m->FacebookUserPictureSprite() != nullptr;
  }
  eng::json::Json rows = eng::json::Json::array();
  // Stays null unless the own-rank row is active. The rows and the podium likewise stay empty
  // arrays when the popup or its menu cannot be found, and the loading key is then absent.
  eng::json::Json own = nullptr;
  eng::json::Json podium = eng::json::Json::array();
  if (ManagerUI::instance && ManagerUI::instance->popupManager) {
    eng::GameObject* obj = ManagerUI::instance->popupManager->CachedObj(ScreenType::leaderboard);
    LeaderboardMenu* menu = obj ? obj->GetComponent<LeaderboardMenu>() : nullptr;
    if (menu) {
      for (LeaderboardEntry* e : menu->listEntries)
        if (e && e->gameObject()->activeSelf()) rows.push_back(Row(e));
      if (menu->myRank && menu->myRank->gameObject()->activeSelf()) own = Row(menu->myRank);
      // The name slots set the length. An inactive slot still adds an entry with empty values, so
      // the index keeps matching the podium place.
      for (size_t i = 0; i < menu->txtTop3.size(); ++i) {
        eng::json::Json p = eng::json::Json::object();
        p["name"] = menu->txtTop3[i] && menu->txtTop3[i]->gameObject()->activeSelf() ? menu->txtTop3[i]->text : "";
        const bool hasPic = i < menu->avtTop3.size() && menu->avtTop3[i] && menu->avtTop3[i]->gameObject()->activeSelf();
        p["picture"] = hasPic && menu->avtTop3[i]->sprite ? (menu->avtTop3[i]->sprite->name.empty() ? "texture" : menu->avtTop3[i]->sprite->name) : "";
        podium.push_back(std::move(p));
      }
      out["leaderboardLoading"] = menu->objTextLoading && menu->objTextLoading->activeSelf();
    }
  }
  out["leaderboardRows"] = std::move(rows);
  out["myRank"] = std::move(own);
  out["podium"] = std::move(podium);
}

}  // namespace social
