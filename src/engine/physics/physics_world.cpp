// The physics world: keeps Bullet's bodies in step with the scene's colliders and rigidbodies,
// runs the fixed steps, writes the simulated poses back into the transforms and reports contact
// starts and trigger overlaps to the objects' components.
#include <algorithm>
#include <cassert>
#include <cmath>

#include "engine/base/log.h"
#include "engine/physics/physics_internal.h"

namespace eng {
using namespace physics_detail;

namespace {

PhysicsWorld* g_current = nullptr;
uint64_t g_nextWorldId = 1;

std::vector<PhysicsWorld*>& LiveWorlds() {
  // Never destroyed: components removed during static teardown may still ask for their world.
  static auto* worlds = new std::vector<PhysicsWorld*>();
  return *worlds;
}

// A box this thin is still simulated: merge effects grow cubes from zero scale.
constexpr float kMinHalfExtent = 0.0005f;
constexpr float kMinMass = 1e-4f;
constexpr float kMaxAngularVelocity2 = Rigidbody::kMaxAngularVelocity * Rigidbody::kMaxAngularVelocity;

// Bullet multiplies the two materials' friction and bounciness; the game is tuned for the
// average (cube on cube 0.6 with 0.6 each, not 0.36).
btScalar AverageFriction(const btCollisionObject* a, const btCollisionObject* b) {
  return (a->getFriction() + b->getFriction()) * btScalar(0.5);
}
btScalar AverageRestitution(const btCollisionObject* a, const btCollisionObject* b) {
  return (a->getRestitution() + b->getRestitution()) * btScalar(0.5);
}

// Drag as the conventional engines apply it: every step the velocity is scaled by (1 - drag*dt)
// (never below zero). Bullet scales it by (1 - damping)^dt, so damping = 1 - (1 - drag*dt)^(1/dt).
btScalar DampingFor(float drag, float dt) {
  if (!(drag > 0.0f)) return 0;
  double keep = 1.0 - double(drag) * double(dt);
  if (keep <= 0.0) return 1;
  return btScalar(1.0 - std::pow(keep, 1.0 / double(dt)));
}

bool IsZero(const glm::vec3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

btVector3 ClampAngular(const btVector3& w) {
  btScalar w2 = w.length2();
  if (w2 <= kMaxAngularVelocity2) return w;
  return w * (Rigidbody::kMaxAngularVelocity / std::sqrt(w2));
}

void InstallRemovalHook(Scene& scene) {
  using Fn = void (*)(GameObject*);
  if (!scene.onMarkedForDestroy) {
    scene.onMarkedForDestroy = Fn(&PhysicsWorld::NotifyMarkedForDestroy);
    return;
  }
  const Fn* f = scene.onMarkedForDestroy.target<Fn>();
  if (f && *f == &PhysicsWorld::NotifyMarkedForDestroy) return;
  static bool warned = false;
  if (!warned) {
    warned = true;
    log::Warn("physics: the scene's removal hook is taken by someone else; removed bodies are "
              "dropped at the next step unless that hook calls PhysicsWorld::NotifyMarkedForDestroy");
  }
}

// Finds the bodies whose broadphase boxes overlap a trigger volume's box.
struct CandidateCollector : btBroadphaseAabbCallback {
  std::vector<BodyRec*>* out = nullptr;
  bool process(const btBroadphaseProxy* proxy) override {
    auto* co = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (auto* rec = static_cast<BodyRec*>(co->getUserPointer())) out->push_back(rec);
    return true;
  }
};

Collider* ColliderAt(const BodyRec* rec, int index) {
  if (rec->colliders.size() == 1 || index < 0 || size_t(index) >= rec->colliders.size())
    return rec->colliders.front();
  return rec->colliders[size_t(index)];
}

btVector3 VelocityOf(const BodyRec* rec) {
  if (!rec->rb) return btVector3(0, 0, 0);
  return rec->kinematic ? rec->body->getLinearVelocity() : rec->preStepVelocity;
}

// Still part of the simulation: not removed, not switched off, not waiting for removal.
bool BodyLive(const BodyRec* rec) {
  return rec->alive && !rec->go->isPendingDestroy() && rec->go->activeInHierarchy();
}
bool ColliderLive(const Collider* c) {
  return c->impl && c->impl->live && c->impl->body && BodyLive(c->impl->body);
}

}  // namespace

PhysicsWorld* FindWorld(uint64_t id) {
  if (id == 0) return nullptr;
  for (PhysicsWorld* w : LiveWorlds())
    if (w->impl->id == id) return w;
  return nullptr;
}

// ---------------- FrictionSolver ----------------

namespace physics_detail {

namespace {
btVector3 PointVelocity(const btCollisionObject* co, const btVector3& worldPoint) {
  const btRigidBody* b = btRigidBody::upcast(co);
  if (!b) return btVector3(0, 0, 0);
  return b->getVelocityInLocalPoint(worldPoint - b->getCenterOfMassPosition());
}
}  // namespace

btScalar FrictionSolver::solveGroup(btCollisionObject** bodies, int numBodies,
                                    btPersistentManifold** manifolds, int numManifolds,
                                    btTypedConstraint** constraints, int numConstraints,
                                    const btContactSolverInfo& info, btIDebugDraw* debugDrawer,
                                    btDispatcher* dispatcher) {
  for (int i = 0; i < numManifolds; ++i) {
    btPersistentManifold* m = manifolds[i];
    const auto* a = static_cast<const BodyRec*>(m->getBody0()->getUserPointer());
    const auto* b = static_cast<const BodyRec*>(m->getBody1()->getUserPointer());
    if (!a || !b) continue;
    const btScalar stick = (a->staticFriction + b->staticFriction) * btScalar(0.5);
    const btScalar slide = (a->dynamicFriction + b->dynamicFriction) * btScalar(0.5);
    for (int j = 0; j < m->getNumContacts(); ++j) {
      btManifoldPoint& p = m->getContactPoint(j);
      const btVector3 v = PointVelocity(m->getBody0(), p.getPositionWorldOnA()) -
                          PointVelocity(m->getBody1(), p.getPositionWorldOnB());
      const btVector3& n = p.m_normalWorldOnB;
      const btVector3 tangential = v - n * n.dot(v);
      p.m_combinedFriction = tangential.length2() > kStickSpeed * kStickSpeed ? slide : stick;
    }
  }
  return btSequentialImpulseConstraintSolver::solveGroup(bodies, numBodies, manifolds, numManifolds, constraints,
                                                         numConstraints, info, debugDrawer, dispatcher);
}

}  // namespace physics_detail

// ---------------- PairSet ----------------

void PairSet::Insert(std::vector<Slot>& slots, uint64_t key, uint32_t stamp) {
  size_t mask = slots.size() - 1;
  size_t i = Hash(key) & mask;
  while (slots[i].key != 0) i = (i + 1) & mask;
  slots[i] = Slot{key, stamp};
}

bool PairSet::Touch(uint64_t key, uint32_t stamp) {
  if ((count_ + 1) * 2 > slots_.size()) {
    // Keep the table at most half full.
    std::vector<Slot> bigger(std::max<size_t>(64, slots_.size() * 2));
    for (const Slot& s : slots_)
      if (s.key != 0) Insert(bigger, s.key, s.stamp);
    slots_.swap(bigger);
    spare_.clear();
  }
  size_t mask = slots_.size() - 1;
  size_t i = Hash(key) & mask;
  while (slots_[i].key != 0) {
    if (slots_[i].key == key) {
      if (slots_[i].stamp != stamp) {
        slots_[i].stamp = stamp;
        ++touched_;
      }
      return false;
    }
    i = (i + 1) & mask;
  }
  slots_[i] = Slot{key, stamp};
  ++count_;
  ++touched_;
  return true;
}

void PairSet::EndScan(uint32_t stamp) {
  if (touched_ != count_) {
    // Some pairs stopped touching: rebuild without them (linear probing has no cheap delete).
    spare_.assign(slots_.size(), Slot{});
    size_t kept = 0;
    for (const Slot& s : slots_)
      if (s.key != 0 && s.stamp == stamp) {
        Insert(spare_, s.key, s.stamp);
        ++kept;
      }
    slots_.swap(spare_);
    count_ = kept;
  }
  touched_ = 0;
}

void PairSet::Clear() {
  slots_.clear();
  spare_.clear();
  count_ = 0;
  touched_ = 0;
}

// ---------------- world state ----------------

PhysicsWorld::Impl::Impl() {
  world.setGravity(btVector3(0, btScalar(-9.81), 0));
  world.getSolverInfo().m_numIterations = 10;
  // Sleeping bodies do not move, so only awake ones need their broadphase boxes refreshed; the
  // places that move a body by hand refresh it themselves.
  world.setForceUpdateAllAabbs(false);
  gCalculateCombinedFrictionCallback = &AverageFriction;
  gCalculateCombinedRestitutionCallback = &AverageRestitution;
}

PhysicsWorld::Impl::~Impl() { ClearAll(); }

void PhysicsWorld::Impl::MarkDirty(GameObject* go) {
  if (std::find(dirty.begin(), dirty.end(), go) == dirty.end()) dirty.push_back(go);
}

void PhysicsWorld::Impl::Forget(GameObject* go) {
  dirty.erase(std::remove(dirty.begin(), dirty.end(), go), dirty.end());
}

void PhysicsWorld::Impl::ProcessDirty() {
  for (size_t i = 0; i < dirty.size(); ++i) Refresh(dirty[i]);
  dirty.clear();
}

void PhysicsWorld::Impl::Refresh(GameObject* go) {
  const bool gone = go->isPendingDestroy();
  BodyRec* rec = nullptr;
  Rigidbody* rb = nullptr;
  std::vector<Collider*> solid;
  const auto& comps = go->components();
  for (size_t i = 0; i < comps.size(); ++i) {
    Component* c = comps[i].get();
    if (auto* col = dynamic_cast<Collider*>(c)) {
      if (!col->impl || col->impl->worldId != id) continue;
      if (col->impl->body) rec = col->impl->body;
      bool want = col->impl->live && !gone;
      if (want && !col->isTrigger) solid.push_back(col);
      bool wantTrigger = want && col->isTrigger;
      if (wantTrigger && !col->impl->trigger) {
        auto tr = std::make_unique<TriggerRec>();
        tr->col = col;
        tr->go = go;
        col->impl->trigger = tr.get();
        triggers.push_back(std::move(tr));
        InstallRemovalHook(go->scene());
      } else if (!wantTrigger && col->impl->trigger) {
        RemoveTrigger(col->impl->trigger);
      }
    } else if (auto* r = dynamic_cast<Rigidbody*>(c)) {
      if (!r->impl || r->impl->worldId != id) continue;
      if (r->impl->body) rec = r->impl->body;
      if (!rb && r->impl->live && !gone) rb = r;
    }
  }

  // A Rigidbody with no solid collider is not simulated (it keeps its velocities until a
  // collider joins it).
  if (solid.empty()) {
    if (rec) RemoveBody(rec);
    return;
  }
  if (!rec) {
    auto owned = std::make_unique<BodyRec>();
    rec = owned.get();
    rec->go = go;
    rec->serial = nextSerial++;
    rec->colliders = std::move(solid);
    rec->rb = rb;
    bodies.push_back(std::move(owned));
    BuildBody(rec, false);
    InstallRemovalHook(go->scene());
    return;
  }
  if (rec->colliders == solid && rec->rb == rb) return;
  for (Collider* c : rec->colliders) {
    if (std::find(solid.begin(), solid.end(), c) != solid.end()) continue;
    c->impl->body = nullptr;
    PurgeFromTriggers(c->impl->serial);
  }
  const bool keepMotion = rec->rb && rec->rb == rb;
  if (rec->rb && rec->rb != rb) {
    Rigidbody::Impl* ri = rec->rb->impl;
    if (!rec->kinematic) {
      ri->velocity = ToGlm(rec->body->getLinearVelocity());
      ri->angularVelocity = ToGlm(rec->body->getAngularVelocity());
    }
    ri->body = nullptr;
  }
  rec->colliders = std::move(solid);
  rec->rb = rb;
  BuildBody(rec, keepMotion);
}

void PhysicsWorld::Impl::BuildBody(BodyRec* rec, bool keepMotion) {
  btVector3 lin(0, 0, 0), ang(0, 0, 0);
  const bool wasDynamic = rec->body && rec->rb && !rec->kinematic;
  if (keepMotion && wasDynamic) {
    lin = rec->body->getLinearVelocity();
    ang = rec->body->getAngularVelocity();
  } else if (rec->rb) {
    lin = ToBt(rec->rb->impl->velocity);
    ang = ClampAngular(ToBt(rec->rb->impl->angularVelocity));
  }
  RemoveFromWorld(rec);
  BuildShape(rec);
  for (Collider* c : rec->colliders) c->impl->body = rec;
  if (rec->rb) rec->rb->impl->body = rec;
  rec->kinematic = rec->rb && (rec->rb->isKinematic || rec->go->transform.parent() != nullptr);
  ApplyMode(rec);
  ApplyMaterial(rec);
  PlaceFromTransform(rec);
  StartInWorld(rec, lin, ang);
}

void PhysicsWorld::Impl::StartInWorld(BodyRec* rec, const btVector3& lin, const btVector3& ang) {
  btRigidBody* b = rec->body.get();
  const bool simulated = rec->rb && !rec->kinematic;
  b->setLinearVelocity(simulated ? lin : btVector3(0, 0, 0));
  b->setAngularVelocity(simulated ? ang : btVector3(0, 0, 0));
  AddToWorld(rec);
  rec->wasActive = true;
  contactsDirty = true;
}

void PhysicsWorld::Impl::BuildShape(BodyRec* rec) {
  const glm::vec3 scale = rec->go->transform.lossyScale();
  std::unique_ptr<btCollisionShape> shape;
  std::vector<std::unique_ptr<btBoxShape>> parts;
  btVector3 offset(0, 0, 0);
  auto boxHalf = [](const glm::vec3& h) {
    return btVector3(std::max(std::fabs(h.x), kMinHalfExtent), std::max(std::fabs(h.y), kMinHalfExtent),
                     std::max(std::fabs(h.z), kMinHalfExtent));
  };
  for (Collider* c : rec->colliders) {
    Collider::Impl* ci = c->impl;
    if (ci->box) {
      ci->size = ci->box->size;
      ci->rawCenter = ci->box->center;
    }
    ci->scale = scale;
    ci->half = c->halfExtentsScaled();
    ci->center = c->centerOffset() * scale;
  }
  if (rec->colliders.size() == 1) {
    Collider* c = rec->colliders.front();
    shape = std::make_unique<btBoxShape>(boxHalf(c->impl->half));
    offset = ToBt(c->impl->center);
  } else {
    // Several boxes on one object: a compound on the object's origin (its inertia is Bullet's
    // bounding-box estimate, good enough for props).
    auto compound = std::make_unique<btCompoundShape>();
    for (Collider* c : rec->colliders) {
      parts.push_back(std::make_unique<btBoxShape>(boxHalf(c->impl->half)));
      btTransform local;
      local.setIdentity();
      local.setOrigin(ToBt(c->impl->center));
      compound->addChildShape(local, parts.back().get());
    }
    shape = std::move(compound);
  }
  if (!rec->body) {
    btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, shape.get());
    rec->body = std::make_unique<btRigidBody>(info);
    rec->body->setUserPointer(rec);
    rec->body->setUserIndex(int(rec->serial));
  } else {
    rec->body->setCollisionShape(shape.get());
  }
  // The old shape goes only now that the body no longer points at it.
  rec->shape = std::move(shape);
  rec->parts = std::move(parts);
  rec->offset = offset;
}

void PhysicsWorld::Impl::ApplyMode(BodyRec* rec) {
  btRigidBody* b = rec->body.get();
  int flags = b->getCollisionFlags() &
              ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_STATIC_OBJECT);
  if (!rec->rb || rec->kinematic) {
    b->setMassProps(0, btVector3(0, 0, 0));  // also marks it static
    if (rec->kinematic) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    b->setCollisionFlags(flags | btCollisionObject::CF_STATIC_OBJECT);
    b->updateInertiaTensor();
    return;
  }
  b->setCollisionFlags(flags);
  rec->rb->impl->mass = -1.0f;  // force the mass to be applied
  ApplyBodySettings(rec);
}

void PhysicsWorld::Impl::ApplyBodySettings(BodyRec* rec) {
  if (!rec->rb || rec->kinematic) return;
  Rigidbody* rb = rec->rb;
  Rigidbody::Impl* ri = rb->impl;
  btRigidBody* b = rec->body.get();
  if (rb->mass != ri->mass) {
    float mass = rb->mass;
    if (!(mass >= kMinMass)) {
      log::Warn("physics: ", rec->go->name, " has mass ", mass, "; simulating it with ", kMinMass);
      mass = kMinMass;
    }
    btVector3 inertia(0, 0, 0);
    rec->shape->calculateLocalInertia(mass, inertia);
    b->setMassProps(mass, inertia);
    b->updateInertiaTensor();
    ri->mass = rb->mass;
    ri->useGravity = !rb->useGravity;  // setMassProps rescales gravity: apply it again below
  }
  if (rb->drag != ri->drag || rb->angularDrag != ri->angularDrag) {
    b->setDamping(DampingFor(rb->drag, fixedStep), DampingFor(rb->angularDrag, fixedStep));
    ri->drag = rb->drag;
    ri->angularDrag = rb->angularDrag;
  }
  if (rb->useGravity != ri->useGravity) {
    if (rb->useGravity) {
      b->setFlags(b->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
      b->setGravity(world.getGravity());
    } else {
      b->setFlags(b->getFlags() | BT_DISABLE_WORLD_GRAVITY);
      b->setGravity(btVector3(0, 0, 0));
    }
    ri->useGravity = rb->useGravity;
  }
}

void PhysicsWorld::Impl::ApplyMaterial(BodyRec* rec) {
  // Bullet keeps one friction per body; it gets the static one, and the solver switches each
  // sliding contact to the dynamic one (FrictionSolver). An object with several colliders uses
  // its first collider's material.
  Collider* c = rec->colliders.front();
  static const PhysicMaterial kDefault{};
  const PhysicMaterial& m = c->material ? *c->material : kDefault;
  rec->body->setFriction(m.staticFriction);
  rec->body->setRestitution(m.bounciness);
  rec->staticFriction = m.staticFriction;
  rec->dynamicFriction = m.dynamicFriction;
  c->impl->materialSeen = c->material.get();
  c->impl->friction = m.staticFriction;
  c->impl->dynamicFriction = m.dynamicFriction;
  c->impl->bounce = m.bounciness;
}

void PhysicsWorld::Impl::PlaceFromTransform(BodyRec* rec) {
  const Transform& t = rec->go->transform;
  btQuaternion q = ToBt(t.rotation());
  btTransform pose(q, ToBt(t.position()) + quatRotate(q, rec->offset));
  rec->body->setWorldTransform(pose);
  rec->body->setInterpolationWorldTransform(pose);
  rec->writtenVersion = t.poseVersion();
}

void PhysicsWorld::Impl::AddToWorld(BodyRec* rec) {
  if (rec->inWorld) return;
  btRigidBody* b = rec->body.get();
  world.addRigidBody(b);
  rec->inWorld = true;
  if (!rec->rb) return;
  if (rec->kinematic) {
    b->forceActivationState(DISABLE_DEACTIVATION);
  } else {
    b->forceActivationState(ACTIVE_TAG);
    b->setDeactivationTime(0);
  }
}

void PhysicsWorld::Impl::RemoveFromWorld(BodyRec* rec, bool wakeNeighbours) {
  if (!rec->inWorld) return;
  if (wakeNeighbours) WakeTouching(rec);
  world.removeRigidBody(rec->body.get());
  rec->inWorld = false;
}

// Bullet leaves a sleeping body asleep when what it rests on goes away or moves; wake the
// bodies in contact first (a cube on top of a merged one must fall).
void PhysicsWorld::Impl::WakeTouching(BodyRec* rec) {
  const btCollisionObject* self = rec->body.get();
  const int n = dispatcher.getNumManifolds();
  btPersistentManifold** manifolds = dispatcher.getInternalManifoldPointer();
  for (int i = 0; i < n; ++i) {
    const btPersistentManifold* m = manifolds[i];
    const btCollisionObject* other = m->getBody0() == self ? m->getBody1() : m->getBody1() == self ? m->getBody0() : nullptr;
    if (!other || m->getNumContacts() == 0 || other->isStaticOrKinematicObject()) continue;
    const_cast<btCollisionObject*>(other)->activate(true);
  }
}

void PhysicsWorld::Impl::RemoveBody(BodyRec* rec) {
  RemoveFromWorld(rec);
  rec->alive = false;
  for (Collider* c : rec->colliders) {
    if (c->impl && c->impl->body == rec) {
      c->impl->body = nullptr;
      PurgeFromTriggers(c->impl->serial);
    }
  }
  if (rec->rb && rec->rb->impl && rec->rb->impl->body == rec) {
    Rigidbody::Impl* ri = rec->rb->impl;
    if (!rec->kinematic) {
      ri->velocity = ToGlm(rec->body->getLinearVelocity());
      ri->angularVelocity = ToGlm(rec->body->getAngularVelocity());
    }
    ri->body = nullptr;
  }
  auto it = std::find_if(bodies.begin(), bodies.end(), [rec](auto& p) { return p.get() == rec; });
  if (it != bodies.end()) {
    deadBodies.push_back(std::move(*it));
    bodies.erase(it);
  }
  contactsDirty = true;
}

void PhysicsWorld::Impl::RemoveTrigger(TriggerRec* rec) {
  rec->alive = false;
  if (rec->col->impl && rec->col->impl->trigger == rec) rec->col->impl->trigger = nullptr;
  auto it = std::find_if(triggers.begin(), triggers.end(), [rec](auto& p) { return p.get() == rec; });
  if (it != triggers.end()) {
    deadTriggers.push_back(std::move(*it));
    triggers.erase(it);
  }
}

void PhysicsWorld::Impl::PurgeFromTriggers(uint32_t serial) {
  for (auto& t : triggers) {
    auto& in = t->inside;
    in.erase(std::remove_if(in.begin(), in.end(), [serial](const TriggerRec::Inside& e) { return e.serial == serial; }),
             in.end());
  }
}

void PhysicsWorld::Impl::ObjectGone(GameObject* go) {
  for (auto& c : go->components()) {
    if (auto* col = dynamic_cast<Collider*>(c.get())) {
      if (col->impl && col->impl->worldId == id) {
        col->impl->live = false;
        if (dispatching && col->impl->body) col->impl->body->removedInDispatch = true;
      }
    } else if (auto* r = dynamic_cast<Rigidbody*>(c.get())) {
      if (r->impl && r->impl->worldId == id) r->impl->live = false;
    }
  }
  Refresh(go);
  Forget(go);
}

void PhysicsWorld::Impl::FreeDead() {
  if (dispatching) return;
  deadBodies.clear();
  deadTriggers.clear();
}

void PhysicsWorld::Impl::ClearAll() {
  for (auto& up : bodies) {
    BodyRec* rec = up.get();
    RemoveFromWorld(rec, false);
    rec->alive = false;
    rec->removedInDispatch = false;
    for (Collider* c : rec->colliders)
      if (c->impl && c->impl->body == rec) {
        c->impl->body = nullptr;
        c->impl->live = false;
      }
    if (rec->rb && rec->rb->impl && rec->rb->impl->body == rec) {
      rec->rb->impl->body = nullptr;
      rec->rb->impl->live = false;
    }
  }
  for (auto& t : triggers) {
    t->alive = false;
    if (t->col->impl && t->col->impl->trigger == t.get()) {
      t->col->impl->trigger = nullptr;
      t->col->impl->live = false;
    }
  }
  for (auto& up : deadBodies) {
    RemoveFromWorld(up.get(), false);
    up->removedInDispatch = false;  // a cleared world reports nothing more
  }
  // A handler may clear the world in the middle of a dispatch that still holds records.
  for (auto& up : bodies) deadBodies.push_back(std::move(up));
  for (auto& up : triggers) deadTriggers.push_back(std::move(up));
  bodies.clear();
  triggers.clear();
  FreeDead();
  dirty.clear();
  touching.Clear();
  if (!dispatching) newContacts.clear();
  contactsDirty = true;
}

// Moves a collider's shape to new dimensions (a scale tween, a script changing the size).
void PhysicsWorld::Impl::ResizeInPlace(BodyRec* rec) {
  if (rec->colliders.size() != 1) {
    BuildBody(rec, true);
    return;
  }
  btRigidBody* b = rec->body.get();
  WakeTouching(rec);
  BuildShape(rec);
  if (rec->rb && !rec->kinematic) {
    rec->rb->impl->mass = -1.0f;  // new inertia for the new size
    ApplyBodySettings(rec);
    b->activate(true);
  }
  // The transform is where the object is (written back after every step); the body's origin
  // moves with the box's center.
  btTransform keepInterp = b->getInterpolationWorldTransform();
  PlaceFromTransform(rec);
  if (rec->kinematic) b->setInterpolationWorldTransform(keepInterp);
  if (rec->inWorld) world.updateSingleAabb(b);
  contactsDirty = true;
}

// Notices what scripts changed on the colliders since the last step. Returns true when a
// collider's size, center or scale changed; sets `structural` when a collider turned into a
// trigger. The scale is only read when the transform changed or hangs under a parent (a root's
// scale change bumps its own poseVersion).
bool PhysicsWorld::Impl::PollColliders(BodyRec* rec, bool checkScale, bool& structural) {
  bool resized = false;
  const Collider* first = rec->colliders.front();
  if (first->material.get() != first->impl->materialSeen ||
      (first->material && (first->material->staticFriction != first->impl->friction ||
                           first->material->dynamicFriction != first->impl->dynamicFriction ||
                           first->material->bounciness != first->impl->bounce)))
    ApplyMaterial(rec);
  for (Collider* c : rec->colliders) {
    if (c->isTrigger) {
      structural = true;
      return false;
    }
    const Collider::Impl* ci = c->impl;
    if (ci->box) {
      if (ci->box->size != ci->size || ci->box->center != ci->rawCenter) resized = true;
    } else if (c->halfExtentsScaled() != ci->half || c->centerOffset() * ci->scale != ci->center) {
      resized = true;
    }
  }
  if (checkScale && !resized && rec->go->transform.lossyScale() != first->impl->scale) resized = true;
  return resized;
}

// ---------------- stepping ----------------

void PhysicsWorld::Impl::Step(float dt) {
  if (!(dt > 0.0f)) return;
  if (dt != fixedStep) {
    // Damping was converted for the old step length.
    fixedStep = dt;
    for (auto& up : bodies)
      if (up->rb) up->rb->impl->drag = -1.0f;
  }
  FreeDead();
  ProcessDirty();
  const int kinematic = PreStep();
  world.stepSimulation(dt, 0, dt);  // exactly one step of dt
  const int moving = PostStep();
  ++stats.steps;
  stats.contactsDispatched = 0;
  // With every body asleep and nothing moved by hand no contact can start or end.
  if (moving > 0 || kinematic > 0 || contactsDirty) ScanContacts();
  dispatching = true;
  DispatchContacts();
  DispatchTriggers();
  dispatching = false;
  FreeDead();
}

int PhysicsWorld::Impl::PreStep() {
  refreshLater.clear();
  int kinematic = 0;
  for (size_t i = 0; i < bodies.size(); ++i) {
    BodyRec* rec = bodies[i].get();
    GameObject* go = rec->go;
    if (go->isPendingDestroy()) {
      // Only when the removal hook is not ours: drop it before it moves again.
      refreshLater.push_back(go);
      continue;
    }
    Transform& t = go->transform;
    bool structural = false;
    const bool resized = PollColliders(rec, t.poseVersion() != rec->writtenVersion || t.parent(), structural);
    if (structural) {
      refreshLater.push_back(go);
      continue;
    }
    if (resized) ResizeInPlace(rec);
    btRigidBody* b = rec->body.get();
    if (!rec->rb) {
      // Static colliders may still be moved by scripts or ride on a moving parent.
      if (t.parent() || t.poseVersion() != rec->writtenVersion) {
        btQuaternion q = ToBt(t.rotation());
        btTransform pose(q, ToBt(t.position()) + quatRotate(q, rec->offset));
        rec->writtenVersion = t.poseVersion();
        if (!(pose == b->getWorldTransform())) {
          WakeTouching(rec);
          b->setWorldTransform(pose);
          b->setInterpolationWorldTransform(pose);
          world.updateSingleAabb(b);
          contactsDirty = true;
        }
      }
      continue;
    }
    Rigidbody* rb = rec->rb;
    Rigidbody::Impl* ri = rb->impl;
    const bool wantKinematic = rb->isKinematic || t.parent() != nullptr;
    if (wantKinematic != rec->kinematic) {
      // Launch (or re-attach): a fresh start from the transform's pose. A velocity a script set
      // since the last step survives; otherwise the body starts at rest and only this step's
      // force moves it.
      RemoveFromWorld(rec);
      rec->kinematic = wantKinematic;
      ApplyMode(rec);
      PlaceFromTransform(rec);
      StartInWorld(rec, ri->velocitySet ? ToBt(ri->velocity) : btVector3(0, 0, 0),
                   ri->angularVelocitySet ? ClampAngular(ToBt(ri->angularVelocity))
                                          : btVector3(0, 0, 0));
    } else if (!rec->kinematic &&
               (rb->mass != ri->mass || rb->drag != ri->drag || rb->angularDrag != ri->angularDrag ||
                rb->useGravity != ri->useGravity)) {
      ApplyBodySettings(rec);
    }
    if (rec->kinematic) {
      ++kinematic;
      // Follows its transform; Bullet derives the velocity it pushes others with from the move.
      btQuaternion q = ToBt(t.rotation());
      b->setWorldTransform(btTransform(q, ToBt(t.position()) + quatRotate(q, rec->offset)));
      rec->writtenVersion = t.poseVersion();
    } else {
      if (t.poseVersion() != rec->writtenVersion) {
        // A script moved it: teleport, keeping its velocity.
        PlaceFromTransform(rec);
        b->activate(true);
        contactsDirty = true;
      }
      if (!IsZero(ri->pendingForce)) {
        b->applyCentralForce(ToBt(ri->pendingForce));
        b->activate(true);
      }
      if (!IsZero(ri->pendingTorque)) {
        // The torque's one-step change of spin is applied here and capped at once: left to the
        // solver, a large torque would spin the body far past the cap for a whole step, and a
        // box spinning that fast against the floor is thrown up by the contact solver.
        btVector3 dw = b->getInvInertiaTensorWorld() * ToBt(ri->pendingTorque) * fixedStep;
        b->setAngularVelocity(ClampAngular(b->getAngularVelocity() + dw));
        b->activate(true);
      }
      rec->preStepVelocity = b->getLinearVelocity();
    }
    ri->pendingForce = glm::vec3(0.0f);
    ri->pendingTorque = glm::vec3(0.0f);
    ri->velocitySet = false;
    ri->angularVelocitySet = false;
  }
  for (auto& tr : triggers)
    if (!tr->col->isTrigger || tr->go->isPendingDestroy()) refreshLater.push_back(tr->go);
  for (GameObject* go : refreshLater) Refresh(go);
  return kinematic;
}

int PhysicsWorld::Impl::PostStep() {
  int moving = 0;
  int awake = 0;
  for (size_t i = 0; i < bodies.size(); ++i) {
    BodyRec* rec = bodies[i].get();
    if (!rec->rb || rec->kinematic) continue;
    btRigidBody* b = rec->body.get();
    const bool active = b->isActive();
    if (active) {
      ++awake;
      const btVector3& w = b->getAngularVelocity();
      if (w.length2() > kMaxAngularVelocity2) b->setAngularVelocity(ClampAngular(w));
    }
    if (active || rec->wasActive) {
      // Write the pose back (also on the step it fell asleep in).
      ++moving;
      const btTransform& pose = b->getWorldTransform();
      btQuaternion q = pose.getRotation();
      btVector3 origin = pose.getOrigin();
      if (!rec->offset.isZero()) origin -= quatRotate(q, rec->offset);
      Transform& t = rec->go->transform;
      t.SetPosition(ToGlm(origin));
      t.SetRotation(ToGlm(q));
      rec->writtenVersion = t.poseVersion();
    }
    rec->wasActive = active;
  }
  stats.bodies = int(bodies.size());
  stats.awakeBodies = awake;
  return moving;
}

void PhysicsWorld::Impl::ScanContacts() {
  newContacts.clear();
  if (++scanStamp == 0) scanStamp = 1;
  const uint32_t stamp = scanStamp;
  const int n = dispatcher.getNumManifolds();
  btPersistentManifold** manifolds = dispatcher.getInternalManifoldPointer();
  for (int i = 0; i < n; ++i) {
    const btPersistentManifold* m = manifolds[i];
    const int points = m->getNumContacts();
    int first = -1;
    for (int j = 0; j < points; ++j)
      if (m->getContactPoint(j).getDistance() <= PhysicsWorld::kTouchDistance) {
        first = j;
        break;
      }
    if (first < 0) continue;
    auto* a = static_cast<BodyRec*>(m->getBody0()->getUserPointer());
    auto* b = static_cast<BodyRec*>(m->getBody1()->getUserPointer());
    if (!a || !b) continue;
    if (!touching.Touch(PairKey(a->serial, b->serial), stamp)) continue;
    // A pair that just started touching: note what the handlers will be told.
    NewContact nc;
    nc.a = a;
    nc.b = b;
    const btManifoldPoint& p0 = m->getContactPoint(first);
    nc.colA = ColliderAt(a, p0.m_index0);
    nc.colB = ColliderAt(b, p0.m_index1);
    btVector3 sum(0, 0, 0);
    int count = 0;
    for (int j = first; j < points; ++j) {
      const btManifoldPoint& p = m->getContactPoint(j);
      if (p.getDistance() > PhysicsWorld::kTouchDistance) continue;
      sum += p.getPositionWorldOnB();
      ++count;
    }
    nc.point = ToGlm(sum / btScalar(count));
    nc.relVelAB = ToGlm(VelocityOf(a) - VelocityOf(b));
    newContacts.push_back(nc);
  }
  touching.EndScan(stamp);
  contactsDirty = false;
}

// A side of a contact found in this step is still told about it while its body is live, or
// while its object's removal, asked by a handler of this dispatch, waits for the end of the
// frame (a bomb touching two cubes takes both). Switched off, it is told nothing more.
static bool StillReported(const BodyRec* rec, const Collider* col) {
  if (rec->removedInDispatch) return rec->go->activeInHierarchy();
  return ColliderLive(col) && col->impl->body == rec;
}

void PhysicsWorld::Impl::DispatchContacts() {
  stats.contactsDispatched = int(newContacts.size());
  for (size_t k = 0; k < newContacts.size(); ++k) {
    const NewContact nc = newContacts[k];
    auto pairLive = [&nc] { return StillReported(nc.a, nc.colA) && StillReported(nc.b, nc.colB); };
    if (!pairLive()) continue;
    // relativeVelocity: the other body's velocity relative to this one.
    Collision aboutB{nc.b->go, nc.colB, nc.b->rb, nc.point, -nc.relVelAB};
    Collision aboutA{nc.a->go, nc.colA, nc.a->rb, nc.point, nc.relVelAB};
    GameObject* ga = nc.a->go;
    for (size_t i = 0; i < ga->components().size() && pairLive(); ++i)
      ga->components()[i]->OnCollisionEnter(aboutB);
    GameObject* gb = nc.b->go;
    for (size_t i = 0; i < gb->components().size() && pairLive(); ++i)
      gb->components()[i]->OnCollisionEnter(aboutA);
  }
  newContacts.clear();
}

void PhysicsWorld::Impl::DispatchTriggers() {
  if (triggers.empty()) return;
  triggerSnapshot.clear();
  for (auto& t : triggers) triggerSnapshot.push_back(t.get());
  CandidateCollector collect;
  collect.out = &candidates;
  for (TriggerRec* tr : triggerSnapshot) {
    auto triggerLive = [tr] {
      return tr->alive && !tr->go->isPendingDestroy() && tr->go->activeInHierarchy();
    };
    if (!triggerLive()) continue;
    Collider* vol = tr->col;
    const Transform& t = tr->go->transform;
    const glm::quat q = t.rotation();
    const Obb box = MakeObb(t.position() + q * (vol->centerOffset() * t.lossyScale()), q, vol->halfExtentsScaled());
    glm::vec3 reach(0.0f);
    for (int axis = 0; axis < 3; ++axis) reach += glm::abs(box.axes[axis]) * box.half[axis];
    candidates.clear();
    broadphase.aabbTest(ToBt(box.center - reach), ToBt(box.center + reach), collect);
    overlap.clear();
    for (BodyRec* rec : candidates) {
      if (!rec->alive || rec->go == tr->go || rec->go->isPendingDestroy()) continue;
      const int layer = rec->go->layer;
      if (layer < 0 || layer > 31 || !((vol->triggerMask >> layer) & 1u)) continue;
      const btTransform& pose = rec->body->getWorldTransform();
      const glm::quat rot = ToGlm(pose.getRotation());
      for (size_t k = 0; k < rec->colliders.size(); ++k) {
        Collider* c = rec->colliders[k];
        btVector3 center = pose.getOrigin();
        if (rec->colliders.size() > 1)
          center = pose * static_cast<btCompoundShape*>(rec->shape.get())->getChildTransform(int(k)).getOrigin();
        if (ObbOverlap(box, MakeObb(ToGlm(center), rot, c->impl->half)))
          overlap.push_back({c->impl->serial, c});
      }
    }
    std::sort(overlap.begin(), overlap.end(),
              [](const TriggerRec::Inside& x, const TriggerRec::Inside& y) { return x.serial < y.serial; });
    entered.clear();
    size_t j = 0;
    for (const auto& e : overlap) {
      while (j < tr->inside.size() && tr->inside[j].serial < e.serial) ++j;
      if (j == tr->inside.size() || tr->inside[j].serial != e.serial) entered.push_back(e);
    }
    tr->inside.assign(overlap.begin(), overlap.end());
    stayList.assign(overlap.begin(), overlap.end());

    GameObject* go = tr->go;
    for (const auto& e : entered)
      for (size_t i = 0; i < go->components().size() && triggerLive() && ColliderLive(e.col); ++i)
        go->components()[i]->OnTriggerEnter(*e.col);
    for (const auto& e : stayList)
      for (size_t i = 0; i < go->components().size() && triggerLive() && ColliderLive(e.col); ++i)
        go->components()[i]->OnTriggerStay(*e.col);
  }
}

// ---------------- PhysicsWorld ----------------

PhysicsWorld::PhysicsWorld() : impl(std::make_unique<Impl>()) {
  impl->id = g_nextWorldId++;
  LiveWorlds().push_back(this);
}

PhysicsWorld::~PhysicsWorld() {
  auto& live = LiveWorlds();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
  if (g_current == this) g_current = nullptr;
  impl->ClearAll();
}

void PhysicsWorld::SetGravity(const glm::vec3& g) {
  impl->world.setGravity(ToBt(g));
  // Bullet only updates awake bodies; sleeping ones must fall the new way when they wake.
  for (auto& up : impl->bodies)
    if (up->rb && !up->kinematic && up->rb->useGravity) up->body->setGravity(ToBt(g));
}

glm::vec3 PhysicsWorld::gravity() const { return ToGlm(impl->world.getGravity()); }

void PhysicsWorld::Step(float dt) {
  if (impl->dispatching) {
    log::Error("physics: Step called from a contact or trigger handler; ignored");
    return;
  }
  impl->Step(dt);
}

void PhysicsWorld::Advance(float scaledDelta) {
  if (!(scaledDelta > 0.0f)) return;  // time scale 0 (or a bad delta): nothing moves
  if (!(fixedDeltaTime > 0.0f)) {
    log::Error("physics: fixedDeltaTime is ", fixedDeltaTime, "; not stepping");
    return;
  }
  const double step = fixedDeltaTime;
  impl->accumulator += scaledDelta;
  int steps = 0;
  // The small tolerance keeps float frame times that add up to a whole step from losing it.
  while (impl->accumulator + 1e-7 >= step && steps < maxStepsPerFrame) {
    Step(fixedDeltaTime);
    impl->accumulator -= step;
    ++steps;
  }
  // Capped: the time beyond the last step is dropped rather than owed to later frames.
  if (impl->accumulator + 1e-7 >= step || impl->accumulator < 0.0) impl->accumulator = 0.0;
}

void PhysicsWorld::Clear() { impl->ClearAll(); }

const PhysicsStats& PhysicsWorld::stats() const { return impl->stats; }

void PhysicsWorld::NotifyMarkedForDestroy(GameObject* root) {
  if (!root) return;
  std::vector<GameObject*> stack{root};
  while (!stack.empty()) {
    GameObject* o = stack.back();
    stack.pop_back();
    PhysicsWorld* done = nullptr;
    for (size_t i = 0; i < o->components().size(); ++i) {
      Component* c = o->components()[i].get();
      uint64_t wid = 0;
      if (auto* col = dynamic_cast<Collider*>(c)) wid = col->impl ? col->impl->worldId : 0;
      else if (auto* r = dynamic_cast<Rigidbody*>(c)) wid = r->impl ? r->impl->worldId : 0;
      PhysicsWorld* w = FindWorld(wid);
      if (w && w != done) {
        w->impl->ObjectGone(o);
        done = w;
      }
    }
    for (Transform* child : o->transform.children()) stack.push_back(child->gameObject());
  }
}

float PhysicsWorld::ContactFriction(const Collider& a, const Collider& b) const {
  if (!a.impl || !b.impl || !a.impl->body || !b.impl->body) return -1.0f;
  const btCollisionObject* ba = a.impl->body->body.get();
  const btCollisionObject* bb = b.impl->body->body.get();
  const int n = impl->dispatcher.getNumManifolds();
  for (int i = 0; i < n; ++i) {
    const btPersistentManifold* m = impl->dispatcher.getManifoldByIndexInternal(i);
    const bool match = (m->getBody0() == ba && m->getBody1() == bb) || (m->getBody0() == bb && m->getBody1() == ba);
    if (match && m->getNumContacts() > 0) return float(m->getContactPoint(0).m_combinedFriction);
  }
  return -1.0f;
}

PhysicsWorld& GamePhysics() {
  if (!g_current) {
    // Code that runs without an app (tools, other modules' tests) still gets a working world.
    static PhysicsWorld* fallback = [] {
      log::Info("physics: no world set; using a standalone one");
      return new PhysicsWorld();
    }();
    g_current = fallback;
  }
  return *g_current;
}

void SetGamePhysics(PhysicsWorld* world) { g_current = world; }

}  // namespace eng
