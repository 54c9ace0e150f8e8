// The online leaderboard screen: the 2 s wait, rows with medals and numbers, the podium, the
// player's own row from local data, answers in any order, the default avatar, and its rank row.
#include "content/art.h"
#include "social/LeaderboardEntry.h"
#include "social/LeaderboardMenu.h"
#include "core/GameData.h"
#include "social_fixture.h"

namespace socialtest {
namespace {

class LeaderboardTest : public SocialTest {
 protected:
  void SetUp() override {
    SocialTest::SetUp();
    h().Seconds(0.6f);
    LogInAs("Me", "u0", "PF0");
  }
  LeaderboardMenu* Show() {
    pm()->ShowPopup(ScreenType::leaderboard);
    h().Frame();
    return pm()->CachedObj(ScreenType::leaderboard)->GetComponent<LeaderboardMenu>();
  }
  static Json Rows(std::vector<std::pair<std::string, int>> rows) {
    Json list = Json::array();
    for (size_t i = 0; i < rows.size(); ++i)
      list.push_back({{"Position", int(i)}, {"StatValue", rows[i].second}, {"DisplayName", rows[i].first},
                      {"PlayFabId", "P" + rows[i].first}});
    return {{"Leaderboard", list}};
  }
};

TEST_F(LeaderboardTest, HidingWithinTwoSecondsSendsNoRequestAndEveryShowingLogsItsEvent) {
  const size_t before = t().history().size();
  Show();
  h().Seconds(1.0f);
  pm()->HidePopup(ScreenType::leaderboard);
  h().Seconds(2.0f);
  EXPECT_EQ(t().history().size(), before);
  Show();
  int events = 0;
  for (auto& e : sdk::analytics::SentEvents()) events += e.name == "show_leaderboard";
  EXPECT_EQ(events, 2);
  h().Seconds(1.9f);
  EXPECT_EQ(t().Count("GetLeaderboard"), 0u);
  h().Seconds(0.2f);
  auto req = t().Next("GetLeaderboard");
  ASSERT_TRUE(req);
  EXPECT_EQ(req->body["MaxResultsCount"], 6);  // the rows on screen
  EXPECT_EQ(req->body["StartPosition"], 0);
  EXPECT_EQ(t().Count("GetLeaderboardAroundPlayer"), 1u);
}

TEST_F(LeaderboardTest, RowsMedalsPodiumOwnRowAndAnswersInAnyOrder) {
  LeaderboardMenu* menu = Show();
  EXPECT_TRUE(menu->objTextLoading->activeSelf());
  h().Seconds(2.1f);
  // The own rank arrives first.
  Ok("GetLeaderboardAroundPlayer", Json::parse(R"({"Leaderboard":[{"Position":1,"StatValue":9000,"DisplayName":"u0"}]})"));
  EXPECT_TRUE(menu->myRank->gameObject()->activeSelf());
  EXPECT_EQ(menu->myRank->userNameText->text, "Me");
  EXPECT_EQ(menu->myRank->userPictureImage->sprite, m()->FacebookUserPictureSprite());
  EXPECT_TRUE(menu->myRank->userPositionBox->gameObject()->activeSelf());

  Ok("GetLeaderboard", Rows({{"uA", 20000}, {"u0", 9000}, {"uC", 800}, {"uD", 700}, {"uE", 5}}));
  EXPECT_FALSE(menu->objTextLoading->activeSelf());
  // Medals for 1-3 (the first, second and third picture), numbers from 4.
  for (int i = 0; i < 5; ++i) {
    LeaderboardEntry* row = menu->listEntries[size_t(i)];
    EXPECT_TRUE(row->gameObject()->activeSelf()) << i;
    EXPECT_EQ(row->userPositionBox->gameObject()->activeSelf(), i < 3) << i;
    EXPECT_EQ(row->userPositionText->gameObject()->activeSelf(), i >= 3) << i;
    if (i < 3) {
      EXPECT_EQ(row->userPositionBox->sprite, row->spritesMedal[size_t(i)]);
    }
  }
  EXPECT_EQ(menu->listEntries[3]->userPositionText->text, "4");
  EXPECT_EQ(menu->listEntries[0]->userScoreText->text, ScoreManager::FormatNumber(20000));
  EXPECT_FALSE(menu->listEntries[5]->gameObject()->activeSelf());  // fewer rows than places
  // The own row and its podium place come from local data, with no Graph request for u0.
  EXPECT_EQ(menu->listEntries[1]->userNameText->text, "Me");
  EXPECT_TRUE(menu->txtTop3[1]->gameObject()->activeSelf());
  EXPECT_EQ(menu->txtTop3[1]->text, "Me");
  EXPECT_FALSE(GraphPending(PicturePath("u0")));
  // Pictures first; no name is asked for before its picture came.
  for (const char* id : {"uA", "uC", "uD", "uE"}) {
    EXPECT_TRUE(GraphPending(PicturePath(id))) << id;
    EXPECT_FALSE(GraphPending(std::string("/") + id)) << id;
  }
  // Answers in reverse order still land in their own rows; a picture that is no image gets
  // the default avatar; a failed picture keeps the row as it was and asks for no name.
  OkGraph(PicturePath("uE"), PictureAnswer());
  OkGraph(PicturePath("uD"), {{"ContentType", "image/png"}, {"DataBase64", "bm90IGEgcGljdHVyZQ=="}});
  Fail("SocialGraph", sdk::backend::ErrorResponse(404, "NotFound", "no picture"));  // the oldest: uA
  OkGraph(PicturePath("uC"), PictureAnswer());
  EXPECT_FALSE(GraphPending("/uA"));
  EXPECT_EQ(menu->listEntries[3]->userPictureImage->sprite, menu->defaultAvatar);
  EXPECT_EQ(menu->listEntries[0]->userPictureImage->sprite, content::GetArt(content::Art::Avatar));  // as authored
  EXPECT_FALSE(menu->avtTop3[0]->gameObject()->activeSelf());
  EXPECT_TRUE(menu->avtTop3[2]->gameObject()->activeSelf());
  EXPECT_EQ(menu->avtTop3[2]->sprite->width, 140);
  OkGraph("/uC", {{"id", "uC"}, {"name", "Cat"}});
  OkGraph("/uE", {{"id", "uE"}, {"name", "Eve"}});
  OkGraph("/uD", {{"id", "uD"}, {"name", "Dan"}});
  EXPECT_EQ(menu->listEntries[2]->userNameText->text, "Cat");
  EXPECT_EQ(menu->txtTop3[2]->text, "Cat");
  EXPECT_EQ(menu->listEntries[3]->userNameText->text, "Dan");
  EXPECT_EQ(menu->listEntries[4]->userNameText->text, "Eve");
  EXPECT_EQ(menu->listEntries[4]->userPictureImage->sprite->width, 140);

  // The state dump shows the rows.
  Json dump = content::DumpState();
  ASSERT_EQ(dump["social"]["leaderboardRows"].size(), 5u);
  EXPECT_EQ(dump["social"]["leaderboardRows"][2]["name"], "Cat");
  EXPECT_EQ(dump["social"]["leaderboardRows"][3]["rank"], "4");
  EXPECT_EQ(dump["social"]["myRank"]["name"], "Me");
  EXPECT_EQ(dump["social"]["isLoggedOnFacebook"], true);
  EXPECT_EQ(dump["social"]["picture"], true);
}

TEST_F(LeaderboardTest, AFailedRefreshKeepsTheLoadingTextAndRowsAndNoOwnRowChangesNothing) {
  LeaderboardMenu* menu = Show();
  h().Seconds(2.1f);
  Fail("GetLeaderboard", sdk::backend::ErrorResponse(500, "Internal", "down"));
  Ok("GetLeaderboardAroundPlayer", {{"Leaderboard", Json::array()}});
  EXPECT_TRUE(menu->objTextLoading->activeSelf());
  EXPECT_FALSE(menu->myRank->gameObject()->activeSelf());
  EXPECT_FALSE(menu->listEntries[0]->gameObject()->activeSelf());
}

TEST_F(LeaderboardTest, ReplayClearsTheSavedBoardAndReloads) {
  Show();
  h().Seconds(0.6f);
  GameData::gameplayData("{\"x\":1}");
  Click("btnReplay");
  h().Frames(2);
  EXPECT_EQ(GameData::gameplayData(), "");
  EXPECT_TRUE(m()->IsLoggedOnFacebook());  // the login outlives the reload
}

}  // namespace
}  // namespace socialtest
