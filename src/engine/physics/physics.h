#pragma once
// Rigid-body physics on Bullet, behind components: Rigidbody (mass, drag, velocities, one-step
// forces and torques, sleeping), BoxCollider (solid or trigger, with a shared PhysicMaterial),
// and the PhysicsWorld that steps at a fixed 0.02 s and then dispatches contact-start and
// trigger enter/stay notifications to the components of both objects.
//
// Rules the game relies on:
// - A collider without a Rigidbody on its object is static. A Rigidbody whose object has a
//   parent (a cube waiting on the launcher) is kinematic and follows its transform; once the
//   object is a root it is simulated.
// - A script that sets a simulated body's transform teleports the body (the world reads
//   Transform::poseVersion to notice it).
// - AddForce / AddTorque in the default mode act for one physics step: the velocity changes by
//   F*dt/m, the angular velocity by I^-1*tau*dt, at the next step.
// - Angular velocity is capped at 7 rad/s.
// - Contact start is reported once per pair when two solid colliders begin to touch, to both
//   objects' components (first the one Bullet lists first, a fixed order), after the step.
// - A trigger reports enter when a collider starts to overlap it and stay once per step for
//   every overlapping collider, sleeping or not. A body switched off or removed leaves
//   silently and takes part in no further triggers from that moment.
// - Removal waits for the end of the frame: every contact found in the step whose handlers ask
//   for a body's removal is still reported for it (a bomb touching two cubes in one step takes
//   both); from the next step on it takes part in no contacts. A body switched off by a handler
//   is told nothing more at once.
// - Touching materials combine friction and bounciness as the average of the two: static
//   friction while the bodies stick at a contact, dynamic friction while they slide there.
// - Layers: a collider's layer is its object's layer; each trigger has a mask of layers it sees.
// - Same seed, same inputs, same fixed steps: same board.
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/scene/scene.h"

namespace eng {

class PhysicsWorld;
class Rigidbody;

struct PhysicMaterial {
  float dynamicFriction = 0.6f;
  float staticFriction = 0.6f;
  float bounciness = 0.0f;
};
using PhysicMaterialPtr = std::shared_ptr<PhysicMaterial>;

// What a contact-start handler is told about the other side. Handlers run after the step on
// every component of the object (enabled or not, so a handler can switch a script back on); a
// side switched off by an earlier handler is told nothing more, a side whose removal an earlier
// handler asked for is still told about the rest of this step's contacts.
struct Collision {
  GameObject* gameObject = nullptr;  // the other object
  Collider* collider = nullptr;      // the other collider
  Rigidbody* rigidbody = nullptr;    // the other body, or nullptr for a static collider
  glm::vec3 point{0.0f};             // world, the middle of the touching contact points
  glm::vec3 relativeVelocity{0.0f};  // the other body's velocity relative to this one, before the step
};

// The body is made at the next physics step after it is enabled (so fields set right after
// AddComponent count) and only together with a solid collider on the same object; a Rigidbody
// alone is not simulated and keeps the velocities it is given until a collider joins it.
// Changed mass, drag and gravity settings are picked up at the next step (ApplySettings: now).
class Rigidbody : public Component {
 public:
  float mass = 1.0f;
  float drag = 0.0f;          // linear damping per second: v *= (1 - drag*dt) every step
  float angularDrag = 0.05f;  // angular damping per second, the same way
  bool useGravity = true;
  bool isKinematic = false;   // also kinematic while the object has a parent
  static constexpr float kMaxAngularVelocity = 7.0f;

  glm::vec3 velocity() const;
  void SetVelocity(const glm::vec3& v);
  glm::vec3 angularVelocity() const;
  void SetAngularVelocity(const glm::vec3& w);
  void AddForce(const glm::vec3& force);    // one step
  void AddTorque(const glm::vec3& torque);  // one step, world axes
  bool IsSleeping() const;
  void WakeUp();
  void Sleep();
  // Applies changed mass/drag/gravity settings to the live body.
  void ApplySettings();

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  ~Rigidbody() override;

  // --- internals ---
  struct Impl;
  Impl* impl = nullptr;
};

// Solid colliders of an object form one body (static without a Rigidbody). Size, center, scale,
// material and isTrigger changes are noticed at the next step.
class Collider : public Component {
 public:
  bool isTrigger = false;
  PhysicMaterialPtr material;   // shared; nullptr means the default material
  uint32_t triggerMask = ~0u;   // triggers: layers (bit per layer) they detect
  Rigidbody* attachedRigidbody() const;

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

  ~Collider() override;
  struct Impl;
  Impl* impl = nullptr;

 protected:
  friend class PhysicsWorld;
  virtual glm::vec3 halfExtentsScaled() const = 0;
  virtual glm::vec3 centerOffset() const = 0;
};

class BoxCollider : public Collider {
 public:
  glm::vec3 size{1.0f};
  glm::vec3 center{0.0f};
  ~BoxCollider() override = default;

 protected:
  glm::vec3 halfExtentsScaled() const override;
  glm::vec3 centerOffset() const override { return center; }
};

struct PhysicsStats {
  int bodies = 0;
  int awakeBodies = 0;
  int contactsDispatched = 0;
  int steps = 0;
};

class PhysicsWorld {
 public:
  PhysicsWorld();
  ~PhysicsWorld();
  void SetGravity(const glm::vec3& g);
  glm::vec3 gravity() const;
  // One fixed step: sync moved transforms, step Bullet, write poses back, then dispatch contact
  // starts and trigger notifications.
  void Step(float dt);
  // Frame step: as many fixed steps as the scaled time since the last frame asks for (at most
  // maxStepsPerFrame; the remainder is dropped beyond that).
  void Advance(float scaledDelta);
  int maxStepsPerFrame = 8;
  float fixedDeltaTime = 0.02f;
  void Clear();  // removes every body (scene teardown)
  const PhysicsStats& stats() const;

  // Two bodies count as touching while a contact point of theirs is at most this far apart.
  static constexpr float kTouchDistance = 0.01f;

  // The scene's removal hook (Scene::onMarkedForDestroy): drops the bodies and triggers of the
  // object and its children at once. The world installs it on an object's scene when the first
  // body of that scene is made, unless the hook is already taken; an owner that takes the hook
  // for itself calls this from its own hook.
  static void NotifyMarkedForDestroy(GameObject* obj);

  // Test hook: the friction the last solve used at the current contact between the two
  // colliders' bodies (static or dynamic, see above), or -1 when they are not in contact.
  float ContactFriction(const Collider& a, const Collider& b) const;

  struct Impl;
  std::unique_ptr<Impl> impl;
};

PhysicsWorld& GamePhysics();
void SetGamePhysics(PhysicsWorld* world);

}  // namespace eng
