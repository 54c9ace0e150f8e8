// Programmer errors stop a debug or test build at once, with the message: a parenting cycle, an
// Instantiate without a recipe, a child index out of range.
#include <gtest/gtest.h>

#include "engine/scene/scene.h"
#include "harness/harness.h"

using namespace eng;

namespace {

#ifndef NDEBUG
class CheckDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(CheckDeathTest, AParentingCycleStops) {
  harness::Harness h;
  GameObject* a = h.scene().CreateObject("a");
  GameObject* b = h.scene().CreateObject("b", a);
  EXPECT_DEATH(a->transform.SetParent(&b->transform), "own descendant");
  EXPECT_DEATH(a->transform.SetParent(&a->transform), "own descendant");
}

TEST_F(CheckDeathTest, InstantiateWithoutARecipeStops) {
  harness::Harness h;
  Prefab empty;
  empty.name = "nothing";
  EXPECT_DEATH(h.scene().Instantiate(empty), "'nothing' has no recipe");
  EXPECT_DEATH(h.scene().Instantiate(empty, glm::vec3(0), glm::quat(1, 0, 0, 0)), "has no recipe");
}

TEST_F(CheckDeathTest, AChildIndexOutOfRangeStops) {
  harness::Harness h;
  GameObject* a = h.scene().CreateObject("a");
  h.scene().CreateObject("b", a);
  EXPECT_EQ(a->transform.GetChild(0)->gameObject()->name, "b");
  EXPECT_DEATH(a->transform.GetChild(1), "index 1 out of range");
  EXPECT_DEATH(a->transform.GetChild(-1), "out of range");
}
#endif

}  // namespace
