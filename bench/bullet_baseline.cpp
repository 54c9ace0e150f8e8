// The benchmark lane and its plain-Bullet twin (see bullet_baseline.h).
#include "bullet_baseline.h"

#include <btBulletDynamicsCommon.h>

namespace eng::physics_bench {

// MakeLane works out the boxes and cube centers as plain numbers, so the engine's lane and the
// Bullet one are built from identical geometry. PlainLane turns them into rigid bodies inside
// Impl, and keeps the cubes in a separate list so that waking and counting leave out the floor and
// walls.
LaneLayout MakeLane(int cubes, float spacing) {
  constexpr int kAcross = 5;
  constexpr int kLayers = 2;
  // Rounds up, so a part-filled row still gets floor: 25 cubes give (25 + 9) / 10 = 3 rows. At
  // spacing 1 the length is then 5 and the floor runs from z = -1 to 4.
  const int rows = (cubes + kAcross * kLayers - 1) / (kAcross * kLayers);
  const float length = float(rows) * spacing + 2.0f;
  // At spacing 1 the width is 5.2: the walls' inner faces are at 2.6 and the outer cubes end at
  // 2.5, which leaves 0.1 on each side.
  const float width = float(kAcross) * spacing + 0.2f;
  LaneLayout lane;
  lane.statics.push_back({{0, -0.5f, length / 2 - 1}, {width + 2, 1, length}});
  lane.statics.push_back({{-(width / 2 + 0.5f), 1.5f, length / 2 - 1}, {1, 3, length}});
  lane.statics.push_back({{width / 2 + 0.5f, 1.5f, length / 2 - 1}, {1, 3, length}});
  for (int i = 0; i < cubes; ++i) {
    const int across = i % kAcross;
    const int layer = (i / kAcross) % kLayers;
    const int row = i / (kAcross * kLayers);
    // Cube 17 has across 2, layer 1 and row 1, so at spacing 1 it sits at (0, 1.5, 1). Spacing
    // does not affect height, so the layers touch even in a gapped heap.
    lane.cubes.push_back({spacing * (float(across) - (kAcross - 1) / 2.0f), 0.5f + float(layer), spacing * float(row)});
  }
  return lane;
}

struct PlainLane::Impl {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  // The world keeps pointers to the four members above, so it must be declared after them.
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  std::vector<std::unique_ptr<btBoxShape>> shapes;
  std::vector<std::unique_ptr<btRigidBody>> bodies;
  std::vector<btRigidBody*> cubes;

  // Bodies are destroyed before the world, so they have to leave it first.
  ~Impl() {
    for (auto& b : bodies) world.removeRigidBody(b.get());
  }
  btRigidBody* Add(const glm::vec3& center, const glm::vec3& size, float mass) {
    // Bullet takes half extents, hence the 0.5.
    shapes.push_back(std::make_unique<btBoxShape>(btVector3(size.x, size.y, size.z) * 0.5f));
    btVector3 inertia(0, 0, 0);
    // A mass of 0 makes a body static in Bullet, and its inertia stays zero.
    if (mass > 0) shapes.back()->calculateLocalInertia(mass, inertia);
    btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shapes.back().get(), inertia);
    info.m_startWorldTransform.setOrigin(btVector3(center.x, center.y, center.z));
    info.m_friction = kFriction;
    bodies.push_back(std::make_unique<btRigidBody>(info));
    world.addRigidBody(bodies.back().get());
    return bodies.back().get();
  }
};

PlainLane::PlainLane(const LaneLayout& layout) : impl_(std::make_unique<Impl>()) {
  impl_->world.setGravity(btVector3(0, kLaneGravity, 0));
  impl_->world.getSolverInfo().m_numIterations = 10;
  impl_->world.setForceUpdateAllAabbs(false);  // as the physics module runs it
  for (const LaneBox& s : layout.statics) impl_->Add(s.center, s.size, 0);
  for (const glm::vec3& c : layout.cubes) impl_->cubes.push_back(impl_->Add(c, glm::vec3(1.0f), kCubeMass));
}

PlainLane::~PlainLane() = default;

// With 0 substeps Bullet advances by exactly dt in a single step, with no leftover time carried
// over.
void PlainLane::Step(float dt) { impl_->world.stepSimulation(dt, 0, dt); }

void PlainLane::WakeAll() {
  for (btRigidBody* b : impl_->cubes) b->activate(true);
}

int PlainLane::AwakeCount() const {
  int n = 0;
  for (btRigidBody* b : impl_->cubes) n += b->isActive() ? 1 : 0;
  return n;
}

}  // namespace eng::physics_bench
