// Benchmarks of the physics layer: one game frame (scene updates, one physics step with contact
// dispatch, end-of-frame removals) with a heap of cubes in a walled lane, awake and asleep, next
// to plain Bullet stepping the same lane with the same settings. The plain names use a packed heap
// (every cube touches its neighbours: the most contacts to track); the Gapped ones leave 5 cm
// between neighbours.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bullet_baseline.h"
#include "engine/physics/physics.h"
#include "engine/scene/scene.h"

namespace {

using eng::physics_bench::LaneLayout;
using eng::physics_bench::MakeLane;

// Each benchmark builds a fresh lane from MakeLane, lets it settle untimed, then times one frame
// or step per iteration. LaneScene runs it through the engine's scene and physics world, PlainLane
// through Bullet alone, and the difference between matching pairs is the cost of the engine's
// layer. The awake variants wake the heap in each iteration; the asleep ones refuse to report
// unless it has come to rest. The BM_ functions only choose the spacing.
constexpr float kDt = 0.02f;
constexpr float kPacked = 1.0f;
constexpr float kGapped = 1.05f;

// Stands in for the cube script: an update and a contact handler.
struct BenchCube : eng::Component {
  int hits = 0;
  int frames = 0;
  void Update() override { ++frames; }
  void OnCollisionEnter(const eng::Collision&) override { ++hits; }
};

struct LaneScene {
  eng::Scene scene;
  eng::PhysicsWorld world;
  std::vector<eng::Rigidbody*> bodies;

  // The scene and the world are made current first, because the components added below are not
  // handed either one.
  LaneScene(int cubes, float spacing) {
    eng::SetCurrentScene(&scene);
    eng::SetGamePhysics(&world);
    world.SetGravity({0, eng::physics_bench::kLaneGravity, 0});
    auto material = std::make_shared<eng::PhysicMaterial>();
    // Both kinds of friction get the one value that the plain lane gives its bodies, so the two
    // heaps behave alike.
    material->staticFriction = material->dynamicFriction = eng::physics_bench::kFriction;
    const LaneLayout lane = MakeLane(cubes, spacing);
    for (const auto& s : lane.statics) {
      eng::GameObject* go = scene.CreateObject("lane");
      go->layer = 8;
      go->transform.SetPosition(s.center);
      auto* col = go->AddComponent<eng::BoxCollider>();
      col->size = s.size;
      col->material = material;
    }
    for (const glm::vec3& c : lane.cubes) {
      eng::GameObject* go = scene.CreateObject("cube");
      go->transform.SetPosition(c);
      go->AddComponent<eng::BoxCollider>()->material = material;
      auto* rb = go->AddComponent<eng::Rigidbody>();
      rb->mass = eng::physics_bench::kCubeMass;
      go->AddComponent<BenchCube>();
      bodies.push_back(rb);
    }
  }
  // Members are destroyed in reverse order, the world before the scene, so the objects must be
  // removed here while both still exist.
  ~LaneScene() {
    scene.DestroyAllNow();
    eng::SetGamePhysics(nullptr);
    eng::SetCurrentScene(nullptr);
  }
  // Removal comes last, so an object destroyed by an update or a contact handler is still there
  // for the rest of the frame.
  void Frame() {
    scene.RunStartsAndUpdates();
    world.Step(kDt);
    scene.FlushDestroyed();
  }
  // Gives the heap up to 2000 frames, 40 seconds of simulated time, and returns false if something
  // is still awake then. The count is first trusted after the twelfth frame (i = 11), so a zero at
  // the very start does not pass for a settled heap.
  bool SettleAsleep() {
    for (int i = 0; i < 2000; ++i) {
      Frame();
      if (i > 10 && world.stats().awakeBodies == 0) return true;
    }
    return false;
  }
};

void RunLaneFrame(benchmark::State& state, float spacing) {
  LaneScene lane(int(state.range(0)), spacing);
  for (int i = 0; i < 100; ++i) lane.Frame();
  for (auto _ : state) {
    // Waking is inside the timed loop, as it is in RunPlain, so both sides carry that cost.
    // Without it the heap could doze off and the loop would time sleeping bodies.
    for (eng::Rigidbody* rb : lane.bodies) rb->WakeUp();
    lane.Frame();
  }
  state.counters["awake"] = lane.world.stats().awakeBodies;
}

void RunLaneFrameAsleep(benchmark::State& state, float spacing) {
  LaneScene lane(int(state.range(0)), spacing);
  if (!lane.SettleAsleep()) {
    state.SkipWithError("the heap never fell asleep");
    return;
  }
  for (auto _ : state) lane.Frame();
  // Read after the loop, this shows whether the heap really stayed asleep while it was timed.
  state.counters["awake"] = lane.world.stats().awakeBodies;
}

// The same lane in plain Bullet: what our layer is measured against.
void RunPlain(benchmark::State& state, float spacing) {
  eng::physics_bench::PlainLane lane(MakeLane(int(state.range(0)), spacing));
  for (int i = 0; i < 100; ++i) lane.Step(kDt);
  for (auto _ : state) {
    lane.WakeAll();
    lane.Step(kDt);
  }
  state.counters["awake"] = lane.AwakeCount();
}

void RunPlainAsleep(benchmark::State& state, float spacing) {
  eng::physics_bench::PlainLane lane(MakeLane(int(state.range(0)), spacing));
  // The first 10 steps run regardless; from then on stepping stops as soon as no cube is awake, or
  // after 2000 steps.
  for (int i = 0; i < 2000 && (i < 10 || lane.AwakeCount() > 0); ++i) lane.Step(kDt);
  if (lane.AwakeCount() > 0) {
    state.SkipWithError("the heap never fell asleep");
    return;
  }
  for (auto _ : state) lane.Step(kDt);
  state.counters["awake"] = lane.AwakeCount();
}

void BM_LaneFrame(benchmark::State& s) { RunLaneFrame(s, kPacked); }
void BM_LaneFrameAsleep(benchmark::State& s) { RunLaneFrameAsleep(s, kPacked); }
void BM_PlainBulletLane(benchmark::State& s) { RunPlain(s, kPacked); }
void BM_PlainBulletLaneAsleep(benchmark::State& s) { RunPlainAsleep(s, kPacked); }
void BM_LaneFrameGapped(benchmark::State& s) { RunLaneFrame(s, kGapped); }
void BM_LaneFrameGappedAsleep(benchmark::State& s) { RunLaneFrameAsleep(s, kGapped); }
void BM_PlainBulletLaneGapped(benchmark::State& s) { RunPlain(s, kGapped); }
void BM_PlainBulletLaneGappedAsleep(benchmark::State& s) { RunPlainAsleep(s, kGapped); }

// At ten cubes to a row, 25 cubes make two full rows and a half one, and 400 make 40 rows.
BENCHMARK(BM_LaneFrame)->Arg(25)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaneFrameAsleep)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainBulletLane)->Arg(25)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainBulletLaneAsleep)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaneFrameGapped)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaneFrameGappedAsleep)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainBulletLaneGapped)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainBulletLaneGappedAsleep)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);

}  // namespace
