// The physics components: Rigidbody and the colliders. They register with the current physics
// world when enabled and leave it when disabled or removed; the world builds the Bullet body at
// its next step, so fields set right after AddComponent are taken into account.
#include <cmath>

#include "engine/physics/physics_internal.h"

namespace eng {
using namespace physics_detail;

namespace {

// The Impl is created on first use, so velocities and forces given before the component registers
// with a world have somewhere to wait.
Rigidbody::Impl& EnsureImpl(Rigidbody* rb) {
  if (!rb->impl) rb->impl = new Rigidbody::Impl();
  return *rb->impl;
}
Collider::Impl& EnsureImpl(Collider* c) {
  if (!c->impl) c->impl = new Collider::Impl();
  return *c->impl;
}

// The Bullet body behind a Rigidbody, when it is simulated (dynamic or kinematic).
BodyRec* BodyOf(const Rigidbody* rb) {
  // A non-null record is not enough: a removed one can linger until the running dispatch ends, so
  // alive is checked too.
  if (!rb->impl || !rb->impl->body || !rb->impl->body->alive) return nullptr;
  return rb->impl->body;
}
// Used wherever a call changes motion or sleep state; a kinematic body follows its transform, so
// those calls leave it alone. Reading velocities goes through BodyOf and includes kinematic
// bodies.
BodyRec* DynamicBodyOf(const Rigidbody* rb) {
  BodyRec* rec = BodyOf(rb);
  return rec && !rec->kinematic ? rec : nullptr;
}

bool IsZero(const glm::vec3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

// Scales the whole vector, so the spin axis is kept: (0, 14, 0) has length 14, is multiplied by
// 7/14 and becomes (0, 7, 0). A zero vector takes the other branch, so nothing is divided by zero.
glm::vec3 ClampAngular(const glm::vec3& w) {
  float len = glm::length(w);
  return len > Rigidbody::kMaxAngularVelocity ? w * (Rigidbody::kMaxAngularVelocity / len) : w;
}

template <class C>
void Register(C* c) {
  GameObject* go = c->gameObject();
  // Returning here can leave impl null, which is why Collider::OnEnable tests it again after
  // registering.
  if (!go || go->isPendingDestroy()) return;
  auto& impl = EnsureImpl(c);
  PhysicsWorld& world = GamePhysics();
  impl.worldId = world.impl->id;
  impl.live = true;
  world.impl->MarkDirty(go);
}

template <class C>
void Unregister(C* c, bool forever) {
  if (!c->impl) return;
  // Must be cleared before Refresh, which matches the object's records to its live components.
  c->impl->live = false;
  // Looked up by id, not through a kept pointer, because the component may outlive its world.
  PhysicsWorld* world = FindWorld(c->impl->worldId);
  if (!world || !c->gameObject()) return;
  world->impl->Refresh(c->gameObject());
  // Refresh has just brought the records up to date, so dropping the object's pending entry loses
  // no work and leaves no pointer to it in the dirty list.
  if (forever) world->impl->Forget(c->gameObject());
}

}  // namespace

// ---------------- Rigidbody ----------------

Rigidbody::~Rigidbody() {
  if (!impl) return;
  if (PhysicsWorld* world = FindWorld(impl->worldId)) {
    // Normally gone already (OnDestroy); this covers components that never got that far. Only
    // pointers are compared here: the object is being torn down.
    if (impl->body) world->impl->RemoveBody(impl->body);
    world->impl->Forget(gameObject());
  }
  delete impl;
  impl = nullptr;
}

void Rigidbody::OnEnable() { Register(this); }
void Rigidbody::OnDisable() { Unregister(this, false); }
void Rigidbody::OnDestroy() { Unregister(this, true); }

glm::vec3 Rigidbody::velocity() const {
  // A live body's own velocity wins; the stored value answers only while there is none.
  if (BodyRec* rec = BodyOf(this)) return ToGlm(rec->body->getLinearVelocity());
  return impl ? impl->velocity : glm::vec3(0.0f);
}

void Rigidbody::SetVelocity(const glm::vec3& v) {
  auto& I = EnsureImpl(this);
  I.velocity = v;
  // Recorded even when a body exists, so a velocity set just before the body is made or changes
  // mode is not lost.
  I.velocitySet = true;
  if (BodyRec* rec = DynamicBodyOf(this)) {
    rec->body->setLinearVelocity(ToBt(v));
    // Setting zero does not wake a sleeping body.
    if (!IsZero(v)) rec->body->activate(true);
  }
}

glm::vec3 Rigidbody::angularVelocity() const {
  if (BodyRec* rec = BodyOf(this)) return ToGlm(rec->body->getAngularVelocity());
  return impl ? impl->angularVelocity : glm::vec3(0.0f);
}

void Rigidbody::SetAngularVelocity(const glm::vec3& w) {
  auto& I = EnsureImpl(this);
  I.angularVelocity = ClampAngular(w);
  I.angularVelocitySet = true;
  if (BodyRec* rec = DynamicBodyOf(this)) {
    rec->body->setAngularVelocity(ToBt(I.angularVelocity));
    if (!IsZero(w)) rec->body->activate(true);
  }
}

// Forces add up until the next step: (1, 0, 0) then (0, 2, 0) leaves (1, 2, 0) pending.
void Rigidbody::AddForce(const glm::vec3& force) { EnsureImpl(this).pendingForce += force; }

void Rigidbody::AddTorque(const glm::vec3& torque) { EnsureImpl(this).pendingTorque += torque; }

// False also for static, kinematic or not yet built bodies.
bool Rigidbody::IsSleeping() const {
  BodyRec* rec = DynamicBodyOf(this);
  return rec && rec->body->getActivationState() == ISLAND_SLEEPING;
}

void Rigidbody::WakeUp() {
  if (BodyRec* rec = DynamicBodyOf(this)) rec->body->activate(true);
}

void Rigidbody::Sleep() {
  if (BodyRec* rec = DynamicBodyOf(this)) {
    // Speeds are zeroed first so the body does not resume its old motion when woken.
    rec->body->setLinearVelocity(btVector3(0, 0, 0));
    rec->body->setAngularVelocity(btVector3(0, 0, 0));
    rec->body->setActivationState(ISLAND_SLEEPING);
  }
}

void Rigidbody::ApplySettings() {
  BodyRec* rec = DynamicBodyOf(this);
  if (!rec) return;  // a body made later reads the fields then
  if (PhysicsWorld* world = FindWorld(impl->worldId)) world->impl->ApplyBodySettings(rec);
}

// ---------------- Collider ----------------

Collider::~Collider() {
  if (!impl) return;
  if (PhysicsWorld* world = FindWorld(impl->worldId)) {
    if (impl->body) world->impl->RemoveBody(impl->body);
    if (impl->trigger) world->impl->RemoveTrigger(impl->trigger);
    world->impl->Forget(gameObject());
  }
  delete impl;
  impl = nullptr;
}

void Collider::OnEnable() {
  Register(this);
  // The cast is done once here so the world can poll box fields directly; it gives null for other
  // collider types.
  if (impl) impl->box = dynamic_cast<const BoxCollider*>(this);
  // Zero means no serial yet, so enabling again keeps the first one and the orderings built on it.
  if (impl && impl->serial == 0) {
    if (PhysicsWorld* world = FindWorld(impl->worldId)) impl->serial = world->impl->nextSerial++;
  }
}
void Collider::OnDisable() { Unregister(this, false); }
void Collider::OnDestroy() { Unregister(this, true); }

Rigidbody* Collider::attachedRigidbody() const {
  // This returns nullptr for a static body. Triggers and colliders without a body fall through to
  // a lookup on their own object, not its parents.
  if (impl && impl->body && impl->body->alive) return impl->body->rb;
  GameObject* go = gameObject();
  return go ? go->GetComponent<Rigidbody>() : nullptr;
}

glm::vec3 BoxCollider::halfExtentsScaled() const {
  glm::vec3 scale = gameObject() ? transform().lossyScale() : glm::vec3(1.0f);
  // The absolute value handles mirrored scales: size 2 with scale -3 gives 2 * 0.5 * -3 = -3,
  // hence a half extent of 3.
  return glm::abs(size * 0.5f * scale);
}

}  // namespace eng
