#pragma once
// Internals of the physics module shared by its sources: the Bullet-side record of every body and
// trigger volume, the set of touching pairs, and the world's state. Only files in
// src/engine/physics include this (it pulls in Bullet).
#include <btBulletDynamicsCommon.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/physics/obb.h"
#include "engine/physics/physics.h"

namespace eng {
namespace physics_detail {

inline btVector3 ToBt(const glm::vec3& v) { return btVector3(v.x, v.y, v.z); }
inline glm::vec3 ToGlm(const btVector3& v) { return glm::vec3(v.x(), v.y(), v.z()); }
inline btQuaternion ToBt(const glm::quat& q) { return btQuaternion(q.x, q.y, q.z, q.w); }
inline glm::quat ToGlm(const btQuaternion& q) { return glm::quat(q.w(), q.x(), q.y(), q.z()); }

// One simulated object: the solid colliders of a GameObject joined into one Bullet body. Static
// (no Rigidbody), kinematic (a Rigidbody that is marked kinematic or whose object has a parent)
// or dynamic.
struct BodyRec {
  GameObject* go = nullptr;
  Rigidbody* rb = nullptr;             // nullptr: a static collider
  std::vector<Collider*> colliders;    // the solid colliders, in component order
  std::unique_ptr<btRigidBody> body;
  std::unique_ptr<btCollisionShape> shape;            // one box, or a compound of boxes
  std::vector<std::unique_ptr<btBoxShape>> parts;     // the compound's boxes
  // Where the body's origin sits in the object's frame. A single box is simulated around its own
  // center (so it spins about its middle, like the conventional engines do); a compound sits on
  // the object's origin.
  btVector3 offset{0, 0, 0};
  uint32_t serial = 0;         // stable id: contact pairs and orderings use it
  uint32_t writtenVersion = 0; // Transform::poseVersion right after physics last wrote or read it
  btVector3 preStepVelocity{0, 0, 0};
  bool kinematic = false;
  bool wasActive = false;
  bool alive = true;           // false once removed (a record may outlive that until the dispatch ends)
  bool inWorld = false;
  // Its object's removal was asked by a handler of the dispatch under way: the contacts found in
  // this step are still reported for it (the object lives until the end of the frame).
  bool removedInDispatch = false;
  // The material's two frictions (Bullet's own per-body friction holds the static one).
  float staticFriction = 0.6f;
  float dynamicFriction = 0.6f;
};

// Bullet has one friction coefficient per contact. Just before each island is solved, this
// solver gives every contact point the average of the two bodies' static frictions while they
// stick there and the average of their dynamic ones while they slide, judged by the sliding
// speed at the point (the velocities the previous step ended with).
class FrictionSolver : public btSequentialImpulseConstraintSolver {
 public:
  // Below this tangential speed at a contact point the bodies count as sticking.
  static constexpr btScalar kStickSpeed = btScalar(0.05);
  btScalar solveGroup(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds,
                      int numManifolds, btTypedConstraint** constraints, int numConstraints,
                      const btContactSolverInfo& info, btIDebugDraw* debugDrawer,
                      btDispatcher* dispatcher) override;
};

// A trigger volume and the colliders inside it at the last step (sorted by collider serial).
struct TriggerRec {
  Collider* col = nullptr;
  GameObject* go = nullptr;
  bool alive = true;
  struct Inside {
    uint32_t serial;
    Collider* col;
  };
  std::vector<Inside> inside;
};

// The pairs of bodies that touched at the last contact scan, as a flat open-addressing table (no
// allocation per step once it has grown to the heap's size).
class PairSet {
 public:
  // Marks the pair as touching in scan `stamp`; true when it did not touch at the previous scan.
  bool Touch(uint64_t key, uint32_t stamp);
  // Forgets the pairs that were not touched in scan `stamp`.
  void EndScan(uint32_t stamp);
  void Clear();
  size_t size() const { return count_; }

 private:
  struct Slot {
    uint64_t key = 0;  // 0: empty (serials start at 1)
    uint32_t stamp = 0;
  };
  static size_t Hash(uint64_t k) {
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    return size_t(k);
  }
  static void Insert(std::vector<Slot>& slots, uint64_t key, uint32_t stamp);
  std::vector<Slot> slots_, spare_;
  size_t count_ = 0;
  size_t touched_ = 0;
};

inline uint64_t PairKey(uint32_t a, uint32_t b) {
  return a < b ? (uint64_t(a) << 32) | b : (uint64_t(b) << 32) | a;
}

}  // namespace physics_detail

struct Collider::Impl {
  uint64_t worldId = 0;   // the world this collider registered with (0: none)
  bool live = false;      // between OnEnable and OnDisable / removal
  uint32_t serial = 0;    // stable id, given at the first enable
  physics_detail::BodyRec* body = nullptr;
  physics_detail::TriggerRec* trigger = nullptr;
  // Geometry and material as last handed to Bullet (polled every step: gameplay sets the fields
  // right after AddComponent and tweens the scale).
  const BoxCollider* box = nullptr;  // the same collider when it is a box (its fields are polled directly)
  glm::vec3 size{0.0f};       // box fields as built
  glm::vec3 rawCenter{0.0f};
  glm::vec3 scale{0.0f};      // the object's lossy scale as built
  glm::vec3 half{0.0f};       // scaled half extents
  glm::vec3 center{0.0f};     // scaled center offset
  const PhysicMaterial* materialSeen = nullptr;
  float friction = 0.0f;
  float dynamicFriction = 0.0f;
  float bounce = 0.0f;
};

struct Rigidbody::Impl {
  uint64_t worldId = 0;
  bool live = false;
  physics_detail::BodyRec* body = nullptr;
  // One-step force and torque, applied at the next step (whatever the body's state by then).
  glm::vec3 pendingForce{0.0f};
  glm::vec3 pendingTorque{0.0f};
  // Velocities while there is no simulated body, and whether a script set them since the last
  // step (a cube detached and thrown in the same frame keeps its throw).
  glm::vec3 velocity{0.0f};
  glm::vec3 angularVelocity{0.0f};
  bool velocitySet = false;
  bool angularVelocitySet = false;
  // Settings as last handed to Bullet.
  float mass = -1.0f;
  float drag = -1.0f;
  float angularDrag = -1.0f;
  bool useGravity = true;
};

// Bullet fills pools for 4096 contact manifolds and collision algorithms up front, writing every
// page of them (about 4 MB). A lane packed with 200 cubes has about 1900 close pairs; past the
// pools Bullet takes each one from the heap, so a larger scene still works.
inline btDefaultCollisionConstructionInfo CollisionPools() {
  btDefaultCollisionConstructionInfo info;
  info.m_defaultMaxPersistentManifoldPoolSize = 2048;
  info.m_defaultMaxCollisionAlgorithmPoolSize = 2048;
  return info;
}

struct PhysicsWorld::Impl {
  Impl();
  ~Impl();

  uint64_t id = 0;
  btDefaultCollisionConfiguration config{CollisionPools()};
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  physics_detail::FrictionSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  float fixedStep = 0.02f;  // the step the damping conversion was made for

  // Dense, in creation order.
  std::vector<std::unique_ptr<physics_detail::BodyRec>> bodies;
  std::vector<std::unique_ptr<physics_detail::TriggerRec>> triggers;
  // Records removed while a dispatch may still hold them; freed once it is over.
  std::vector<std::unique_ptr<physics_detail::BodyRec>> deadBodies;
  std::vector<std::unique_ptr<physics_detail::TriggerRec>> deadTriggers;
  // Objects whose components changed; their bodies are (re)made at the next step so that fields
  // set right after AddComponent are seen.
  std::vector<GameObject*> dirty;
  physics_detail::PairSet touching;
  uint32_t scanStamp = 0;
  uint32_t nextSerial = 1;
  double accumulator = 0.0;
  bool dispatching = false;
  bool contactsDirty = true;  // something was added, removed or moved by hand since the last scan
  PhysicsStats stats;

  // Scratch kept between steps so a step allocates nothing.
  struct NewContact {
    physics_detail::BodyRec* a;
    physics_detail::BodyRec* b;
    Collider* colA;
    Collider* colB;
    glm::vec3 point;
    glm::vec3 relVelAB;  // a's velocity minus b's, before the step
  };
  std::vector<NewContact> newContacts;
  std::vector<physics_detail::BodyRec*> candidates;
  std::vector<physics_detail::TriggerRec::Inside> overlap;
  std::vector<physics_detail::TriggerRec::Inside> entered;
  std::vector<physics_detail::TriggerRec::Inside> stayList;
  std::vector<physics_detail::TriggerRec*> triggerSnapshot;
  std::vector<GameObject*> refreshLater;

  // --- records ---
  void MarkDirty(GameObject* go);
  void Forget(GameObject* go);  // drops go from the dirty list (its components are going away)
  // Makes the records of `go` match its live components now.
  void Refresh(GameObject* go);
  void ProcessDirty();
  void ObjectGone(GameObject* go);
  void RemoveBody(physics_detail::BodyRec* rec);
  void RemoveTrigger(physics_detail::TriggerRec* rec);
  void PurgeFromTriggers(uint32_t colliderSerial);
  void BuildBody(physics_detail::BodyRec* rec, bool keepMotion);
  void BuildShape(physics_detail::BodyRec* rec);
  void ApplyMode(physics_detail::BodyRec* rec);
  void ApplyBodySettings(physics_detail::BodyRec* rec);
  void ApplyMaterial(physics_detail::BodyRec* rec);
  void PlaceFromTransform(physics_detail::BodyRec* rec);
  void AddToWorld(physics_detail::BodyRec* rec);
  // Sets the starting velocities (at rest unless simulated) and adds the body to the world.
  void StartInWorld(physics_detail::BodyRec* rec, const btVector3& lin, const btVector3& ang);
  void RemoveFromWorld(physics_detail::BodyRec* rec, bool wakeNeighbours = true);
  void WakeTouching(physics_detail::BodyRec* rec);
  bool PollColliders(physics_detail::BodyRec* rec, bool checkScale, bool& structural);
  void ResizeInPlace(physics_detail::BodyRec* rec);
  void FreeDead();
  void ClearAll();

  // --- stepping ---
  void Step(float dt);
  int PreStep();  // returns the number of kinematic bodies
  int PostStep();
  void ScanContacts();
  void DispatchContacts();
  void DispatchTriggers();
};

// The world a component registered with, or nullptr once that world is gone.
PhysicsWorld* FindWorld(uint64_t id);

}  // namespace eng
