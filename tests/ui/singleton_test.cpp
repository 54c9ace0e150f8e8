// Find-or-create singletons across scene loads.
#include "ads/AdsManager.h"
#include "screen_fixture.h"
#include "social/FacebookAndPlayFabManager.h"

namespace uitest {
namespace {

class SingletonTest : public ScreenTest {};

// The scene brings its own AdsManager, and instance() must find that one. After the load it must
// drop the destroyed object and find the new one; had it created one instead, the last check would
// count two.
TEST_F(SingletonTest, FindsTheScenesComponentAndTheNewOneAfterAReload) {
  AdsManager* first = AdsManager::instance();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, h().FindComponent<AdsManager>());
  EXPECT_EQ(AdsManager::instance(), first);
  eng::Ref<AdsManager> old(first);

  h().scene().LoadScene("main");
  h().Frame();
  EXPECT_FALSE(old);
  AdsManager* second = AdsManager::instance();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second, h().FindComponent<AdsManager>());
  EXPECT_EQ(h().FindComponents<AdsManager>(true).size(), 1u);
}

TEST_F(SingletonTest, CreatesAnObjectNamedAfterTheTypeWhenTheSceneHasNone) {
  // The scene's builder adds nothing, so instance() has nothing to find and must create the
  // object, then return the same one at the next call.
  eng::Scene::RegisterScene("ui_empty", [](eng::Scene&) {});
  h().LoadScene("ui_empty");
  EXPECT_EQ(h().FindComponent<AdsManager>(true), nullptr);
  AdsManager* ads = AdsManager::instance();
  ASSERT_NE(ads, nullptr);
  EXPECT_EQ(ads->gameObject()->name, "AdsManager");
  EXPECT_EQ(AdsManager::instance(), ads);
}

TEST_F(SingletonTest, ASecondMonoSingletonInAReloadedSceneRemovesItself) {
  FacebookAndPlayFabManager* first = FacebookAndPlayFabManager::Instance();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->gameObject()->dontDestroyOnLoad);
  // The first manager survives each load, so the copy that comes with the reloaded scene has to
  // go. Two rounds show that this holds repeatedly.
  for (int i = 0; i < 2; ++i) {
    h().scene().LoadScene("main");
    h().Frames(2);
    EXPECT_EQ(FacebookAndPlayFabManager::Instance(), first);
    auto all = h().FindComponents<FacebookAndPlayFabManager>(true);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0], first);
  }
}

}  // namespace
}  // namespace uitest
