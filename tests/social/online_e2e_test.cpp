// End to end on the real embedded services (SQLite in the machine's folder, stepped on their
// manual clock): a newcomer loses, connects, creates an account in the dialog and sees the
// online leaderboard with their own row; a second profile on the same machine beats the score
// and both see the new order; a lower later score does not lower a row.
#include "sdk/backend/embedded.h"
#include "social/LeaderboardEntry.h"
#include "social/LeaderboardMenu.h"
#include "social_fixture.h"
#include "social/online_machine.h"

namespace socialtest {
namespace {

class OnlineE2ETest : public OnlineMachine {
 protected:
  void SetUp() override {
    EnsureScenes();
    machine_ = harness::MakeTempDir("machine");
  }
  FacebookAndPlayFabManager* m() { return FacebookAndPlayFabManager::Instance(); }
  void LoseWithBest(int64_t best) {
    ScoreManager::instance->localRank.rank = {best, 0, 0};
    ScoreManager::instance->currentScore = 0;
    ManagerUI::instance->OnLose();
    Pump(0.6f);
    Click("btnNoThanks");
    Pump(0.6f);
  }
  void ConnectAsNewcomer(const std::string& name) {
    ASSERT_TRUE(pm()->IsShown(ScreenType::localrank));
    Click("btnConnect");
    Pump(0.1f);
    eng::GameInput().PostText(name);
    Pump(0.1f);
    Click("btnSocialCreate");
    Pump(1.0f);
  }
  std::vector<std::pair<std::string, std::string>> Rows() {
    std::vector<std::pair<std::string, std::string>> out;
    for (LeaderboardEntry* e : menu()->listEntries)
      if (e->gameObject()->activeSelf()) out.emplace_back(e->userNameText->text, e->userScoreText->text);
    return out;
  }

};

TEST_F(OnlineE2ETest, TwoProfilesPostAndSeeEachOtherInOrder) {
  Start("ann");
  LoseWithBest(1500);
  ConnectAsNewcomer("Ann");
  ASSERT_TRUE(m()->IsLoggedOnFacebook());
  EXPECT_EQ(m()->FacebookUserName(), "Ann");
  ASSERT_NE(m()->FacebookUserPictureSprite(), nullptr);
  EXPECT_EQ(m()->FacebookUserPictureSprite()->width, 140);
  ASSERT_TRUE(pm()->IsShown(ScreenType::leaderboard));
  Pump(2.5f);
  ASSERT_EQ(Rows().size(), 1u);
  EXPECT_EQ(Rows()[0].first, "Ann");
  EXPECT_EQ(Rows()[0].second, ScoreManager::FormatNumber(1500));
  LeaderboardEntry* first = menu()->listEntries[0];
  EXPECT_TRUE(first->userPositionBox->gameObject()->activeSelf());  // the gold medal
  EXPECT_EQ(first->userPictureImage->sprite, m()->FacebookUserPictureSprite());
  EXPECT_TRUE(menu()->myRank->gameObject()->activeSelf());
  EXPECT_EQ(menu()->myRank->userNameText->text, "Ann");
  Stop();

  Start("bob");
  EXPECT_FALSE(m()->IsLoggedOnFacebook());  // a profile has its own login
  LoseWithBest(3000);
  ConnectAsNewcomer("Bob");
  Pump(2.5f);
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], std::make_pair(std::string("Bob"), ScoreManager::FormatNumber(3000)));
  EXPECT_EQ(rows[1], std::make_pair(std::string("Ann"), ScoreManager::FormatNumber(1500)));
  EXPECT_EQ(menu()->txtTop3[1]->text, "Ann");  // the other player's name from the network
  ASSERT_NE(menu()->listEntries[1]->userPictureImage->sprite, nullptr);
  EXPECT_EQ(menu()->listEntries[1]->userPictureImage->sprite->width, 140);
  Stop();

  // Ann again: her kept login goes online at start; a lower score does not lower her row.
  Start("ann");
  Pump(0.5f);
  EXPECT_TRUE(m()->IsLoggedOnFacebook());
  ScoreManager::instance->localRank.rank = {1200, 0, 0};
  ManagerUI::instance->OnLose();
  Pump(0.6f);
  Click("btnNoThanks");
  Pump(3.0f);
  rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].first, "Bob");
  EXPECT_EQ(rows[1].second, ScoreManager::FormatNumber(1500));
}

}  // namespace
}  // namespace socialtest
