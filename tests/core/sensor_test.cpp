// The warning zone's game-over rule and the clearing volume, on the real lane.
#include "core_fixture.h"
#include "core/GameData.h"
#include "core/HintLineCheck.h"
#include "engine/time/time.h"

namespace coretest {
namespace {

using SensorTest = MainScene;

constexpr glm::vec3 kInZone{-1.2f, 0.5f, 2.0f};

// Runs frames until the lose popup shows (or `limit` seconds pass); returns the game time.
float RunUntilLose(MainScene& t, harness::Harness& h, float limit) {
  const float end = eng::time::Now() + limit;
  while (eng::time::Now() < end) {
    h.Frame();
    if (ManagerUI::instance->popupManager->IsShown(ScreenType::lose)) return eng::time::Now();
  }
  return -1.0f;
}

TEST_F(SensorTest, CubeRestingInTheZoneLosesOneSecondAfterItEntered) {
  const float placed = eng::time::Now();
  PlaceCube(4, kInZone);
  const float lost = RunUntilLose(*this, *h, 3.0f);
  ASSERT_GT(lost, 0.0f);
  // The entry is seen in the first physics step after placing; the loss a second later, to the step.
  EXPECT_GE(lost - placed, 1.0f);
  EXPECT_LE(lost - placed, 1.0f + 0.06f);
  EXPECT_TRUE(ui()->isPopupShowed);
}

TEST_F(SensorTest, ALaunchPassingThroughDoesNotLose) {
  h->Tap({270.0f, 420.0f});
  EXPECT_LT(RunUntilLose(*this, *h, 3.0f), 0.0f);
  EXPECT_EQ(Board().size(), 1u);
}

TEST_F(SensorTest, EveryEntryRestartsTheSecond) {
  PlaceCube(4, kInZone);
  h->Seconds(0.8f);
  const float second = eng::time::Now();
  PlaceCube(8, kInZone + glm::vec3(2.2f, 0.0f, 0.0f));
  const float lost = RunUntilLose(*this, *h, 3.0f);
  ASSERT_GT(lost, 0.0f);
  EXPECT_GE(lost - second, 1.0f);
  EXPECT_LE(lost - second, 1.06f);
}

TEST_F(SensorTest, NothingCountsWhileAPopupIsShown) {
  ui()->isPopupShowed = true;
  PlaceCube(4, kInZone);
  EXPECT_LT(RunUntilLose(*this, *h, 2.5f), 0.0f);
  // The entry under the popup was not counted: once the game screen is back, the body still
  // in the zone ends the game in the next physics step.
  ui()->isPopupShowed = false;
  const float back = eng::time::Now();
  const float lost = RunUntilLose(*this, *h, 0.5f);
  ASSERT_GT(lost, 0.0f);
  EXPECT_LE(lost - back, 0.05f);
}

TEST_F(SensorTest, ClearingVolumeRemovesCubesOnlyAndSwitchesItselfOff) {
  PlaceCube(4, kInZone);
  PlaceCube(16, {1.4f, 0.5f, 4.2f});
  Place(gun->prefab_bomb, {-1.2f, 0.5f, 3.6f});
  PlaceCube(2, {0.0f, 0.5f, 10.5f});  // far up the lane: stays
  h->Frame();
  ui()->objDestroyArea->SetActive(true);
  h->Frame();
  h->Frame();
  EXPECT_EQ(Board(DorvCube::kTagDorv).size(), 1u);
  EXPECT_EQ(Board(DorvCube::kTagBomb).size(), 1u);
  EXPECT_TRUE(gun->currentDorv) << "the waiting cube is outside the volume";
  h->Seconds(0.25f);
  EXPECT_FALSE(ui()->objDestroyArea->activeSelf());
}

// A bomb survives the clearing volume; still in the zone when the lose popup closes after a
// continue, it loses again at once, while the popup is still fading out. The popup comes back
// in full and holds the screen.
TEST_F(SensorTest, ABodyLeftInTheZoneAfterAContinueLosesAgainAndThePopupStays) {
  Place(gun->prefab_bomb, kInZone);
  ASSERT_GT(RunUntilLose(*this, *h, 3.0f), 0.0f);
  PopupManager* pm = ui()->popupManager;
  eng::GameObject* popup = pm->CachedObj(ScreenType::lose);
  const int32_t level = GameData::level();
  ui()->OnLoseContinue();
  h->Seconds(0.45f);
  EXPECT_EQ(GameData::level(), level);
  h->Seconds(0.15f);  // the popup closes at 0.5 s; the bomb loses in that same frame
  EXPECT_EQ(GameData::level(), level + 1) << "lost again at once";
  h->Seconds(1.5f);
  EXPECT_EQ(pm->CachedObj(ScreenType::lose), popup);
  EXPECT_TRUE(pm->IsShown(ScreenType::lose));
  EXPECT_TRUE(ui()->isPopupShowed);
  EXPECT_NEAR(popup->transform.Find("Panel")->localScale().x, 1.0f, 1e-3f);
}

TEST_F(SensorTest, ZonesSeeOnlyLaunchableBodies) {
  // The floor and walls overlap neither volume's mask: an empty lane never loses.
  EXPECT_LT(RunUntilLose(*this, *h, 2.0f), 0.0f);
}

}  // namespace
}  // namespace coretest
