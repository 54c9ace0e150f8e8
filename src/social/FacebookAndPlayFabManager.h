#pragma once
// The one long-lived component through which the game talks to the social network (login,
// Graph) and the game backend (login with the social token, display name, the score statistic,
// leaderboards), and shares a link. It survives scene loads, so the login survives a replay;
// a copy in a reloaded scene removes itself. The screens read its login state every time they
// need it and keep no copies. Every log line starts with "Scorvik.<operation> => " (the Graph
// name success line is the one exception). Results from the libraries arrive on the main
// thread; each request carries what its handler needs, so answers may come in any order.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Singleton.h"
#include "engine/gui/sprite.h"
#include "sdk/facebook/facebook.h"
#include "sdk/playfab/playfab.h"

class FacebookAndPlayFabManager : public MonoSingleton<FacebookAndPlayFabManager> {
 public:
  using LoginCallback = std::function<void(std::shared_ptr<sdk::facebook::LoginResult>)>;
  using GraphCallback = std::function<void(std::shared_ptr<sdk::facebook::GraphResult>)>;
  using ShareCallback = std::function<void(std::shared_ptr<sdk::facebook::ShareResult>)>;

  // Authored configuration.
  std::vector<std::string> _permissions{"gaming_user_picture", "gaming_profile"};
  std::string _playFabTitleId;  // the backend library's title id, read when the component wakes
  std::string _contentUrl = "https://dorv-lane.example/play";
  std::string _contentTitle = "Dorv Lane";
  std::string _contentDescription = "Merge the cubes and beat my score!";
  std::string _pictureUrl = "https://dorv-lane.example/icon.png";

  static constexpr int kPictureSize = 140;

  // Login state (only this component changes it).
  const std::string& PlayFabTitleId() const { return _playFabTitleId; }
  const std::string& PlayFabUserId() const { return playFabUserId_; }
  bool IsLoggedOnPlayFab() const { return isLoggedOnPlayFab_; }
  bool IsLoggedOnFacebook() const { return isLoggedOnFacebook_; }
  const std::string& FacebookUserId() const { return facebookUserId_; }
  const std::string& FacebookUserName() const { return facebookUserName_; }
  const eng::SpritePtr& FacebookUserPictureSprite() const { return facebookUserPictureSprite_; }

  void Awake() override;

  // Login half.
  void LogOnFacebook(LoginCallback successCallback, LoginCallback errorCallback);
  void GetFacebookUserName(const std::string& id, GraphCallback successCallback, GraphCallback errorCallback);
  void GetFacebookUserPicture(const std::string& id, GraphCallback successCallback, GraphCallback errorCallback);
  void GetFacebookUserPictureFromUrl(const std::string& id, GraphCallback successCallback, GraphCallback errorCallback);
  // A routine on this component: downloads the picture at the result's data.url, then
  // `callback` (may be empty) gets the texture (nullptr when it could not be made).
  void GetTextureFromGraphResult(std::shared_ptr<sdk::facebook::GraphResult> result,
                                 std::function<void(eng::SpritePtr)> callback);
  void LogOutFacebook();

  // Statistics, leaderboards and sharing.
  void UpdateStat(const std::string& statisticName, int32_t value,
                  std::function<void(const sdk::playfab::UpdatePlayerStatisticsResult&)> successCallback);
  void GetLeaderboard(const std::string& statisticName, bool friendsOnly, int32_t maxResultsCount,
                      std::function<void(const sdk::playfab::GetLeaderboardResult&)> successCallback,
                      int32_t startPosition);
  void GetLocalUserRank(std::function<void(std::optional<sdk::playfab::PlayerLeaderboardEntry>)> onComplete);
  void ShareOnFacebook(ShareCallback successCallback, ShareCallback errorCallback);

  // Internal steps, also used by the second half.
  void SetLoggedInfo();
  void LogOnPlayFab();
  void PlayFabLoginSuccessCallback(const sdk::playfab::LoginResult& result);
  void UpdatePlayFabDisplayUserName();
  void PlayFabErrorCallback(const sdk::playfab::PlayFabError* error);
  bool ValidateResult(const sdk::facebook::Result& result);

  // The report PlayFabErrorCallback logs for `error` (nullptr: none).
  static std::string ErrorReport(const sdk::playfab::PlayFabError* error);
  // A copy of a result's dictionary with every secret (tokens, tickets, device secrets) replaced.
  static nlohmann::json RedactedJson(const nlohmann::json& j);

 private:
  void OnInitialized();
  void HideLoadingPanel();

  std::string playFabUserId_;
  bool isLoggedOnPlayFab_ = false;
  bool isLoggedOnFacebook_ = false;
  std::string facebookUserId_;
  std::string facebookUserName_;
  eng::SpritePtr facebookUserPictureSprite_;
};
