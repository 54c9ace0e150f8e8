// The backend title id: set for the whole run before any request can go out, so a login sent
// after a scene reload (whose duplicate manager removes itself) or one sent by a kept login
// whose check answers before the first frame carries it.
#include "social/PopupLocalRank.h"
#include "social_fixture.h"

namespace socialtest {
namespace {

class TitleIdTest : public SocialTest {
 protected:
  // Loses the game and declines the continue: the local rank popup is up.
  void LoseAndDecline() {
    ui()->OnLose();
    h().Frame();
    Click("btnNoThanks");
    h().Seconds(0.6f);
    if (!shown(ScreenType::localrank)) pm()->ShowPopup(ScreenType::localrank);
    h().Seconds(0.6f);
  }
  std::string LoginTitleId() {
    auto login = t().Next("LoginWithFacebook");
    return login ? login->body.value("TitleId", std::string("<none>")) : std::string("<no login>");
  }
};

TEST_F(TitleIdTest, AfterReplayAndRestartConnectAndANewAccountGoOnline) {
  h().Seconds(0.6f);
  LoseAndDecline();
  Click("btnReplay");
  h().Seconds(0.6f);
  // A second game, ended by the pause popup's Restart.
  ui()->OnPausedPopupRestart();
  h().Seconds(0.6f);
  EXPECT_EQ(m()->PlayFabTitleId(), sdk::backend::kDefaultTitleId);
  LoseAndDecline();
  Click("btnConnect");
  h().Frame();
  CreateInDialog("Ivy", "u9");
  AnswerSocialLogin("u9");
  OkGraph("/me", {{"id", "u9"}, {"name", "Ivy"}});
  EXPECT_EQ(LoginTitleId(), sdk::backend::kDefaultTitleId);
  Ok("LoginWithFacebook", {{"PlayFabId", "PF9"}, {"SessionTicket", "ticket-9999999999"}});
  EXPECT_TRUE(m()->IsLoggedOnPlayFab());
  EXPECT_FALSE(LoggedContaining("Unknown title id"));
}

TEST_F(TitleIdTest, AKeptLoginCheckedBeforeTheFirstFrameStillSendsTheTitleId) {
  Shutdown();
  sdk::backend::RegisterBackendSettings();
  harness::Harness::Options o;
  o.dataDir = harness::MakeTempDir("title-id");
  o.keepData = true;
  o.args = {"--backend-title-id", "T1TLE"};
  const std::string dir = o.dataDir;
  Boot(o);
  LogInAs("Jo", "u10", "PF10");
  Shutdown();
  // Every start of the logged-in player: the token check answers before any component has
  // started, as fast services do. Each start has a title id of its own, as a new process would
  // know nothing of the one before.
  for (int start = 0; start < 3; ++start) {
    const std::string title = "T1TLE" + std::to_string(start);
    o.args = {"--backend-title-id", title};
    Boot(o, [this] {
      ASSERT_TRUE(t().AnswerNext("SocialCheckToken", Response{200, {{"UserId", "u10"}, {"ExpiresAt", 4102444800LL}}}));
    });
    EXPECT_EQ(LoginTitleId(), title) << "start " << start;
    OkGraph("/me", {{"id", "u10"}, {"name", "Jo"}});
    Ok("LoginWithFacebook", {{"PlayFabId", "PF10"}, {"SessionTicket", "ticket-1010101010"}});
    EXPECT_TRUE(m()->IsLoggedOnPlayFab()) << "start " << start;
    EXPECT_EQ(m()->PlayFabTitleId(), title);
    Shutdown();
  }
  std::filesystem::remove_all(dir);
  Boot();
}

}  // namespace
}  // namespace socialtest
