// Statistics and leaderboards of the manager, and the local rank popup's connect flow.
#include "core/GameData.h"
#include "social/PopupLocalRank.h"
#include "social_fixture.h"

namespace socialtest {
namespace {

using StatsTest = SocialTest;

// Without a backend login both calls are turned away on the client: each logs its own line, sends
// nothing and drops its callback. The three frames give a late callback the chance to show up.
TEST_F(StatsTest, UpdateStatBeforeLoginLogsAndNeverCallsBack) {
  int calls = 0;
  m()->UpdateStat("cube-highscore", 10, [&](const auto&) { ++calls; });
  m()->GetLeaderboard("cube-highscore", false, 10, [&](const auto&) { ++calls; }, 0);
  h().Frames(3);
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(Logged("Scorvik.UpdateStat => Not logged on PlayFab!"));
  EXPECT_TRUE(Logged("Scorvik.GetLeaderboard => Not logged on PlayFab!"));
  // Count covers calls still waiting for an answer, so zero here means that neither request is
  // pending.
  EXPECT_EQ(t().Count("UpdatePlayerStatistics") + t().Count("GetLeaderboard"), 0u);
}

TEST_F(StatsTest, SuccessCallbacksRunBeforeTheirSuccessLinesAndEmptyIsZeroItems) {
  LogInAs("Al", "u1");
  // The callback writes its own line to the log, so its position can be compared with that of the
  // success line.
  m()->UpdateStat("cube-highscore", 1234, [&](const auto&) { eng::log::Info("posted-callback"); });
  // Next only looks at the oldest pending call and leaves it there, which is why Ok can still
  // answer it below.
  auto post = t().Next("UpdatePlayerStatistics");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->body["Statistics"], Json::parse(R"([{"StatisticName":"cube-highscore","Value":1234}])"));
  EXPECT_FALSE(post->credential.empty());
  Ok("UpdatePlayerStatistics", Json::object());
  const int cb = IndexOf("posted-callback");
  const int line = IndexOf("Scorvik.UpdateStat => Success! (Statistic 'cube-highscore', value 1234)");
  ASSERT_GE(cb, 0);
  EXPECT_GT(line, cb);

  for (bool friends : {false, true}) {
    // 99 is a value the answer cannot produce, so a 0 afterwards proves that the callback ran with
    // an empty list.
    size_t rows = 99;
    // The 7 is the row limit and the 3 passed after the callback is the start position, as the
    // request body below confirms.
    m()->GetLeaderboard("cube-highscore", friends, 7, [&](const sdk::playfab::GetLeaderboardResult& r) {
      rows = r.Leaderboard.size();
      eng::log::Info("board-callback");
    }, 3);
    const std::string call = friends ? "GetFriendLeaderboard" : "GetLeaderboard";
    auto req = t().Next(call);
    ASSERT_TRUE(req);
    EXPECT_EQ(req->body["StatisticName"], "cube-highscore");
    EXPECT_EQ(req->body["MaxResultsCount"], 7);
    EXPECT_EQ(req->body["StartPosition"], 3);
    if (friends) {
      EXPECT_EQ(req->body["IncludeFacebookFriends"], true);
    }
    // Cleared just before the answer, so the log must hold exactly two lines: the callback's, then
    // the manager's.
    log_.clear();
    Ok(call, {{"Leaderboard", Json::array()}});
    EXPECT_EQ(rows, 0u);
    ASSERT_EQ(log_.size(), 2u);
    EXPECT_EQ(log_[0], "board-callback");
    // Both kinds log under GetLeaderboard and differ in one word only; the friends round ends in
    // "Friends, 0 items found)".
    EXPECT_EQ(log_[1], std::string("Scorvik.GetLeaderboard => Success! (Statistic 'cube-highscore', ") +
                           (friends ? "Friends" : "Global") + ", 0 items found)");
  }
}

TEST_F(StatsTest, AFailedPostReportsAndDoesNotCallBack) {
  LogInAs("Bea", "u2");
  int calls = 0;
  // Switched on by hand, so finding it off later shows that the error path hides the overlay.
  ui()->objLoadingPanel->SetActive(true);
  m()->UpdateStat("cube-highscore", 5, [&](const auto&) { ++calls; });
  Fail("UpdatePlayerStatistics", sdk::backend::ErrorResponse(400, "InvalidParams", "bad value"));
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(loading());
  EXPECT_TRUE(Logged("Scorvik.PlayFabErrorCallback => bad value\r\n"));
}

// Asks three times, for a row, an empty list and an error. The callback runs each time, and the
// last two give an empty optional, so a caller cannot tell "no rank" from "request failed".
TEST_F(StatsTest, GetLocalUserRankAnswersTheFirstRowOrNoneAndFailsSilently) {
  LogInAs("Cid", "u3");
  std::vector<std::optional<sdk::playfab::PlayerLeaderboardEntry>> answers;
  auto ask = [&] { m()->GetLocalUserRank([&](auto e) { answers.push_back(e); }); };
  ask();
  auto req = t().Next("GetLeaderboardAroundPlayer");
  ASSERT_TRUE(req);
  // Compares the whole body, so any added field would fail the test. One row is enough, as only
  // the first is used.
  EXPECT_EQ(req->body, Json::parse(R"({"StatisticName":"cube-highscore","MaxResultsCount":1})"));
  Ok("GetLeaderboardAroundPlayer", Json::parse(R"({"Leaderboard":[{"Position":4,"StatValue":77,"DisplayName":"u3"}]})"));
  ask();
  Ok("GetLeaderboardAroundPlayer", {{"Leaderboard", Json::array()}});
  ask();
  // Taken after the request and before the failure, so only lines caused by the error would change
  // the count.
  const size_t lines = log_.size();
  Fail("GetLeaderboardAroundPlayer", sdk::backend::ErrorResponse(500, "Internal", "down"));
  EXPECT_EQ(log_.size(), lines);  // not a word
  ASSERT_EQ(answers.size(), 3u);
  ASSERT_TRUE(answers[0]);
  EXPECT_EQ(answers[0]->Position, 4);
  EXPECT_EQ(answers[0]->StatValue, 77);
  EXPECT_FALSE(answers[1]);
  EXPECT_FALSE(answers[2]);
}

class LocalRankTest : public SocialTest {
 protected:
  void SetUp() override {
    SocialTest::SetUp();
    // Lets the freshly loaded scene run for a little over half a second of game time before a
    // popup is opened.
    h().Seconds(0.6f);
  }
  // Shows the popup and returns its component. The pointer stays usable after the popup is hidden,
  // which the tests below rely on.
  PopupLocalRank* popup() {
    pm()->ShowPopup(ScreenType::localrank);
    h().Frame();
    return pm()->CachedObj(ScreenType::localrank)->GetComponent<PopupLocalRank>();
  }
  // The first slot is the best score, the one that gets posted after connecting.
  void SetBest(int64_t best) { ScoreManager::instance->localRank.rank = {best, 0, 0}; }
};

TEST_F(LocalRankTest, ConnectWaitsForNameThenPictureThenBackendAndPostsTheBest) {
  SetBest(4096);
  PopupLocalRank* p = popup();
  Click("btnConnect");
  // The overlay is up as soon as the tap returns, before any frame has run.
  EXPECT_TRUE(loading());
  h().Frame();
  CreateInDialog("Gus", "u7");
  AnswerSocialLogin("u7");
  EXPECT_TRUE(p->waitingForLogin());
  // The backend login, then the picture arrive before the name: still waiting for the name.
  Ok("LoginWithFacebook", {{"PlayFabId", "PF7"}, {"SessionTicket", "ticket-7777777777"}});
  OkGraph(MePicture(), PictureAnswer());
  h().Frames(3);
  EXPECT_TRUE(p->waitingForLogin());
  EXPECT_EQ(t().Count("UpdatePlayerStatistics"), 0u);
  OkGraph("/me", {{"id", "u7"}, {"name", "Gus"}});
  h().Frame();
  EXPECT_FALSE(p->waitingForLogin());
  EXPECT_FALSE(loading());
  auto post = t().Next("UpdatePlayerStatistics");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->body["Statistics"][0]["Value"], 4096);
  // Sending the score is not enough: the leaderboard opens only once the post has been answered.
  EXPECT_FALSE(shown(ScreenType::leaderboard));
  Ok("UpdatePlayerStatistics", Json::object());
  EXPECT_TRUE(shown(ScreenType::leaderboard));
  h().Seconds(0.6f);
  EXPECT_FALSE(shown(ScreenType::localrank));
  // Online now: another tap does nothing at all.
  pm()->ShowPopup(ScreenType::localrank);
  h().Seconds(0.6f);
  // The history also keeps answered calls, so an unchanged size proves that the tap sent no
  // request.
  const size_t calls = t().history().size();
  Click("btnConnect");
  h().Frame();
  EXPECT_FALSE(loading());
  EXPECT_EQ(t().history().size(), calls);
}

// The name arrives but the backend refuses the login, so the picture is never requested. The wait
// has no timeout within this second: it neither posts the score nor opens the leaderboard.
TEST_F(LocalRankTest, TheWaitStaysInItsSecondStepWhileTheBackendLoginFails) {
  SetBest(10);
  PopupLocalRank* p = popup();
  Click("btnConnect");
  h().Frame();
  CreateInDialog("Hal", "u8");
  AnswerSocialLogin("u8");
  OkGraph("/me", {{"id", "u8"}, {"name", "Hal"}});
  Fail("LoginWithFacebook", sdk::backend::ErrorResponse(401, "InvalidToken", "refused"));
  h().Seconds(1.0f);
  EXPECT_TRUE(p->waitingForLogin());
  EXPECT_EQ(t().Count("UpdatePlayerStatistics"), 0u);
  EXPECT_FALSE(shown(ScreenType::leaderboard));
}

// Hiding the popup ends only the wait, not the login. The answers that follow still complete the
// login, yet no score is posted and no leaderboard opens.
TEST_F(LocalRankTest, HidingThePopupAbandonsTheWait) {
  SetBest(10);
  PopupLocalRank* p = popup();
  Click("btnConnect");
  h().Frame();
  CreateInDialog("Ida", "u9");
  AnswerSocialLogin("u9");
  pm()->HidePopup(ScreenType::localrank);
  h().Seconds(1.0f);
  EXPECT_FALSE(p->waitingForLogin());
  OkGraph("/me", {{"id", "u9"}, {"name", "Ida"}});
  Ok("LoginWithFacebook", {{"PlayFabId", "PF9"}, {"SessionTicket", "ticket-9999999999"}});
  OkGraph(MePicture(), PictureAnswer());
  h().Seconds(0.5f);
  EXPECT_EQ(t().Count("UpdatePlayerStatistics"), 0u);
  EXPECT_FALSE(shown(ScreenType::leaderboard));
  // Showing it again does not resume the wait.
  pm()->ShowPopup(ScreenType::localrank);
  h().Seconds(0.5f);
  EXPECT_FALSE(p->waitingForLogin());
  EXPECT_FALSE(shown(ScreenType::leaderboard));
}

TEST_F(LocalRankTest, ABestOfZeroSkipsThePostAndOneBeyond32BitsStopsTheFlow) {
  struct Case {
    int64_t best;
    bool leaderboard;
  };
  // 2147483647 is the largest signed 32-bit value and is posted; one more is neither posted nor
  // followed by the leaderboard. Zero has nothing to post but still opens it.
  for (Case c : {Case{0, true}, Case{2147483648LL, false}, Case{2147483647LL, true}}) {
    SCOPED_TRACE(c.best);
    SetBest(c.best);
    PopupLocalRank* p = popup();
    if (!m()->IsLoggedOnFacebook()) {
      Click("btnConnect");
      h().Frame();
      CreateInDialog("Jo", "u10");
      AnswerSocialLogin("u10");
      OkGraph("/me", {{"id", "u10"}, {"name", "Jo"}});
      Ok("LoginWithFacebook", {{"PlayFabId", "PF10"}, {"SessionTicket", "ticket-1010101010"}});
      OkGraph(MePicture(), PictureAnswer());
      h().Frame();
    } else {
      // Only the first round logs in. Later rounds are already online, where a tap on connect does
      // nothing, so the wait is started directly.
      p->WaitForLogin();
      h().Frames(2);
    }
    // Ok itself fails if no post is pending, so this line also proves that the largest value was
    // sent. For the other two, the zero count below shows that none was.
    if (c.best == 2147483647LL) Ok("UpdatePlayerStatistics", Json::object());
    EXPECT_EQ(t().Count("UpdatePlayerStatistics"), 0u);
    EXPECT_EQ(shown(ScreenType::leaderboard), c.leaderboard);
    EXPECT_FALSE(loading());
    // Closes the leaderboard and gives it time to go, so the next round's check is not answered by
    // this one.
    pm()->HidePopup(ScreenType::leaderboard);
    h().Seconds(0.6f);
  }
}

TEST_F(LocalRankTest, NoTitleIdRefusesToConnect) {
  // The title id is checked when connect is tapped, before the overlay or the dialog appears, so
  // clearing it after start-up is enough.
  m()->_playFabTitleId.clear();
  popup();
  Click("btnConnect");
  h().Frame();
  EXPECT_TRUE(Logged("PlayFabTitleId is null."));
  EXPECT_FALSE(loading());
  EXPECT_FALSE(sdk::facebook::DialogShown());
}

}  // namespace
}  // namespace socialtest
