// Ad network notifications for an ad manager whose scene has been reloaded are dropped; the
// test ad still closes and the app resumes. Runs under the sanitizers.
#include "ads_fixture.h"

namespace adstest {
namespace {

class ReloadTest : public AdsTest {};

TEST_F(ReloadTest, NotificationsForAGoneSceneAreDropped) {
  bool rewarded = false, opened = false;
  
  manager()->ShowVideo([&] { opened = true; }, nullptr, [&] { rewarded = true; });  // nothing loaded
  ASSERT_TRUE(loading()->isShown());
  LoadEverything();
  h().Seconds(2.1f);  // a manager made from here on asks for no banner
  manager()->ShowVideo([&] { opened = true; }, nullptr, [&] { rewarded = true; });
  ASSERT_EQ(OnScreen(), "rewarded");
  h().Frame();
  EXPECT_TRUE(opened);  // heard while its scene was there
  eng::Ref<AdsManager> old(manager());

  h().scene().LoadScene("main");
  h().Frames(2);
  ASSERT_FALSE(old);
  ASSERT_NE(manager(), nullptr);
  ASSERT_TRUE(ads().EarnReward());
  ASSERT_TRUE(ads().Close());
  ads().CompleteAllLoads();    // the old and the new manager's loads
  h().Frames(3);
  EXPECT_FALSE(rewarded);
  EXPECT_EQ(OnScreen(), "none");
  EXPECT_FALSE(h().app().paused());
  EXPECT_EQ(manager()->AdVideoCount, 0);  // the new manager counted nothing of the old video
  // The banner of the first manager stays up; the new manager asked for none.
  EXPECT_EQ(sdk::admob::BannerOnScreen(), "shown");
  EXPECT_EQ(manager()->primary()->BannerState(), "none");
}

}  // namespace
}  // namespace adstest
