// The launcher on the real scene: drag, launch, spawning, items and the tuning it receives.
#include <cmath>

#include "core_fixture.h"
#include "content/lane.h"
#include "core/ApplyGameplayConfig.h"
#include "core/GameData.h"
#include "engine/gui/gui.h"
#include "engine/render/render.h"

namespace coretest {
namespace {

using LauncherTest = MainScene;

// A point of the lane away from every widget.
constexpr glm::vec2 kBoard{270.0f, 420.0f};

// The launcher's local x moves by the finger's world x at depth 1 in front of the camera: at the
// lane camera's field of view, 2 tan(fov / 2) / 960 per pixel of the 540 x 960 window.
float TravelPerPixel() {
  return 2.0f * std::tan(glm::radians(content::kCameraFieldOfView) * 0.5f) / 960.0f;
}

TEST_F(LauncherTest, RestoreLeavesACubeWaitingAndTheTuningApplied) {
  ASSERT_TRUE(gun->currentDorv);
  EXPECT_EQ(gun->currentDorv->tag, DorvCube::kTagDorv);
  EXPECT_EQ(eng::GamePhysics().gravity(), glm::vec3(0.0f, -15.81f, 0.0f));
  EXPECT_EQ(gun->dorvMovingSpeed, 800.0f);
  EXPECT_EQ(gun->dorvJumpSpeed, 380.0f);
  EXPECT_EQ(gun->currentDorv->GetComponent<eng::Rigidbody>()->mass, 0.5f);
}

TEST_F(LauncherTest, TheWaitingCubeFollowsTheFingerAndStopsAtTheBound) {
  eng::GameObject* body = gun->currentDorv.get();
  const float x0 = body->transform.position().x;
  h->Press(kBoard);
  h->Frame();
  h->Drag(kBoard + glm::vec2(40.0f, 0.0f));
  h->Frame();
  const float x1 = body->transform.position().x;
  EXPECT_GT(x1, x0 + 0.3f) << "a drag to the right moves the cube to the right on screen";
  eng::Camera* cam = eng::Camera::main();
  EXPECT_GT(cam->WorldToScreenPoint(body->transform.position()).x, cam->WorldToScreenPoint({x0, 0.5f, 0.0f}).x);
  // The whole travel (twice the bound) takes a comfortable thumb stroke: about half the 540 px
  // width, neither a flick nor more than the window.
  const float sweep = 2.0f * DorvGun::BOUND_X_DORV_GUN / TravelPerPixel();
  EXPECT_GT(sweep, 540.0f / 3.0f);
  EXPECT_LT(sweep, 540.0f * 0.55f);
  // From the middle, a quarter of the width nearly reaches the bound.
  h->Drag(kBoard + glm::vec2(-135.0f, 0.0f));
  h->Frame();
  const float left = gun->transform().localPosition().x;
  EXPECT_GT(std::abs(left), 0.16f);
  h->Drag(kBoard + glm::vec2(2000.0f, 0.0f));
  h->Frame();
  EXPECT_FLOAT_EQ(gun->transform().localPosition().x, -DorvGun::BOUND_X_DORV_GUN);
  h->Drag(kBoard + glm::vec2(-2000.0f, 0.0f));
  h->Frame();
  EXPECT_FLOAT_EQ(gun->transform().localPosition().x, DorvGun::BOUND_X_DORV_GUN);
  // The travel keeps the cube inside the walls.
  EXPECT_LT(std::abs(body->transform.position().x) + 0.5f, 2.6f);
  h->Release(kBoard);
  h->Frame();
}

// The frame the finger lifts is not a drag frame: the body is launched from where the last drag
// left the launcher, not from the point of release.
TEST_F(LauncherTest, ReleaseLaunchesFromTheLastDragNotFromTheReleasePoint) {
  eng::GameObject* body = gun->currentDorv.get();
  h->Press({270.0f, kBoard.y});
  h->Frame();
  h->Drag({290.0f, kBoard.y});
  h->Frame();
  const float dragged = gun->transform().localPosition().x;
  EXPECT_NEAR(dragged, -20.0f * TravelPerPixel(), 0.002f);  // -0.025 at 62 degrees
  const float bodyX = body->transform.position().x;
  h->Release({330.0f, kBoard.y});
  h->Frame();
  ASSERT_FALSE(gun->currentDorv) << "launched";
  EXPECT_FLOAT_EQ(gun->transform().localPosition().x, dragged) << "not -0.075 (60 px), the release point";
  EXPECT_NEAR(body->transform.position().x, bodyX, 1e-3f);
}

TEST_F(LauncherTest, ReleaseLaunchesForwardOnceAndTheNextCubeComesASecondLater) {
  eng::GameObject* body = gun->currentDorv.get();
  h->Press(kBoard);
  h->Frame();
  EXPECT_TRUE(ui()->isStarted) << "the first touch starts play";
  h->Release(kBoard);
  h->Frame();
  EXPECT_FALSE(gun->currentDorv);
  EXPECT_EQ(body->transform.parent(), nullptr);
  EXPECT_FALSE(gun->objLine->activeSelf());
  h->Frame();
  h->Frame();
  // 800 for one step on mass 0.5: 32 units/s down the lane.
  EXPECT_NEAR(body->GetComponent<eng::Rigidbody>()->velocity().z, 32.0f, 1.5f);
  h->Tap(kBoard);  // a second release finds the launcher empty
  EXPECT_FALSE(gun->currentDorv);
  h->Seconds(0.85f);
  EXPECT_FALSE(gun->currentDorv);
  h->Seconds(0.2f);
  ASSERT_TRUE(gun->currentDorv);
  EXPECT_TRUE(gun->objLine->activeSelf());
  EXPECT_EQ(gun->currentDorv->GetComponent<DorvCube>()->currentValue, 2) << "on a board without cubes";
}

TEST_F(LauncherTest, LaunchedCubeReachesTheEndWallAndStaysInTheLane) {
  h->Tap(kBoard);
  eng::GameObject* body = nullptr;
  for (DorvCube* c : Board()) body = c->gameObject();
  ASSERT_NE(body, nullptr);
  h->Seconds(3.0f);
  const glm::vec3 p = body->transform.position();
  EXPECT_GT(p.z, content::kLaneEndZ - 2.0f);
  EXPECT_LT(p.z, content::kLaneEndZ);
  EXPECT_NEAR(p.y, 0.5f, 0.05f);
  EXPECT_LT(glm::length(body->GetComponent<eng::Rigidbody>()->velocity()), 0.1f);
}

TEST_F(LauncherTest, ItemsArePaidForOnlyWhenLaunched) {
  gun->SpawnBomb();
  EXPECT_EQ(gun->currentDorv->tag, DorvCube::kTagBomb);
  EXPECT_NE(h->Find("BombAppearEffect"), nullptr);
  gun->SpawnHeart();  // discards the bomb, which was never paid for
  EXPECT_EQ(gun->currentDorv->tag, DorvCube::kTagHeart);
  EXPECT_EQ(GameData::bomb(), 3);
  EXPECT_EQ(GameData::heart(), 3);
  h->Tap(kBoard);
  EXPECT_EQ(GameData::heart(), 2);
  EXPECT_EQ(ui()->txtHeart->text, "2");
  EXPECT_EQ(GameData::bomb(), 3);
  // A bomb placed during the wait after a launch cancels the pending cube.
  h->Seconds(0.5f);
  gun->SpawnBomb();
  h->Seconds(1.5f);
  EXPECT_EQ(gun->currentDorv->tag, DorvCube::kTagBomb);
  h->Tap(kBoard);
  EXPECT_EQ(GameData::bomb(), 2);
  EXPECT_EQ(ui()->txtBomb->text, "2");
  h->Seconds(1.1f);
  EXPECT_EQ(gun->currentDorv->tag, DorvCube::kTagDorv);
}

TEST_F(LauncherTest, TouchesUnderAPopupOrOnAButtonAreIgnored) {
  ui()->isPopupShowed = true;
  h->Tap(kBoard);
  EXPECT_TRUE(gun->currentDorv);
  EXPECT_FALSE(ui()->isStarted);
  ui()->isPopupShowed = false;
  // A press that starts on a button selects it: the launcher neither moves nor launches.
  eng::EventSystem::current().SetSelectedGameObject(ui()->btnSetting);
  const float x = gun->transform().localPosition().x;
  h->Press(kBoard);
  h->Frame();
  h->Drag(kBoard + glm::vec2(60.0f, 0.0f));
  h->Frame();
  EXPECT_EQ(gun->transform().localPosition().x, x);
  eng::EventSystem::current().SetSelectedGameObject(ui()->btnSetting);
  h->Release(kBoard);
  h->Frame();
  EXPECT_TRUE(gun->currentDorv);
  eng::EventSystem::current().SetSelectedGameObject(nullptr);
}

TEST_F(LauncherTest, TuningChangesEveryTemplateMadeAfterwards) {
  auto* apply = scene().FindObjectOfType<ApplyGameplayConfig>();
  ASSERT_NE(apply, nullptr);
  apply->gameplayConfig.cubeMass = 2.0f;
  apply->gameplayConfig.physicGravityY = -9.0f;
  apply->gameplayConfig.cubeStaticFriction = 0.9f;
  apply->Apply();
  EXPECT_EQ(eng::GamePhysics().gravity(), glm::vec3(0.0f, -9.0f, 0.0f));
  for (const eng::PrefabPtr& p : {gun->prefab_dorv, gun->prefab_bomb, gun->prefab_heart}) {
    DorvCube* c = Place(p, {0.0f, 0.5f, 10.0f});
    EXPECT_EQ(c->gameObject()->GetComponent<eng::Rigidbody>()->mass, 2.0f) << p->name;
    EXPECT_EQ(c->gameObject()->GetComponent<eng::BoxCollider>()->material.get(), apply->physicMaterial.get());
    scene().Destroy(c->gameObject());
  }
  EXPECT_EQ(apply->physicMaterial->staticFriction, 0.9f);
}

}  // namespace
}  // namespace coretest

namespace coretest {
namespace {

// Cubes, bombs and hearts all collide as one 1-unit box, whatever their drawing; a new body's
// drawing pops in while its collider keeps its size.
TEST_F(LauncherTest, BodiesAreOneUnitBoxesWhateverTheyLookLike) {
  for (const eng::PrefabPtr& p : {gun->prefab_dorv, gun->prefab_bomb, gun->prefab_heart}) {
    DorvCube* c = Place(p, {0.0f, 0.5f, 10.0f});
    std::vector<eng::BoxCollider*> cols = c->gameObject()->GetComponentsInChildren<eng::BoxCollider>(true);
    ASSERT_EQ(cols.size(), 1u) << p->name;
    EXPECT_EQ(cols[0]->gameObject(), c->gameObject());
    EXPECT_EQ(cols[0]->size, glm::vec3(1.0f));
    EXPECT_EQ(c->transform().lossyScale(), glm::vec3(1.0f));
    eng::Transform* body = c->transform().Find("body");
    ASSERT_NE(body, nullptr) << p->name;
    EXPECT_LT(body->localScale().x, 0.9f) << "popping in";
    h->Seconds(0.4f);
    EXPECT_NEAR(body->localScale().x, 1.0f, 1e-4f);
    EXPECT_EQ(c->transform().lossyScale(), glm::vec3(1.0f));
    scene().Destroy(c->gameObject());
    h->Frame();
  }
}

}  // namespace
}  // namespace coretest
