// A Connect that fails, at whichever step, takes the loading overlay away at once: the player
// is never left under a spinner that only the overlay's own 15 s timer would end.
#include "social/PopupLocalRank.h"
#include "social_fixture.h"

namespace socialtest {
namespace {

// Drives the Connect button of the local rank popup through a table of failures, one for each
// stage from the login dialog to the backend login. Each case boots the game anew, opens the
// popup, taps Connect, runs its failure and then checks that the overlay and dialog are gone with
// no backend login.
class ConnectFailureTest : public SocialTest {
 protected:
  void SetUp() override {
    SocialTest::SetUp();
    h().Seconds(0.6f);
  }
};

TEST_F(ConnectFailureTest, EveryFailedStepOfAConnectHidesTheOverlayAtOnce) {
  struct Case {
    const char* what;
    // Runs after the reboot and the tap on Connect, so it must look up h() and t() when called,
    // not hold on to them earlier.
    std::function<void()> fail;
  };
  const std::vector<Case> cases = {
      {"the player cancels the dialog",
       [this] {
         Click("btnSocialCancel");
         h().Frame();
       }},
      {"the account cannot be created (service unreachable)",
       [this] {
         eng::GameInput().PostText("Kim");
         h().Frame();
         Click("btnSocialCreate");
         Fail("SocialCreateAccount", Response{0, Json::object()});
       }},
      {"the social login is refused",
       [this] {
         eng::GameInput().PostText("Kim");
         h().Frame();
         Click("btnSocialCreate");
         Ok("SocialCreateAccount", {{"UserId", "u20"}, {"Name", "Kim"}, {"DeviceSecret", "device-secret-u20"}});
         Fail("SocialLogin", sdk::backend::ErrorResponse(401, "InvalidSecret", "refused"));
       }},
      {"the name cannot be read",
       [this] {
         CreateInDialog("Kim", "u21");
         AnswerSocialLogin("u21");
         // The backend login is also in flight here and stays unanswered, so only the failed name
         // request can take the overlay away.
         for (const auto& p : t().pending())
           if (p.callName == "SocialGraph") {
             ASSERT_TRUE(t().Answer(p.id, sdk::backend::ErrorResponse(500, "Internal", "boom")));
             break;
           }
         h().Frame();
       }},
      {"the backend login fails with a message",
       [this] {
         CreateInDialog("Kim", "u22");
         AnswerSocialLogin("u22");
         OkGraph("/me", {{"id", "u22"}, {"name", "Kim"}});
         Fail("LoginWithFacebook", sdk::backend::ErrorResponse(401, "InvalidToken", "refused"));
       }},
      {"the backend cannot be reached (an error with no message)",
       [this] {
         CreateInDialog("Kim", "u23");
         AnswerSocialLogin("u23");
         OkGraph("/me", {{"id", "u23"}, {"name", "Kim"}});
         // PlayFabErrorCallback leaves the overlay up for an error without a message, so this case
         // needs the connect path itself to hide it.
         Fail("LoginWithFacebook", Response{0, Json::object()});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Shutdown();
    Boot();
    h().Seconds(0.6f);
    // A best of 0 is not posted, so it takes a positive one for the zero count of posts below to
    // mean anything.
    ScoreManager::instance->localRank.rank = {500, 0, 0};
    pm()->ShowPopup(ScreenType::localrank);
    h().Frame();
    Click("btnConnect");
    EXPECT_TRUE(loading());
    h().Frame();
    c.fail();
    // Well inside the overlay's own 15 s: the failure itself took it away.
    h().Seconds(0.2f);
    EXPECT_FALSE(loading());
    EXPECT_FALSE(sdk::facebook::DialogShown());
    EXPECT_FALSE(m()->IsLoggedOnPlayFab());
    EXPECT_EQ(t().Count("UpdatePlayerStatistics"), 0u);
    // The popup stays and takes another try.
    EXPECT_TRUE(shown(ScreenType::localrank));
  }
}

}  // namespace
}  // namespace socialtest
