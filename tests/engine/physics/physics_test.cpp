// Tests of the physics module: one-step forces, drag, the angular cap, contact starts, trigger
// enter/stay, removal and switch-off during dispatch, friction combining, layers, kinematic
// launch, teleports, resizing and determinism.
#include <algorithm>
#include <cmath>
#include <functional>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/physics/obb.h"
#include "engine/physics/physics.h"
#include "engine/scene/scene.h"

namespace {

using eng::BoxCollider;
using eng::Collider;
using eng::Collision;
using eng::Component;
using eng::GameObject;
using eng::PhysicMaterial;
using eng::Rigidbody;

// Builds small scenes of boxes, advances a physics world in fixed 0.02 s steps and compares
// velocities, positions and notifications with values worked out by hand. The fixture makes its
// scene and world the current ones before objects are created, and Recorder components on the
// objects log what they are told. Handlers run inside a step, while a requested removal is
// completed when the scene is flushed after it, and several tests depend on that gap. The pile
// runs use a scene and world of their own to compare two simulations bit by bit. The oriented box
// tests at the end need no world.
constexpr float kDt = 0.02f;

// Notes every notification its object gets.
struct Recorder : Component {
  std::vector<std::string> collisions;  // names of the other objects, in order
  // Filled in the same call as `collisions`, so the same index in both lists means the same
  // contact.
  std::vector<Collision> details;
  std::vector<std::string> triggerEnters;
  std::map<std::string, int> stays;
  std::function<void(const Collision&)> onCollision;
  // Lists given here belong to the fixture, so they can be read after the box and its recorders
  // are gone.
  std::vector<std::string>* sink = nullptr;  // also noted here (outlives the object)
  void OnCollisionEnter(const Collision& c) override {
    collisions.push_back(c.gameObject->name);
    if (sink) sink->push_back(c.gameObject->name);
    details.push_back(c);
    // Called last, when the contact is already noted, so the handler may destroy the object or
    // clear the world without losing the entry.
    if (onCollision) onCollision(c);
  }
  void OnTriggerEnter(Collider& other) override { triggerEnters.push_back(other.gameObject()->name); }
  // The map entry starts at 0 on the first access, so a name that was never reported has no entry
  // at all; tests use count() to check for that.
  void OnTriggerStay(Collider& other) override { ++stays[other.gameObject()->name]; }
  int CountOf(const std::string& name) const { return int(std::count(collisions.begin(), collisions.end(), name)); }
};

class PhysicsTest : public ::testing::Test {
 protected:
  eng::Scene scene;
  // Declared after the scene, so it is destroyed before it.
  eng::PhysicsWorld world;

  // Both must be current before a test adds components, and are taken back in TearDown because
  // they die with the fixture.
  void SetUp() override {
    eng::SetCurrentScene(&scene);
    eng::SetGamePhysics(&world);
  }
  void TearDown() override {
    // The objects go while the scene and the world are still installed; clearing the pointers
    // first would leave their clean-up without a world.
    scene.DestroyAllNow();
    eng::SetGamePhysics(nullptr);
    eng::SetCurrentScene(nullptr);
  }

  // mass 0: a static box.
  GameObject* Box(const std::string& name, glm::vec3 pos, glm::vec3 size = glm::vec3(1.0f), float mass = 0.5f) {
    GameObject* go = scene.CreateObject(name);
    go->transform.SetPosition(pos);
    auto* col = go->AddComponent<BoxCollider>();
    // The size is set after the component was added, so the world has to pick up the field as it
    // stands at the next step.
    col->size = size;
    if (mass > 0.0f) go->AddComponent<Rigidbody>()->mass = mass;
    return go;
  }
  // The slab is 1 thick and centred half a unit below y, so its top face lies at y. On the default
  // floor a unit cube therefore rests with its centre at 0.5.
  GameObject* Floor(float y = 0.0f) { return Box("floor", {0, y - 0.5f, 0}, {20, 1, 20}, 0.0f); }
  void Steps(int n) {
    // Steps alone never complete a removal; an object passed to Destroy stays pending until the
    // scene is flushed.
    for (int i = 0; i < n; ++i) world.Step(kDt);
  }
  // One frame of the app: a physics step, then the end-of-frame removals.
  void Frame() {
    world.Step(kDt);
    scene.FlushDestroyed();
  }
  static Rigidbody* Body(GameObject* go) { return go->GetComponent<Rigidbody>(); }
};

// ---------------- forces, drag, angular cap ----------------

TEST_F(PhysicsTest, ForceActsForExactlyOneStep) {
  world.SetGravity({0, 0, 0});
  struct Case {
    float mass, force, expectedDv;
  };
  // The expected change is force / mass x step: 800 / 0.5 x 0.02 = 32, 100 / 2 x 0.02 = 1 and -50
  // / 0.5 x 0.02 = -2.
  const Case cases[] = {{0.5f, 800.0f, 32.0f}, {2.0f, 100.0f, 1.0f}, {0.5f, -50.0f, -2.0f}};
  float x = 0.0f;
  for (const Case& c : cases) {
    GameObject* go = Box("b", {x, 5, 0}, glm::vec3(1.0f), c.mass);
    // Spacing the bodies 10 apart keeps those of earlier cases from touching the next one.
    x += 10.0f;
    Body(go)->AddForce({0, 0, c.force});
    world.Step(kDt);
    EXPECT_NEAR(Body(go)->velocity().z, c.expectedDv, 1e-3f) << "mass " << c.mass;
    world.Step(kDt);
    EXPECT_NEAR(Body(go)->velocity().z, c.expectedDv, 1e-3f) << "the force must not act again";
  }
}

TEST_F(PhysicsTest, ForceOnTheForwardAxisIsUnaffectedByGravity) {
  world.SetGravity({0, -15.81f, 0});
  GameObject* go = Box("b", {0, 5, 0});
  world.Step(kDt);  // the body is made at the first step
  Body(go)->AddForce({0, 0, 800});
  world.Step(kDt);
  EXPECT_NEAR(Body(go)->velocity().z, 32.0f, 1e-3f);
  // Gravity has acted in both steps, the force in the second alone: -15.81 x 2 x 0.02 = -0.63.
  EXPECT_NEAR(Body(go)->velocity().y, -15.81f * 2 * kDt, 1e-3f);
}

TEST_F(PhysicsTest, TorqueChangesSpinByInverseInertiaTimesStep) {
  world.SetGravity({0, 0, 0});
  GameObject* go = Box("b", {0, 5, 0}, glm::vec3(1.0f), 0.5f);
  Body(go)->AddTorque({0, 0.05f, 0});
  world.Step(kDt);
  const float inertia = 0.5f * (1.0f + 1.0f) / 12.0f;  // solid unit cube
  // The inertia is 0.5 x 2 / 12 = 0.083, so the spin is 0.05 / 0.083 x 0.02 = 0.012 rad/s, far
  // below the cap.
  EXPECT_NEAR(Body(go)->angularVelocity().y, 0.05f / inertia * kDt, 1e-4f);
}

TEST_F(PhysicsTest, AngularVelocityIsCappedAtSeven) {
  world.SetGravity({0, 0, 0});
  GameObject* spun = Box("spun", {0, 5, 0});
  GameObject* set = Box("set", {5, 5, 0});
  // Uncapped, this torque of length 583 would give 583 / 0.083 x 0.02, about 140 rad/s in one
  // step.
  Body(spun)->AddTorque({0, 500, 300});
  Body(set)->SetAngularVelocity({0, 30, 0});
  // Read before any step, so the setter itself has to apply the cap, not just the simulation.
  EXPECT_NEAR(glm::length(Body(set)->angularVelocity()), 7.0f, 1e-4f) << "capped when set";
  world.Step(kDt);
  // The torque's spin is capped before the step, then angular drag takes its small share.
  EXPECT_NEAR(glm::length(Body(spun)->angularVelocity()), 7.0f, 0.01f);
  EXPECT_LE(glm::length(Body(spun)->angularVelocity()), 7.0f + 1e-4f);
  // Angular drag has taken its small share after the cap.
  EXPECT_NEAR(glm::length(Body(set)->angularVelocity()), 7.0f, 0.01f);
  EXPECT_LE(glm::length(Body(set)->angularVelocity()), 7.0f + 1e-4f);
}

TEST_F(PhysicsTest, SpinOnTheFloorDoesNotThrowTheBoxUp) {
  // A merge result gets a large random torque while it rests on the floor; capped before the
  // step, the spin must not turn into a jump.
  world.SetGravity({0, -15.81f, 0});
  Floor();
  GameObject* box = Box("box", {0, 0.5f, 0});
  // The box needs to be at rest on the floor first, as the spin can turn into a jump only through
  // contact.
  Steps(30);
  Body(box)->AddTorque({-250, -300, -350});
  float highest = 0.0f;
  for (int i = 0; i < 100; ++i) {
    world.Step(kDt);
    highest = std::max(highest, box->transform.position().y);
  }
  // The centre rests at 0.5 and is at 0.87 when the cube stands on a corner, so 1.5 allows
  // tumbling but not a throw.
  EXPECT_LT(highest, 1.5f);
}

TEST_F(PhysicsTest, DragScalesVelocityByOneMinusDragTimesStepEachStep) {
  world.SetGravity({0, 0, 0});
  GameObject* go = Box("b", {0, 5, 0});
  Body(go)->drag = 1.0f;
  Body(go)->SetVelocity({10, 0, 0});
  Steps(50);
  // 10 x 0.98^50 = 3.64. Exponential decay would give 3.68, which the tolerance of 0.001 tells
  // apart.
  EXPECT_NEAR(Body(go)->velocity().x, 10.0f * std::pow(1.0f - 1.0f * kDt, 50.0f), 1e-3f);
}

// ---------------- contact start ----------------

TEST_F(PhysicsTest, ContactStartReachesBothSidesOnceAndNotWhileResting) {
  world.SetGravity({0, -15.81f, 0});
  GameObject* floor = Floor();
  GameObject* lower = Box("lower", {0, 0.5f, 0});
  // It falls 1.5 units before it meets the lower cube, arriving at about 6.9 units/s, well above
  // the 3 asked for below.
  GameObject* upper = Box("upper", {0.1f, 3.0f, 0});
  auto* rf = floor->AddComponent<Recorder>();
  auto* rl = lower->AddComponent<Recorder>();
  auto* ru = upper->AddComponent<Recorder>();
  Steps(100);
  EXPECT_EQ(ru->collisions, std::vector<std::string>{"lower"});
  EXPECT_EQ(rl->CountOf("upper"), 1);
  EXPECT_EQ(rl->CountOf("floor"), 1);
  EXPECT_EQ(rf->collisions, std::vector<std::string>{"lower"});
  ASSERT_EQ(ru->details.size(), 1u);
  EXPECT_EQ(ru->details[0].rigidbody, Body(lower));
  // The lower cube has two contacts, with the floor and the upper cube, in an order the test
  // leaves open; the index picks the one named "upper".
  EXPECT_EQ(rl->details[rl->collisions[0] == "upper" ? 0 : 1].collider, upper->GetComponent<BoxCollider>());
  // The other body came down at them: it moves up relative to the one told about it.
  EXPECT_GT(ru->details[0].relativeVelocity.y, 3.0f);
  // The cubes meet at the top face of the lower one, at 0.5 + 0.5 = 1.
  EXPECT_NEAR(ru->details[0].point.y, 1.0f, 0.1f);

  // The heap falls asleep (its manifolds persist) and nothing is reported again.
  Steps(300);
  EXPECT_TRUE(Body(upper)->IsSleeping());
  // Waking keeps the existing contacts, so it must not make the touching pairs look new.
  Body(upper)->WakeUp();
  EXPECT_FALSE(Body(upper)->IsSleeping());
  Steps(20);
  EXPECT_EQ(ru->collisions.size(), 1u);
  EXPECT_EQ(rl->collisions.size(), 2u);
  EXPECT_EQ(rf->collisions.size(), 1u);
}

TEST_F(PhysicsTest, PairThatSeparatesAndTouchesAgainIsReportedAgain) {
  world.SetGravity({0, -15.81f, 0});
  Floor();
  GameObject* cube = Box("cube", {0, 0.5f, 0});
  auto* rec = cube->AddComponent<Recorder>();
  Steps(5);
  ASSERT_EQ(rec->CountOf("floor"), 1);
  // At 8 units/s the cube is in the air for 2 x 8 / 15.81 = 1.01 s, about 51 steps, so the 80
  // steps below include the landing.
  Body(cube)->SetVelocity({0, 8, 0});  // a hop
  Steps(80);
  EXPECT_EQ(rec->CountOf("floor"), 2);
}

// A box that lands flat on two others at once, with two recorders; the first one's handler
// does `act` to the box at its first contact. Steps until that contact (no frame end).
struct TwoPointLanding {
  GameObject* drop = nullptr;
  Recorder* left = nullptr;
  Recorder* right = nullptr;
  // What the two recorders on the dropped box noted, kept outside the box so that it outlives it.
  std::vector<std::string> firstSaw, secondSaw;
};

class RemovalTest : public PhysicsTest {
 protected:
  TwoPointLanding land;
  // Drops a box onto two static ones and returns right after the step of the first contact, with
  // no flush, so a removal asked for by `act` is still pending. The box spans x from -1 to 1, the
  // supports reach from 0.05 outwards on either side, and a fall of 0.05 brings it down on both in
  // one step.
  void Build(std::function<void(GameObject*)> act) {
    world.SetGravity({0, -15.81f, 0});
    land.left = Box("left", {-0.55f, 0.5f, 0}, glm::vec3(1.0f), 0.0f)->AddComponent<Recorder>();
    land.right = Box("right", {0.55f, 0.5f, 0}, glm::vec3(1.0f), 0.0f)->AddComponent<Recorder>();
    land.drop = Box("drop", {0, 1.55f, 0}, {2, 1, 1});
    auto* first = land.drop->AddComponent<Recorder>();
    auto* second = land.drop->AddComponent<Recorder>();
    // Both recorders sit on the same box; the second shows whether the box's other components are
    // still told after the first one's handler has acted.
    first->sink = &land.firstSaw;
    second->sink = &land.secondSaw;
    GameObject* drop = land.drop;
    // The flag lives in the mutable lambda, so `act` runs at the first contact only, though the
    // handler is called for later ones too.
    first->onCollision = [act, drop, done = false](const Collision&) mutable {
      if (!done) act(drop);
      done = true;
    };
    // The limit of 100 steps ends the loop if the box never lands, and the assert below then
    // reports it.
    for (int i = 0; i < 100 && land.firstSaw.empty(); ++i) world.Step(kDt);
    ASSERT_FALSE(land.firstSaw.empty()) << "it never landed";
  }
};

// Removal waits for the end of the frame: the step that asked for it still reports all its
// contacts for the body, to every component on both sides (a bomb touching two cubes takes both).
TEST_F(RemovalTest, BodyRemovedInAHandlerStillGetsTheRestOfThatStepsContacts) {
  Build([this](GameObject* drop) { scene.Destroy(drop); });
  ASSERT_TRUE(land.drop->isPendingDestroy());
  std::vector<std::string> both = land.firstSaw;
  // Sorted because the order in which one step reports the two supports is not part of the rule.
  std::sort(both.begin(), both.end());
  EXPECT_EQ(both, (std::vector<std::string>{"left", "right"})) << "one step, both contacts";
  EXPECT_EQ(land.secondSaw.size(), 2u) << "its other component is told too";
  EXPECT_EQ(land.left->CountOf("drop"), 1);
  EXPECT_EQ(land.right->CountOf("drop"), 1);

  // From the next step on (the same frame: the object is still there) it takes part in nothing.
  GameObject* late = Box("late", {0, 2.55f, 0});  // resting on top of it
  auto* rl = late->AddComponent<Recorder>();
  world.Step(kDt);
  EXPECT_EQ(rl->CountOf("drop"), 0);
  EXPECT_EQ(land.firstSaw.size(), 2u);
  // The handle turns false once the object is destroyed; the raw pointer could not be tested after
  // the flush.
  eng::Ref<GameObject> handle(land.drop);
  scene.FlushDestroyed();
  EXPECT_FALSE(handle) << "gone after the frame end";
  Steps(20);
  // The sum of 2 is the one contact per side from before, so nothing was added after the removal.
  EXPECT_EQ(land.left->CountOf("drop") + land.right->CountOf("drop"), 2);
}

// Switched off, a body is told nothing more at once, nor are its partners told about it.
TEST_F(RemovalTest, BodySwitchedOffInAHandlerIsToldNothingMore) {
  Build([](GameObject* drop) { drop->SetActive(false); });
  EXPECT_EQ(land.firstSaw.size(), 1u);
  EXPECT_TRUE(land.secondSaw.empty());
  // Which side of a contact is told first is left open: the partner may have heard of it before
  // the box was switched off, or not at all.
  EXPECT_LE(land.left->CountOf("drop") + land.right->CountOf("drop"), 1);
}

// Both: removed, then switched off by a later handler of the same dispatch.
TEST_F(RemovalTest, BodyRemovedThenSwitchedOffIsToldNothingMore) {
  Build([this](GameObject* drop) {
    // A pending removal alone would let the rest of the step's contacts through; switching off as
    // well has to win.
    scene.Destroy(drop);
    drop->SetActive(false);
  });
  EXPECT_EQ(land.firstSaw.size(), 1u);
  EXPECT_TRUE(land.secondSaw.empty());
}

TEST_F(PhysicsTest, BodyMarkedForRemovalStopsAtOnce) {
  world.SetGravity({0, -15.81f, 0});
  Floor();
  GameObject* parent = Box("parent", {0, 5, 0});
  GameObject* child = scene.CreateObject("child", parent);
  child->AddComponent<BoxCollider>();  // a static collider under it
  // Three units to the side keeps the child's collider clear of its parent's box.
  child->transform.SetLocalPosition({3, 0, 0});
  Steps(2);
  // The floor, the parent and the child count one each, because the child has a collider but no
  // Rigidbody and so gets a static body of its own.
  ASSERT_EQ(world.stats().bodies, 3);
  glm::vec3 before = parent->transform.position();
  scene.Destroy(parent);
  world.Step(kDt);  // same frame: the removal is still pending
  // Compared exactly: one more step of gravity would already move the parent.
  EXPECT_EQ(parent->transform.position(), before);
  EXPECT_EQ(world.stats().bodies, 1) << "the child's collider leaves with it";
  scene.FlushDestroyed();
}

TEST_F(PhysicsTest, ClearingTheWorldFromAHandlerEndsTheDispatch) {
  world.SetGravity({0, -15.81f, 0});
  GameObject* floor = Floor();
  // The cubes stand at x = 0, 2 and 4, apart from each other, so the floor has three contacts to
  // report in one step.
  for (int i = 0; i < 3; ++i) Box("cube", {float(i) * 2.0f, 0.5f, 0});
  auto* rf = floor->AddComponent<Recorder>();
  // This removes the bodies whose contacts are being reported, so the dispatch must stop instead
  // of going on to the other two cubes.
  rf->onCollision = [&](const Collision&) { world.Clear(); };
  Steps(3);
  EXPECT_EQ(rf->collisions.size(), 1u);
  // Two more steps have run since the clear, and they did not bring the bodies back.
  EXPECT_EQ(world.stats().bodies, 0);
}

// ---------------- triggers ----------------

class TriggerTest : public PhysicsTest {
 protected:
  static constexpr int kFloorLayer = 8;
  GameObject* floor = nullptr;
  GameObject* volume = nullptr;
  Recorder* seen = nullptr;

  // Bit n of the mask stands for layer n. The volume is 4 high around y = 1.5, from -0.5 to 3.5,
  // so it overlaps the floor by half a unit and the mask alone decides whether the floor is
  // reported.
  void Build(uint32_t mask) {
    world.SetGravity({0, -15.81f, 0});
    floor = Floor();
    floor->layer = kFloorLayer;
    volume = scene.CreateObject("volume");
    volume->transform.SetPosition({0, 1.5f, 0});  // reaches down into the floor
    auto* col = volume->AddComponent<BoxCollider>();
    col->size = {4, 4, 4};
    col->isTrigger = true;
    col->triggerMask = mask;
    seen = volume->AddComponent<Recorder>();
  }
};

TEST_F(TriggerTest, StayIsReportedEveryStepEvenWhileTheBodySleeps) {
  Build(~(1u << kFloorLayer));
  GameObject* cube = Box("cube", {0, 2.0f, 0});
  Steps(1);
  // The cube starts inside the volume, so the first step reports the enter and the first stay
  // together.
  EXPECT_EQ(seen->triggerEnters, std::vector<std::string>{"cube"});
  EXPECT_EQ(seen->stays["cube"], 1);
  Steps(199);
  ASSERT_TRUE(Body(cube)->IsSleeping());
  // One stay from the first step and 199 from the rest; falling asleep on the way must not leave a
  // gap.
  EXPECT_EQ(seen->stays["cube"], 200);
  Steps(10);
  EXPECT_EQ(seen->stays["cube"], 210);
  EXPECT_EQ(seen->triggerEnters.size(), 1u);
  EXPECT_EQ(seen->stays.count("floor"), 0u);
  EXPECT_TRUE(volume->GetComponent<Recorder>()->collisions.empty()) << "a trigger does not collide";
}

TEST_F(TriggerTest, BodySwitchedOffInsideLeavesSilentlyAndReentersWhenBack) {
  Build(~0u);
  GameObject* cube = Box("cube", {0, 1.0f, 0});
  Steps(3);
  ASSERT_EQ(seen->stays["cube"], 3);
  cube->SetActive(false);
  Steps(5);
  // No stay was added in the five steps while the cube was off.
  EXPECT_EQ(seen->stays["cube"], 3);
  cube->SetActive(true);
  Steps(1);
  EXPECT_EQ(seen->stays["cube"], 4);
  // Coming back counts as a fresh enter, so the world must have forgotten the cube while it was
  // off.
  EXPECT_EQ(std::count(seen->triggerEnters.begin(), seen->triggerEnters.end(), "cube"), 2);
}

TEST_F(TriggerTest, MaskDecidesWhetherTheFloorIsSeen) {
  struct Case {
    uint32_t mask;
    bool seesFloor;
  };
  for (Case c : {Case{~(1u << kFloorLayer), false}, Case{1u << kFloorLayer, true}, Case{0u, false}}) {
    // Without this the floor and volume of the previous case would still be in the scene.
    scene.DestroyAllNow();
    Build(c.mask);
    Steps(10);
    // Looked up through count() first, because the floor has no entry when the mask hides it and
    // at() would throw.
    const int floorStays = seen->stays.count("floor") ? seen->stays.at("floor") : 0;
    EXPECT_EQ(floorStays, c.seesFloor ? 10 : 0) << std::hex << c.mask;
  }
}

TEST_F(TriggerTest, TriggerSeesNothingOutsideItsVolume) {
  Build(~(1u << kFloorLayer));
  Box("outside", {5, 0.5f, 0});
  // Its box overlaps the volume's bounding box but not the volume once the volume is turned.
  volume->transform.SetRotation(glm::angleAxis(glm::radians(45.0f), glm::vec3(0, 1, 0)));
  // The box's nearest corner is at (2.1, 2.1), 2.97 from the axis along the diagonal, while the
  // turned volume reaches 2 in that direction. Its bounding box reaches 2.83 on x and z, so a test
  // of bounding boxes alone would report this one.
  Box("corner", {2.6f, 0.5f, 2.6f});
  Steps(20);
  EXPECT_TRUE(seen->triggerEnters.empty());
}

// ---------------- friction ----------------

TEST_F(PhysicsTest, TouchingMaterialsCombineByAverage) {
  struct Case {
    float cube, floor;
    bool slides;  // on a slope of tan = 0.4
  };
  // The averages are 0.6, 0.2 and 0.6; a cube slides when the average is below the slope's 0.4.
  const Case cases[] = {{0.2f, 1.0f, false}, {0.2f, 0.2f, true}, {0.6f, 0.6f, false}};
  for (const Case& c : cases) {
    scene.DestroyAllNow();
    world.SetGravity({0, -9.81f, 0});
    const float angle = std::atan(0.4f);
    const glm::quat tilt = glm::angleAxis(angle, glm::vec3(0, 0, 1));
    GameObject* slope = Box("slope", {0, 0, 0}, {20, 1, 20}, 0.0f);
    slope->transform.SetRotation(tilt);
    // The same value is given for dynamic and static friction, so the outcome does not depend on
    // which of them applies.
    slope->GetComponent<BoxCollider>()->material = std::make_shared<PhysicMaterial>(PhysicMaterial{c.floor, c.floor, 0});
    // Half the slab and half the cube make 1.0 along the slope's normal, so the cube starts just
    // touching it.
    GameObject* cube = Box("cube", tilt * glm::vec3(0, 1.0f, 0));
    cube->transform.SetRotation(tilt);
    cube->GetComponent<BoxCollider>()->material = std::make_shared<PhysicMaterial>(PhysicMaterial{c.cube, c.cube, 0});
    Steps(5);
    glm::vec3 start = cube->transform.position();
    EXPECT_NEAR(world.ContactFriction(*cube->GetComponent<Collider>(), *slope->GetComponent<Collider>()),
                (c.cube + c.floor) / 2, 1e-5f);
    Steps(50);
    // One second of sliding at 0.2 covers about 0.9 units, so 0.3 and 0.02 separate sliding from
    // holding clearly.
    float moved = glm::length(cube->transform.position() - start);
    if (c.slides)
      EXPECT_GT(moved, 0.3f) << c.cube << " on " << c.floor;
    else
      EXPECT_LT(moved, 0.02f) << c.cube << " on " << c.floor;
  }
}

// A pushed cube slides as far as the dynamic friction (the average of the two materials') lets
// it: d = v^2 / (2 mu g).
TEST_F(PhysicsTest, SlidingUsesTheAverageDynamicFriction) {
  struct Case {
    PhysicMaterial cube, floor;
    // Worked out by hand: the second case averages 0.2 and 0.4 to 0.3, like the first, where both
    // materials have 0.3.
    float dynamic;  // the combined coefficient the slide must show
  };
  const Case cases[] = {
      {{0.3f, 0.6f, 0}, {0.3f, 0.6f, 0}, 0.3f},
      {{0.2f, 0.6f, 0}, {0.4f, 0.6f, 0}, 0.3f},
      {{0.6f, 0.6f, 0}, {0.6f, 0.6f, 0}, 0.6f},
  };
  const float g = 15.81f, v0 = 5.0f;
  for (const Case& c : cases) {
    scene.DestroyAllNow();
    world.SetGravity({0, -g, 0});
    GameObject* floor = Floor();
    floor->GetComponent<BoxCollider>()->material = std::make_shared<PhysicMaterial>(c.floor);
    // Starting at z = -5 leaves room for the longest slide, about 2.6 units, before the floor ends
    // at z = 10.
    GameObject* cube = Box("cube", {0, 0.5f, -5});
    cube->GetComponent<BoxCollider>()->material = std::make_shared<PhysicMaterial>(c.cube);
    Steps(10);
    const glm::vec3 start = cube->transform.position();
    Body(cube)->SetVelocity({0, 0, v0});
    // At 0.3 the cube stops after 5 / (0.3 x 15.81) = 1.05 s, so 3 s is ample.
    Steps(150);
    ASSERT_LT(glm::length(Body(cube)->velocity()), 0.01f) << "it has stopped";
    const float moved = cube->transform.position().z - start.z;
    // 25 / (2 x 0.3 x 15.81) = 2.64 units, and half of that at 0.6.
    const float expected = v0 * v0 / (2.0f * c.dynamic * g);
    // Bullet's box contacts brake a little harder than the formula (3% at 0.3, 10% at 0.6);
    // with the static value instead the slide would be half as long.
    EXPECT_NEAR(moved, expected, expected * 0.12f) << "dynamic " << c.dynamic;
    EXPECT_NEAR(cube->transform.position().x, start.x, 0.03f) << "straight on";
  }
}

// On a slope steeper than the dynamic friction but not the static one (tan = 0.4 between 0.3
// and 0.6) a resting cube stays put, and a sliding one keeps sliding.
TEST_F(PhysicsTest, RestingHoldsOnStaticFrictionSlidingKeepsGoingOnDynamic) {
  for (const float push : {0.0f, 1.0f}) {
    scene.DestroyAllNow();
    world.SetGravity({0, -9.81f, 0});
    const glm::quat tilt = glm::angleAxis(std::atan(0.4f), glm::vec3(0, 0, 1));
    // Both boxes share this material, so the average equals its own values: dynamic 0.3, static
    // 0.6.
    const auto material = std::make_shared<PhysicMaterial>(PhysicMaterial{0.3f, 0.6f, 0});
    GameObject* slope = Box("slope", {0, 0, 0}, {40, 1, 20}, 0.0f);
    slope->transform.SetRotation(tilt);
    slope->GetComponent<BoxCollider>()->material = material;
    GameObject* cube = Box("cube", tilt * glm::vec3(0, 1.0f, 0));
    cube->transform.SetRotation(tilt);
    cube->GetComponent<BoxCollider>()->material = material;
    Steps(10);
    const glm::vec3 start = cube->transform.position();
    // A positive turn about z lifts the +x end, so downhill is the turned -x direction.
    const glm::vec3 downhill = tilt * glm::vec3(-1, 0, 0);
    if (push > 0.0f) Body(cube)->SetVelocity(downhill * push);
    Steps(100);
    // Projecting on the downhill direction gives a signed distance, so creeping uphill would show
    // as well.
    const float moved = glm::dot(cube->transform.position() - start, downhill);
    if (push == 0.0f) {
      EXPECT_LT(std::abs(moved), 0.02f) << "held by the static friction";
    } else {
      // a = g (sin - 0.3 cos) = 0.91 downhill: after 2 s about 2 + 1.8 units.
      const float a = 9.81f * (std::sin(std::atan(0.4f)) - 0.3f * std::cos(std::atan(0.4f)));
      EXPECT_NEAR(moved, push * 2.0f + 0.5f * a * 4.0f, 0.25f) << "slides on the dynamic friction";
    }
  }
}

// ---------------- kinematic, launch, teleport, resize ----------------

TEST_F(PhysicsTest, ChildBodyFollowsItsParentThenFliesWhenLaunched) {
  world.SetGravity({0, -15.81f, 0});
  GameObject* launcher = scene.CreateObject("launcher");
  launcher->transform.SetPosition({0, 2, 0});
  GameObject* cube = Box("cube", {0, 0, 0});
  // With false the local position is kept, not the world one, and the next line then places the
  // cube relative to the launcher.
  cube->transform.SetParent(&launcher->transform, false);
  cube->transform.SetLocalPosition({0, 0, 1});
  Steps(10);
  EXPECT_EQ(cube->transform.localPosition(), glm::vec3(0, 0, 1)) << "gravity must not pull it";
  EXPECT_FALSE(Body(cube)->IsSleeping());
  launcher->transform.SetPosition({3, 2, 0});
  Steps(1);
  // One step after the parent's move the cube is at (3, 2, 0) + (0, 0, 1), exactly where the
  // transforms put it.
  EXPECT_EQ(cube->transform.position(), glm::vec3(3, 2, 1));

  // Detach and throw in the same frame: it starts where the launcher held it.
  cube->transform.SetParent(nullptr);
  Body(cube)->AddForce({0, 0, 800});
  Steps(1);
  EXPECT_NEAR(Body(cube)->velocity().z, 32.0f, 1e-3f);
  // The launcher had just jumped 3 units within one step; that motion must not be handed to the
  // cube as sideways speed.
  EXPECT_NEAR(cube->transform.position().x, 3.0f, 1e-4f);
  // The new velocity already moves the cube in the same step: 1 + 32 x 0.02 = 1.64.
  EXPECT_NEAR(cube->transform.position().z, 1.0f + 32.0f * kDt, 1e-3f);
}

TEST_F(PhysicsTest, KinematicBodyPushesRestingOnes) {
  world.SetGravity({0, -15.81f, 0});
  Floor();
  GameObject* arm = scene.CreateObject("arm");
  arm->transform.SetPosition({-3, 0.5f, 0});
  GameObject* pusher = Box("pusher", {0, 0, 0});
  pusher->transform.SetParent(&arm->transform, false);
  GameObject* cube = Box("cube", {0, 0.5f, 0});
  for (int i = 0; i < 60; ++i) {
    // 60 moves of 0.05 take the arm from x = -3 to 0, at 2.5 units/s. The pusher meets the cube
    // when their centres are 1 apart.
    arm->transform.SetPosition(arm->transform.position() + glm::vec3(0.05f, 0, 0));
    world.Step(kDt);
  }
  // The pusher ends at x = 0; the cube was shoved ahead of it.
  EXPECT_GT(cube->transform.position().x, 0.9f);
  EXPECT_NEAR(pusher->transform.position().x, 0.0f, 1e-4f) << "the pusher goes where its arm takes it";
  // Exactly zero: the contact with the cube must not push back on a body that follows its parent.
  EXPECT_EQ(pusher->transform.localPosition(), glm::vec3(0.0f));
}

TEST_F(PhysicsTest, VelocitySetRightAfterDetachSurvivesTheSwitch) {
  world.SetGravity({0, 0, 0});
  GameObject* holder = scene.CreateObject("holder");
  GameObject* cube = Box("cube", {0, 0, 0});
  cube->transform.SetParent(&holder->transform, false);
  Steps(2);
  cube->transform.SetParent(nullptr);
  // Set before the world has stepped since the detach. Turning the body from a following one into
  // a free one happens later and must not reset this value.
  Body(cube)->SetVelocity({0, 0, 12});
  Steps(1);
  EXPECT_NEAR(Body(cube)->velocity().z, 12.0f, 1e-4f);
}

TEST_F(PhysicsTest, ScriptMoveTeleportsAndKeepsVelocity) {
  world.SetGravity({0, 0, 0});
  GameObject* cube = Box("cube", {0, 5, 0});
  Body(cube)->SetVelocity({1, 0, 0});
  Steps(1);
  cube->transform.SetPosition({10, 5, 0});
  Steps(1);
  // The cube goes on from its new place, 10 + 1 x 0.02, and the jump of 10 units is not taken for
  // speed.
  EXPECT_NEAR(cube->transform.position().x, 10.0f + 1.0f * kDt, 1e-4f);
  EXPECT_NEAR(Body(cube)->velocity().x, 1.0f, 1e-5f);
}

TEST_F(PhysicsTest, SleepingBodyMovedByAScriptWakesWhereItWasPut) {
  world.SetGravity({0, -15.81f, 0});
  Floor();
  GameObject* cube = Box("cube", {0, 0.5f, 0});
  Steps(200);
  ASSERT_TRUE(Body(cube)->IsSleeping());
  // A body still asleep would hang at y = 3. The fall of 2.5 units takes about 0.56 s of the 2 s
  // that follow.
  cube->transform.SetPosition({0, 3, 0});
  Steps(100);
  EXPECT_NEAR(cube->transform.position().y, 0.5f, 0.05f) << "it fell back down";
}

TEST_F(PhysicsTest, GrowingScaleResizesTheBox) {
  world.SetGravity({0, -15.81f, 0});
  Floor();
  GameObject* cube = Box("cube", {0, 0.5f, 0});
  Steps(10);
  // Doubled about its centre, the cube now reaches half a unit into the floor and has to be pushed
  // out until its centre is at 1.
  cube->transform.SetLocalScale(glm::vec3(2.0f));
  Steps(100);
  EXPECT_NEAR(cube->transform.position().y, 1.0f, 0.05f);
}

TEST_F(PhysicsTest, FieldsSetAfterAddComponentAreUsed) {
  world.SetGravity({0, -15.81f, 0});
  GameObject* floor = scene.CreateObject("floor");
  auto* col = floor->AddComponent<BoxCollider>();  // enabled with the default size...
  col->size = {20, 2, 20};                         // ...and sized right after
  // Centre -1 with a height of 2 puts the top at y = 0, so the cube rests at 0.5 only if both late
  // fields are used.
  col->center = {0, -1, 0};
  GameObject* cube = Box("cube", {0, 3, 0});
  auto* rb = Body(cube);
  rb->mass = 2.0f;
  Steps(100);
  EXPECT_NEAR(cube->transform.position().y, 0.5f, 0.05f);
  rb->AddForce({0, 0, 100});
  Steps(1);
  // 100 x 0.02 / 2 = 1 unit/s. The mass of 0.5 used by default in Box would give 4, far outside
  // the tolerance.
  EXPECT_NEAR(rb->velocity().z, 100 * kDt / 2.0f, 0.25f) << "mass 2 (friction slows it a little)";
}

TEST_F(PhysicsTest, ColliderSwitchedBetweenTriggerAndSolid) {
  world.SetGravity({0, -15.81f, 0});
  GameObject* shelf = Box("shelf", {0, 0, 0}, {4, 1, 4}, 0.0f);
  auto* col = shelf->GetComponent<BoxCollider>();
  col->isTrigger = true;
  GameObject* cube = Box("cube", {0, 3, 0});
  Steps(2);
  // After two steps the cube has hardly left y = 3, so it meets the shelf, whose top is at 0.5,
  // when that is already solid.
  col->isTrigger = false;  // solid before the cube gets there
  Steps(300);
  EXPECT_NEAR(cube->transform.position().y, 1.0f, 0.05f);
  ASSERT_TRUE(Body(cube)->IsSleeping());
  // The switch has to wake what rests on the shelf; a cube left asleep would stay in mid-air at y
  // = 1.
  col->isTrigger = true;  // and the sleeping cube falls through again
  Steps(30);
  EXPECT_LT(cube->transform.position().y, 0.0f);
}

TEST_F(PhysicsTest, SleepingCubesFallWhenWhatHoldsThemGoes) {
  world.SetGravity({0, -15.81f, 0});
  Floor();
  GameObject* lower = Box("lower", {0, 0.5f, 0});
  GameObject* upper = Box("upper", {0, 1.5f, 0});
  GameObject* shelf = Box("shelf", {5, 2.5f, 0}, {2, 1, 2}, 0.0f);
  GameObject* onShelf = Box("onShelf", {5, 3.5f, 0});
  Steps(300);
  ASSERT_TRUE(Body(upper)->IsSleeping());
  ASSERT_TRUE(Body(onShelf)->IsSleeping());
  scene.Destroy(lower);  // a merge takes the cube underneath away
  // The cube on the shelf must wake although its support has merely moved and was not destroyed.
  shelf->transform.SetPosition({5, -10, 0});  // a static moved away by a script
  // A whole frame, because the lower cube is really gone only after the flush.
  Frame();
  Steps(60);
  EXPECT_NEAR(upper->transform.position().y, 0.5f, 0.05f);
  EXPECT_NEAR(onShelf->transform.position().y, 0.5f, 0.05f) << "down on the floor";
}

TEST_F(PhysicsTest, RigidbodyAddedAfterTheColliderMakesItDynamic) {
  world.SetGravity({0, -15.81f, 0});
  Floor();
  GameObject* cube = Box("cube", {0, 3, 0}, glm::vec3(1.0f), 0.0f);
  Steps(5);
  // Exact, because a collider without a Rigidbody is static and gravity must not touch it.
  EXPECT_EQ(cube->transform.position().y, 3.0f);
  // The static body made in the earlier steps has to be replaced by a dynamic one, or the cube
  // would stay at y = 3.
  cube->AddComponent<Rigidbody>()->mass = 0.5f;
  Steps(100);
  EXPECT_NEAR(cube->transform.position().y, 0.5f, 0.05f);
}

// ---------------- stepping and lifetime ----------------

TEST_F(PhysicsTest, AdvanceRunsFixedStepsForScaledTime) {
  struct Case {
    std::vector<float> frames;
    int steps;
  };
  const Case cases[] = {
      {{0.0f, 0.0f, 0.0f}, 0},                      // time scale 0
      {{1.0f / 60, 1.0f / 60, 1.0f / 60}, 2},       // 0.05 s
      {{0.02f, 0.02f, 0.02f, 0.02f}, 4},
      {{1.0f}, 8},                                  // capped, the rest dropped
      {{1.0f, 0.01f}, 8},
  };
  for (const Case& c : cases) {
    // A new world for each case, so neither the step count nor leftover time carries over from the
    // one before.
    eng::PhysicsWorld w;
    for (float f : c.frames) w.Advance(f);
    // Three frames of 1/60 s add up to 0.05 s: two steps, with 0.01 s left over. A frame of 1 s
    // would need 50 steps but is cut to 8, and since its rest is dropped, another 0.01 s adds
    // none.
    EXPECT_EQ(w.stats().steps, c.steps) << c.frames.size() << " frames";
  }
}

TEST_F(PhysicsTest, NothingMovesAtTimeScaleZero) {
  GameObject* cube = Box("cube", {0, 5, 0});
  for (int i = 0; i < 10; ++i) world.Advance(0.0f);
  EXPECT_EQ(cube->transform.position(), glm::vec3(0, 5, 0));
}

TEST(PhysicsLifetime, WorldDestroyedBeforeTheSceneLeavesNoDanglingBodies) {
  eng::Scene scene;
  eng::SetCurrentScene(&scene);
  {
    // The inner scope ends the world's life while the scene still holds objects that had bodies in
    // it.
    eng::PhysicsWorld world;
    eng::SetGamePhysics(&world);
    GameObject* a = scene.CreateObject("a");
    a->AddComponent<BoxCollider>();
    a->AddComponent<Rigidbody>();
    GameObject* b = scene.CreateObject("b");
    b->AddComponent<BoxCollider>()->isTrigger = true;
    world.Step(kDt);
    // Only the solid collider counts here; the trigger on the other object does not.
    ASSERT_EQ(world.stats().bodies, 1);
  }
  eng::SetGamePhysics(nullptr);
  // Switching off and then destroying run the components' clean-up with no world left, so they
  // must not reach for the old bodies.
  scene.Find("a")->SetActive(false);
  scene.DestroyAllNow();
  eng::SetCurrentScene(nullptr);
}

// ---------------- determinism ----------------

std::vector<float> RunPile(uint32_t seed) {
  // Scene and world are local, so two runs share no state and differ by the seed alone.
  eng::Scene scene;
  eng::SetCurrentScene(&scene);
  eng::PhysicsWorld world;
  eng::SetGamePhysics(&world);
  world.SetGravity({0, -15.81f, 0});
  auto add = [&](glm::vec3 pos, glm::vec3 size, float mass) {
    GameObject* go = scene.CreateObject("b");
    go->transform.SetPosition(pos);
    go->AddComponent<BoxCollider>()->size = size;
    if (mass > 0) go->AddComponent<Rigidbody>()->mass = mass;
    return go;
  };
  // A floor and two walls whose inner faces are at x = -3 and 3 hold the falling cubes together in
  // a pile.
  add({0, -0.5f, 0}, {6, 1, 30}, 0);
  add({-3.5f, 1.5f, 0}, {1, 3, 30}, 0);
  add({3.5f, 1.5f, 0}, {1, 3, 30}, 0);
  std::vector<GameObject*> cubes;
  uint32_t s = seed;
  auto rnd = [&s] {
    // Unsigned overflow wraps by definition, so the sequence is the same in each run with the same
    // seed.
    s = s * 1664525u + 1013904223u;
    // The upper 24 bits fit a float exactly, so the result is at least 0 and stays below 1.
    return float(s >> 8) / float(1 << 24);
  };
  for (int i = 0; i < 30; ++i) {
    GameObject* go = add({rnd() * 4 - 2, 1 + i * 1.1f, rnd() * 6 - 3}, glm::vec3(1.0f), 0.5f);
    go->transform.SetRotation(glm::angleAxis(rnd() * 6.28f, glm::normalize(glm::vec3(rnd(), 1, rnd()))));
    cubes.push_back(go);
  }
  for (int i = 0; i < 300; ++i) {
    // A push in the middle of the run puts applied forces under the comparison too, not just
    // falling and contacts.
    if (i == 50) cubes[3]->GetComponent<Rigidbody>()->AddForce({0, 0, 800});
    world.Step(kDt);
  }
  std::vector<float> out;
  for (GameObject* go : cubes) {
    glm::vec3 p = go->transform.position();
    glm::quat q = go->transform.rotation();
    // Seven floats per cube, 210 in all, appended in creation order so that two runs line up.
    out.insert(out.end(), {p.x, p.y, p.z, q.w, q.x, q.y, q.z});
  }
  // The objects must go before the local world and scene do, and the global pointers are cleared
  // before they would dangle.
  scene.DestroyAllNow();
  eng::SetGamePhysics(nullptr);
  eng::SetCurrentScene(nullptr);
  return out;
}

TEST(PhysicsDeterminism, SameSeedSameInputsGiveBitIdenticalPoses) {
  std::vector<float> a = RunPile(7);
  std::vector<float> b = RunPile(7);
  ASSERT_EQ(a.size(), b.size());
  // Comparing bytes is stricter than comparing floats: a difference in the last bit fails, and so
  // does 0 against -0.
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
  std::vector<float> c = RunPile(8);
  EXPECT_NE(std::memcmp(a.data(), c.data(), a.size() * sizeof(float)), 0) << "the seed matters";
}

// ---------------- oriented box test ----------------

TEST(ObbOverlap, SeparatingAxisCases) {
  using eng::physics_detail::MakeObb;
  using eng::physics_detail::ObbOverlap;
  // The constructor takes w first, so this is the identity rotation.
  const glm::quat id(1, 0, 0, 0);
  const glm::quat yaw45 = glm::angleAxis(glm::radians(45.0f), glm::vec3(0, 1, 0));
  // The axis is normalized because angleAxis expects one of unit length.
  const glm::quat tilted = glm::angleAxis(glm::radians(45.0f), glm::normalize(glm::vec3(1, 0, 1)));
  struct Case {
    const char* what;
    glm::vec3 ca;
    glm::quat ra;
    glm::vec3 cb;
    glm::quat rb;
    bool overlap;
  };
  const Case cases[] = {
      {"same place", {0, 0, 0}, id, {0, 0, 0}, id, true},
      {"apart on x", {0, 0, 0}, id, {1.01f, 0, 0}, id, false},
      {"sharing a slab", {0, 0, 0}, id, {0.99f, 0, 0}, id, true},
      {"turned, corner gap", {0, 0, 0}, yaw45, {1.2f, 0, 1.2f}, id, false},  // bounding boxes overlap
      {"turned, corner in", {0, 0, 0}, yaw45, {0.8f, 0, 0.0f}, id, true},
      {"both turned, stacked close", {0, 0, 0}, tilted, {0, 1.3f, 0}, tilted, true},
      {"both turned, stacked apart", {0, 0, 0}, tilted, {0, 1.5f, 0}, tilted, false},
      {"far apart", {0, 0, 0}, tilted, {5, 5, 5}, yaw45, false},
  };
  for (const Case& c : cases) {
    // The sizes are half extents, so these are unit cubes. For the corner gap, the near corner of
    // b is at (0.7, 0.7), 0.99 along the diagonal, where the turned a ends at 0.5. For the stacked
    // pair, 1.3 x 0.707 = 0.92 is under the 1.0 needed to part them and 1.5 x 0.707 = 1.06 is over
    // it.
    auto a = MakeObb(c.ca, c.ra, glm::vec3(0.5f));
    auto b = MakeObb(c.cb, c.rb, glm::vec3(0.5f));
    EXPECT_EQ(ObbOverlap(a, b), c.overlap) << c.what;
    // The answer must not depend on which box's axes are tried first.
    EXPECT_EQ(ObbOverlap(b, a), c.overlap) << c.what << " (swapped)";
  }
}

TEST(ObbOverlap, CrossedEdgesNeedTheCrossAxes) {
  using eng::physics_detail::MakeObb;
  using eng::physics_detail::ObbOverlap;
  // Two long thin bars, one along x above the other along z: every face axis overlaps, only the
  // cross product of their long edges separates them.
  const glm::quat along = glm::angleAxis(glm::radians(45.0f), glm::vec3(1, 0, 0));
  // The right-hand factor acts first: the bar is rolled 45 degrees about its length and then
  // turned to lie along z.
  const glm::quat across = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0)) * along;
  auto a = MakeObb({0, 0, 0}, along, {5, 0.1f, 0.1f});
  // Rolled onto an edge, each bar reaches 0.1 x 1.414 = 0.141 up or down, so together they need
  // 0.283. At 0.3 there is a gap, at 0.2 there is not.
  auto far = MakeObb({0, 0.3f, 0}, across, {5, 0.1f, 0.1f});
  auto near = MakeObb({0, 0.2f, 0}, across, {5, 0.1f, 0.1f});
  EXPECT_FALSE(ObbOverlap(a, far));
  EXPECT_TRUE(ObbOverlap(a, near));
}

}  // namespace
