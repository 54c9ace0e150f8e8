// The login half of the social/backend manager: each transition of its state table, the
// login kept from an earlier run, cancels and failures, log-out, and the exact log texts.
#include "social_fixture.h"

namespace socialtest {
namespace {

using LoginTest = SocialTest;

TEST_F(LoginTest, WalksThroughEveryStateOfTheTableAndLogsOutKeepingTheIds) {
  EXPECT_TRUE(Logged("Scorvik.Awake => FB.IsInitialized: False"));
  EXPECT_FALSE(m()->IsLoggedOnFacebook());
  EXPECT_EQ(m()->PlayFabTitleId(), sdk::backend::kDefaultTitleId);

  // Offline -> the network's dialog, which covers the game and stops its time.
  int successes = 0;
  m()->LogOnFacebook([&](auto r) { successes += r != nullptr; }, nullptr);
  h().Frame();
  EXPECT_TRUE(sdk::facebook::DialogShown());
  EXPECT_EQ(eng::time::Scale(), 0.0f);
  CreateInDialog("Ann Lee", "u100");
  AnswerSocialLogin("u100");
  EXPECT_FALSE(sdk::facebook::DialogShown());
  EXPECT_EQ(eng::time::Scale(), 1.0f);

  // Facebook only: flags still false, the name request and the backend login in flight.
  EXPECT_EQ(successes, 1);
  EXPECT_EQ(m()->FacebookUserId(), "u100");
  EXPECT_FALSE(m()->IsLoggedOnFacebook());
  EXPECT_FALSE(m()->IsLoggedOnPlayFab());
  EXPECT_TRUE(GraphPending("/me"));
  auto login = t().Next("LoginWithFacebook");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->body["TitleId"], sdk::backend::kDefaultTitleId);
  EXPECT_EQ(login->body["AccessToken"], Token("u100"));
  EXPECT_EQ(login->body["CreateAccount"], true);
  EXPECT_TRUE(login->credential.empty());

  // Online (the backend answers first): picture and display name in flight.
  Ok("LoginWithFacebook", {{"PlayFabId", "PF9"}, {"SessionTicket", "ticket-abcdef-123456"}});
  EXPECT_TRUE(m()->IsLoggedOnFacebook());
  EXPECT_TRUE(m()->IsLoggedOnPlayFab());
  EXPECT_EQ(m()->PlayFabUserId(), "PF9");
  EXPECT_TRUE(GraphPending(MePicture()));
  auto name = t().Next("UpdateUserTitleDisplayName");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->body["DisplayName"], "u100");  // the social id, not the name
  EXPECT_EQ(name->credential, "ticket-abcdef-123456");
  EXPECT_TRUE(m()->FacebookUserName().empty());

  // Online with identity.
  OkGraph(MePicture(), PictureAnswer());
  OkGraph("/me", {{"id", "u100"}, {"name", "Ann Lee"}});
  EXPECT_EQ(m()->FacebookUserName(), "Ann Lee");
  ASSERT_NE(m()->FacebookUserPictureSprite(), nullptr);
  EXPECT_EQ(m()->FacebookUserPictureSprite()->width, 140);
  EXPECT_TRUE(Logged("Scorvik.LogOnPlayFab => Success!"));
  EXPECT_TRUE(Logged("FacebookAndPlayFabManager.GetFacebookUserName => Success! (name: Ann Lee)"));
  EXPECT_TRUE(Logged("Scorvik.GetFacebookUserPicture => Success!"));

  // Log-out: name and picture go, both ids stay, the kept login is gone.
  const std::string tokenFile = sdk::facebook::TokenFilePath();
  EXPECT_TRUE(std::filesystem::exists(tokenFile));
  m()->LogOutFacebook();
  EXPECT_FALSE(m()->IsLoggedOnFacebook());
  EXPECT_FALSE(m()->IsLoggedOnPlayFab());
  EXPECT_EQ(m()->FacebookUserName(), "");
  EXPECT_EQ(m()->FacebookUserPictureSprite(), nullptr);
  EXPECT_EQ(m()->FacebookUserId(), "u100");
  EXPECT_EQ(m()->PlayFabUserId(), "PF9");
  EXPECT_FALSE(std::filesystem::exists(tokenFile));
}

TEST_F(LoginTest, LogInLinesComeInOrderAndAKnownAccountIsPickedByName) {
  LogInAs("Bo", "u1");
  m()->LogOutFacebook();
  log_.clear();
  m()->LogOnFacebook(nullptr, nullptr);
  h().Frame();
  ASSERT_GE(log_.size(), 2u);
  EXPECT_EQ(log_[0], "Scorvik.LogOnFacebook => FB.IsInitialized: True");
  EXPECT_EQ(log_[1], "Scorvik.LogOnFacebook => FB.IsLoggedIn: False");
  // The account created before is offered; picking it logs in with its secret.
  Click("btnSocialAccount_Bo");
  auto call = t().Next("SocialLogin");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->body["UserId"], "u1");
  EXPECT_EQ(call->body["DeviceSecret"], "device-secret-u1");
  EXPECT_EQ(call->body["Permissions"], Json({"gaming_user_picture", "gaming_profile"}));
  AnswerSocialLogin("u1");
  EXPECT_EQ(log_.back(), "Scorvik.LogOnFacebook => FB.IsLoggedIn: True");
}

TEST_F(LoginTest, ALoggedInUserIsCalledBackAtOnceWithoutADialog) {
  LogInAs("Cy", "u2");
  int calls = 0;
  bool nullResult = false;
  m()->LogOnFacebook(
      [&](auto r) {
        ++calls;
        nullResult = r == nullptr;
      },
      nullptr);
  EXPECT_EQ(calls, 1);  // synchronously
  EXPECT_TRUE(nullResult);
  EXPECT_FALSE(sdk::facebook::DialogShown());
  EXPECT_TRUE(GraphPending("/me"));  // the name is asked for again
  EXPECT_EQ(t().Count("LoginWithFacebook"), 0u);  // already on the backend
}

TEST_F(LoginTest, CancellingTheDialogHidesTheOverlayAndChangesNoFlag) {
  struct Case {
    const char* how;
  };
  for (const char* how : {"button", "setting-cancel", "setting-error"}) {
    SCOPED_TRACE(how);
    ui()->objLoadingPanel->SetActive(true);
    int errors = 0;
    std::string mode = how;
    if (mode != "button") h().app().settings.extra["social-login"] = mode == "setting-cancel" ? "cancel" : "error";
    m()->LogOnFacebook(nullptr, [&](auto r) { errors += r != nullptr; });
    h().Frame();
    if (mode == "button") {
      EXPECT_EQ(eng::time::Scale(), 0.0f);
      Click("btnSocialCancel");
      h().Frame();
    }
    h().app().settings.extra.erase("social-login");
    EXPECT_EQ(errors, 1);
    EXPECT_FALSE(loading());
    EXPECT_FALSE(sdk::facebook::DialogShown());
    EXPECT_EQ(eng::time::Scale(), 1.0f);
    EXPECT_FALSE(m()->IsLoggedOnFacebook());
    EXPECT_EQ(m()->FacebookUserId(), "");
    EXPECT_EQ(t().Count("LoginWithFacebook"), 0u);
    EXPECT_TRUE(LoggedContaining("LoginResult is invalid (Cancelled="));
  }
}

TEST_F(LoginTest, ABackendLoginFailureLeavesTheFacebookOnlyStateAndReportsItsDetails) {
  m()->LogOnFacebook(nullptr, nullptr);
  h().Frame();
  CreateInDialog("Di", "u3");
  AnswerSocialLogin("u3");
  ui()->objLoadingPanel->SetActive(true);
  Fail("LoginWithFacebook", sdk::backend::ErrorResponse(400, "InvalidParams", "Invalid input parameters",
                                                        {{"AccessToken", {"expired", "forged"}}, {"TitleId", {"unknown"}}}));
  EXPECT_FALSE(m()->IsLoggedOnFacebook());
  EXPECT_FALSE(m()->IsLoggedOnPlayFab());
  EXPECT_FALSE(loading());
  EXPECT_TRUE(Logged("Scorvik.PlayFabErrorCallback => Invalid input parameters\r\nAccessToken => expired | forged\r\n"
                     "TitleId => unknown\r\n"));
  EXPECT_FALSE(GraphPending(MePicture()));  // the picture comes only after a backend login
  // A message-less error reports so and leaves the overlay alone.
  ui()->objLoadingPanel->SetActive(true);
  sdk::playfab::PlayFabError bare;
  m()->PlayFabErrorCallback(&bare);
  m()->PlayFabErrorCallback(nullptr);
  EXPECT_TRUE(loading());
  EXPECT_TRUE(Logged("Scorvik.PlayFabErrorCallback => [No error message from PlayFab]"));
}

TEST_F(LoginTest, FailedGraphRequestsKeepTheirPropertiesAndAnUnreachableServiceIsAFailure) {
  m()->LogOnFacebook(nullptr, nullptr);
  h().Frame();
  CreateInDialog("Ed", "u4");
  AnswerSocialLogin("u4");
  Fail("SocialGraph", sdk::backend::ErrorResponse(500, "Internal", "boom"));
  EXPECT_EQ(m()->FacebookUserName(), "");
  EXPECT_TRUE(LoggedContaining("GraphResult is invalid (Cancelled=False, Error=boom"));
  Fail("LoginWithFacebook", Response{0, Json::object()});
  EXPECT_FALSE(m()->IsLoggedOnFacebook());
  // Another try goes through the kept login, without a dialog.
  m()->LogOnFacebook(nullptr, nullptr);
  EXPECT_FALSE(sdk::facebook::DialogShown());
  Ok("LoginWithFacebook", {{"PlayFabId", "PF4"}, {"SessionTicket", "ticket-0000000000"}});
  EXPECT_TRUE(m()->IsLoggedOnFacebook());
}

TEST_F(LoginTest, ALoginKeptFromAnEarlierRunGoesOnlineAtStartWithoutATap) {
  Shutdown();
  harness::Harness::Options o;
  o.dataDir = harness::MakeTempDir("kept-login");
  o.keepData = true;
  const std::string dir = o.dataDir;
  Boot(o);
  LogInAs("Flo", "u5", "PF5");
  const std::string tokenFile = sdk::facebook::TokenFilePath();
  EXPECT_EQ(FileMode(tokenFile), 0600);
  EXPECT_EQ(FileMode(sdk::facebook::AccountsFilePath()), 0600);
  Shutdown();
  Boot(o);
  // The kept token is checked with the service first.
  auto check = t().Next("SocialCheckToken");
  ASSERT_TRUE(check);
  EXPECT_EQ(check->credential, Token("u5"));
  EXPECT_FALSE(m()->IsLoggedOnFacebook());
  Ok("SocialCheckToken", {{"UserId", "u5"}, {"ExpiresAt", 4102444800LL}});
  EXPECT_EQ(t().Count("SocialRefreshToken"), 1u);
  OkGraph("/me", {{"id", "u5"}, {"name", "Flo"}});
  Ok("LoginWithFacebook", {{"PlayFabId", "PF5"}, {"SessionTicket", "ticket-5555555555"}});
  EXPECT_TRUE(m()->IsLoggedOnFacebook());
  EXPECT_EQ(m()->FacebookUserName(), "Flo");
  EXPECT_EQ(m()->FacebookUserId(), "u5");  // taken from the restored login
  auto name = t().Next("UpdateUserTitleDisplayName");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->body["DisplayName"], "u5");  // taken from the kept login instead
  Shutdown();

  // A token the service refuses is dropped: offline, and the file is gone.
  Boot(o);
  Fail("SocialCheckToken", sdk::backend::ErrorResponse(401, "InvalidToken", "expired"));
  EXPECT_FALSE(sdk::facebook::IsLoggedIn());
  EXPECT_EQ(t().Count("LoginWithFacebook"), 0u);
  EXPECT_FALSE(std::filesystem::exists(tokenFile));
  Shutdown();
  std::filesystem::remove_all(dir);
  Boot();
}

TEST_F(LoginTest, TheDialogTakesTypedTextWithinLimitsAndIgnoresAnEmptyName) {
  m()->LogOnFacebook(nullptr, nullptr);
  h().Frame();
  Click("btnSocialCreate");  // nothing typed: nothing happens
  EXPECT_EQ(t().Count("SocialCreateAccount"), 0u);
  eng::GameInput().PostText("  Zoë with a very very long name indeed");
  h().Frame();
  eng::GameInput().PostBackspace();
  h().Frame();
  eng::GameInput().PostEnter();
  h().Frame();
  auto call = t().Next("SocialCreateAccount");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->body["Name"], "Zoë with a very very l");  // 25 characters taken, one taken back, trimmed
}

}  // namespace
}  // namespace socialtest
