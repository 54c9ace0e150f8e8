// Scene implementation: object slots with generations, the transform tree, activation and the
// component lifecycle, deferred removal and scene loading.
#include "engine/scene/scene.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <map>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/euler_angles.hpp>

#include "engine/base/check.h"
#include "engine/base/log.h"
#include "engine/time/time.h"

namespace eng {

namespace {
// Not owned. Handles resolve through this pointer, and a scene's destructor clears it when it
// still points to that scene.
Scene* g_scene = nullptr;
// Starts at 1, so a default ObjRef, whose epoch is 0, matches no scene's epoch.
std::atomic<uint32_t> g_nextEpoch{1};

// The map lives inside a function so that it is built on first use; a RegisterScene call made
// during static initialisation then works whatever order the files are initialised in.
std::map<std::string, Scene::Builder>& Registry() {
  static std::map<std::string, Scene::Builder> r;
  return r;
}

// Brings an angle into [0, 360). fmod keeps the sign, so -90 stays -90 and becomes 270 with the
// first correction. A tiny negative such as -0.000001 rounds to exactly 360 when 360 is added,
// which the last test turns into 0.
float Wrap360(float deg) {
  float r = std::fmod(deg, 360.0f);
  if (r < 0) r += 360.0f;
  if (r >= 360.0f) r -= 360.0f;
  return r;
}

// Rotation order: z first, then x, then y (q = qy * qx * qz), the usual order of game engines.
glm::quat FromEuler(const glm::vec3& deg) {
  glm::vec3 r = glm::radians(deg);
  return glm::angleAxis(r.y, glm::vec3(0, 1, 0)) * glm::angleAxis(r.x, glm::vec3(1, 0, 0)) *
         glm::angleAxis(r.z, glm::vec3(0, 0, 1));
}

// The inverse of FromEuler: it must extract in the same Y, X, Z order, and it returns the angles
// as (x, y, z). Values come back wrapped, so an x of -30 degrees set through FromEuler reads as
// 330.
glm::vec3 ToEuler(const glm::quat& q) {
  glm::mat4 m = glm::mat4_cast(glm::normalize(q));
  float yaw, pitch, roll;
  glm::extractEulerAngleYXZ(m, yaw, pitch, roll);
  return {Wrap360(glm::degrees(pitch)), Wrap360(glm::degrees(yaw)), Wrap360(glm::degrees(roll))};
}
}  // namespace

Scene& CurrentScene() {
  assert(g_scene && "no current scene");
  return *g_scene;
}
void SetCurrentScene(Scene* scene) { g_scene = scene; }

// Asks the current scene, not the one that made the handle; while another scene is current, the
// epochs differ and the handle reads as empty.
GameObject* ObjRef::Get() const {
  if (index == 0 || !g_scene) return nullptr;
  return g_scene->Resolve(*this);
}

// ---------------- Transform ----------------

void Transform::SetLocalPosition(const glm::vec3& p) {
  localPos_ = p;
  ++poseVersion_;
}
// Normalising here keeps localRot_ a unit quaternion, so repeated small rotations do not drift
// into scaling the object.
void Transform::SetLocalRotation(const glm::quat& q) {
  localRot_ = glm::normalize(q);
  ++poseVersion_;
}
void Transform::SetLocalScale(const glm::vec3& s) {
  localScale_ = s;
  ++poseVersion_;
}
void Transform::SetLocalEulerAngles(const glm::vec3& d) { SetLocalRotation(FromEuler(d)); }
glm::vec3 Transform::localEulerAngles() const { return ToEuler(localRot_); }

// Scale acts first, then rotation, then translation, and the parent's matrix goes on the left. A
// child at local x = 3 under a root at x = 10 with scale 2 and no rotation lands at world x = 10 +
// 2 * 3 = 16.
glm::mat4 Transform::localToWorld() const {
  glm::mat4 m = glm::translate(glm::mat4(1.0f), localPos_) * glm::mat4_cast(localRot_) *
                glm::scale(glm::mat4(1.0f), localScale_);
  return parent_ ? parent_->localToWorld() * m : m;
}
glm::mat4 Transform::worldToLocal() const { return glm::inverse(localToWorld()); }

glm::vec3 Transform::position() const {
  if (!parent_) return localPos_;
  return glm::vec3(parent_->localToWorld() * glm::vec4(localPos_, 1.0f));
}
glm::quat Transform::rotation() const {
  return parent_ ? glm::normalize(parent_->rotation() * localRot_) : localRot_;
}
glm::vec3 Transform::eulerAngles() const { return ToEuler(rotation()); }
// Multiplies the scales axis by axis up the chain and ignores rotations between them, so under a
// rotated, unevenly scaled parent it is an approximation.
glm::vec3 Transform::lossyScale() const {
  return parent_ ? parent_->lossyScale() * localScale_ : localScale_;
}
void Transform::SetPosition(const glm::vec3& world) {
  if (!parent_) {
    SetLocalPosition(world);
    return;
  }
  // Inverts the parent's whole matrix, so the parent chain must have no axis scaled to zero.
  SetLocalPosition(glm::vec3(parent_->worldToLocal() * glm::vec4(world, 1.0f)));
}
void Transform::SetRotation(const glm::quat& world) {
  if (!parent_) {
    SetLocalRotation(world);
    return;
  }
  // rotation() computes parent * local, so the local value is the inverse of the parent's world
  // rotation times the wanted one.
  SetLocalRotation(glm::inverse(parent_->rotation()) * world);
}
void Transform::SetEulerAngles(const glm::vec3& d) { SetRotation(FromEuler(d)); }

void Transform::Translate(const glm::vec3& delta) {
  SetLocalPosition(localPos_ + localRot_ * delta);
}

glm::vec3 Transform::TransformPoint(const glm::vec3& p) const {
  return glm::vec3(localToWorld() * glm::vec4(p, 1.0f));
}
glm::vec3 Transform::InverseTransformPoint(const glm::vec3& p) const {
  return glm::vec3(worldToLocal() * glm::vec4(p, 1.0f));
}
glm::vec3 Transform::forward() const { return rotation() * glm::vec3(0, 0, 1); }

void Transform::SetParent(Transform* newParent, bool worldPositionStays) {
  if (newParent == parent_) return;
  bool cycle = false;
  // Walks up from the new parent. Meeting this transform on the way means the link would close a
  // loop, and the recursive world-value methods would never end.
  for (Transform* p = newParent; p && !cycle; p = p->parent_) cycle = p == this;
  DORV_CHECK(!cycle, return, "SetParent: ", owner_->name, " cannot become a child of itself or its own descendant");
  GameObject* obj = owner_;
  // The activity and the world pose have to be read while the old parent is still linked; after
  // the switch they would describe the new place.
  bool wasActive = obj->activeInHierarchy();
  glm::vec3 wp = position();
  glm::quat wr = rotation();
  glm::vec3 ws = lossyScale();
  if (parent_) {
    auto& sib = parent_->children_;
    sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
  }
  parent_ = newParent;
  // Must follow the change of parent_ and come before activeInHierarchy() is asked again, or the
  // answer remembered for the old parent would be returned.
  GameObject::ActivityChanged();
  if (parent_) parent_->children_.push_back(this);
  if (worldPositionStays) {
    SetPosition(wp);
    SetRotation(wr);
    glm::vec3 ps = parent_ ? parent_->lossyScale() : glm::vec3(1.0f);
    glm::vec3 s = ws;
    // Divides the parent's scale out: world scale 2 under a parent of scale 4 becomes local 0.5.
    // An axis where the parent's scale is 0 takes the world value, avoiding a division by zero.
    for (int i = 0; i < 3; ++i) s[i] = ps[i] != 0.0f ? ws[i] / ps[i] : ws[i];
    SetLocalScale(s);
  }
  // Counts as a pose change even when the local values are kept, because the same local values
  // under another parent give another world pose.
  ++poseVersion_;
  bool nowActive = obj->activeInHierarchy();
  // An object still being built gets its lifecycle calls from EndBuild, so nothing is sent here.
  if (!obj->building_ && wasActive != nowActive) obj->scene_->PropagateActive(obj, nowActive);
}

Transform* Transform::GetChild(int i) const {
  DORV_CHECK(i >= 0 && i < int(children_.size()), return nullptr, "GetChild: index ", i, " out of range on ",
             owner_->name, " (", children_.size(), " children)");
  return children_[size_t(i)];
}

int Transform::GetSiblingIndex() const {
  if (!parent_) return 0;
  auto& sib = parent_->children_;
  return int(std::find(sib.begin(), sib.end(), this) - sib.begin());
}
// The transform is taken out before the index is applied, so the index counts positions among the
// others: in [A, B, C], moving A to 1 gives [B, A, C]. Out-of-range values are clamped to the
// first or last place.
void Transform::SetSiblingIndex(int index) {
  if (!parent_) return;
  auto& sib = parent_->children_;
  sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
  index = std::clamp(index, 0, int(sib.size()));
  sib.insert(sib.begin() + index, this);
}
void Transform::SetAsLastSibling() { SetSiblingIndex(1 << 30); }

// A child's whole subtree is searched before its next sibling, so a match deep under the first
// child wins over a direct second child. Inactive objects are found too, and the transform itself
// is not tested.
Transform* Transform::Find(const std::string& name) const {
  for (Transform* c : children_) {
    if (c->owner_->name == name) return c;
    if (Transform* d = c->Find(name)) return d;
  }
  return nullptr;
}

// ---------------- Component ----------------

Component::~Component() = default;

Transform& Component::transform() const { return owner_->transform; }

void Component::SetEnabled(bool on) {
  if (enabled_ == on) return;
  enabled_ = on;
  // The hierarchy has not changed, but the scene's update list is filtered by enabled_ and is
  // remade only when this version moves.
  GameObject::ActivityChanged();
  // A component that is not awake yet, or whose object is inactive or still being built, just
  // keeps the flag; the later activation reads it.
  if (!owner_ || owner_->building_ || !awoken_ || !owner_->activeInHierarchy()) return;
  if (on)
    owner_->scene_->EnableComponent(this);
  else
    owner_->scene_->DisableComponent(this);
}

bool Component::isActiveAndEnabled() const {
  return enabled_ && owner_ && !owner_->building_ && owner_->activeInHierarchy();
}

// A component whose object is on its way out before it ever started takes no new calls or
// routines: it will never run again.
static bool NeverRuns(const Component* c) {
  return c->gameObject() && c->gameObject()->isPendingDestroy() && !c->started();
}

void Component::Invoke(const std::string& name, float delay, std::function<void()> fn) {
  if (NeverRuns(this)) return;
  GameScheduler().Invoke(this, name, delay, 0.0f, std::move(fn));
}
void Component::InvokeRepeating(const std::string& name, float delay, float rate,
                                std::function<void()> fn) {
  if (NeverRuns(this)) return;
  GameScheduler().Invoke(this, name, delay, rate, std::move(fn));
}
void Component::InvokeUnscaled(const std::string& name, float delay, std::function<void()> fn) {
  if (NeverRuns(this)) return;
  GameScheduler().InvokeUnscaled(this, name, delay, std::move(fn));
}
void Component::CancelInvoke(const std::string& name) { GameScheduler().Cancel(this, name); }
void Component::CancelAllInvokes() { GameScheduler().CancelAll(this); }
bool Component::IsInvoking(const std::string& name) const {
  return GameScheduler().IsPending(this, name);
}
RoutineId Component::StartRoutine(Routine routine) {
  // Returns 0 without handing the routine to the scheduler.
  if (NeverRuns(this)) return 0;
  return GameScheduler().StartRoutine(this, std::move(routine));
}
void Component::StopRoutine(RoutineId id) { GameScheduler().StopRoutine(id); }
void Component::StopAllRoutines() { GameScheduler().StopRoutines(this); }

// ---------------- GameObject ----------------

GameObject::~GameObject() = default;

// The answer is remembered per activity version. The object's own version starts at 0 and the
// shared one at 1, so the first call computes it. The recursion fills the ancestors' caches too,
// so siblings asked later stop at their parent.
bool GameObject::activeInHierarchy() const {
  if (activeCacheVersion_ == activityVersion_) return activeCache_;
  const bool active = activeSelf_ && (!transform.parent_ || transform.parent_->owner_->activeInHierarchy());
  activeCache_ = active;
  activeCacheVersion_ = activityVersion_;
  return active;
}

void GameObject::SetActive(bool on) {
  if (activeSelf_ == on) return;
  bool was = activeInHierarchy();
  activeSelf_ = on;
  ActivityChanged();
  bool now = activeInHierarchy();
  // Under an inactive parent the flag changes but the effective state does not, so no handlers
  // run; the flag takes effect when the parent is switched on.
  if (building_ || was == now) return;
  scene_->PropagateActive(this, now);
}

void GameObject::AttachComponent(std::unique_ptr<Component> c) {
  ActivityChanged();
  c->owner_ = this;
  c->id_ = scene_->nextComponentId_++;
  Component* raw = c.get();
  // Stored before Awake runs, so Awake can already find the component through GetComponent. The
  // raw pointer stays good when the vector grows, since only the owning pointers move.
  components_.push_back(std::move(c));
  if (!building_ && activeInHierarchy()) {
    // Set before the call: if Awake switches the object off and on again, PropagateActive sees the
    // flag and does not call Awake a second time.
    raw->awoken_ = true;
    raw->Awake();
    // Awake may have switched its own object off; then OnEnable waits for the next activation.
    if (raw->enabled_ && !pendingDestroy_ && activeInHierarchy()) scene_->EnableComponent(raw);
  }
}

// ---------------- Scene ----------------

Scene::Scene() : epoch_(g_nextEpoch.fetch_add(1)) {
  objects_.emplace_back();  // slot 0 means none
  // gens_ and objects_ are indexed by the same slot number and must grow together.
  gens_.push_back(0);
}

Scene::~Scene() {
  DestroyAllNow();
  if (g_scene == this) g_scene = nullptr;
}

GameObject* Scene::CreateObject(const std::string& name, GameObject* parent) {
  uint32_t idx;
  if (!freeSlots_.empty()) {
    idx = freeSlots_.back();
    freeSlots_.pop_back();
  } else {
    idx = uint32_t(objects_.size());
    objects_.emplace_back();
    gens_.push_back(1);
  }
  auto obj = std::unique_ptr<GameObject>(new GameObject());
  GameObject* raw = obj.get();
  raw->name = name;
  raw->scene_ = this;
  // A reused slot already had its generation raised in RemoveNow, so handles to the previous
  // occupant do not match this object.
  raw->ref_ = {idx, gens_[idx], epoch_};
  raw->building_ = buildDepth_ > 0;
  objects_[idx] = std::move(obj);
  raw->orderedPos_ = ordered_.size();
  ordered_.push_back(raw);
  ++liveCount_;
  if (raw->building_) buildRoots_.push_back(raw);
  // The link is written directly instead of through SetParent: the new object has no components
  // yet, so there is no activation to pass on.
  if (parent) {
    raw->transform.parent_ = &parent->transform;
    parent->transform.children_.push_back(&raw->transform);
    GameObject::ActivityChanged();
    // A child made under an object on its way out goes with it.
    if (parent->pendingDestroy_) {
      raw->pendingDestroy_ = true;
      pendingDestroy_.push_back(raw->ref_);
    }
  }
  return raw;
}

// Builds nest when a recipe instantiates another template: the inner end only lowers the depth,
// and the outermost one runs the lifecycle for everything created in between.
void Scene::EndBuild(GameObject*) {
  if (--buildDepth_ > 0) return;
  std::vector<GameObject*> created;
  // Taken as a local list because an Awake below may instantiate something, which fills and
  // empties buildRoots_ again.
  created.swap(buildRoots_);
  // All flags are cleared before the first Awake, since PropagateActive skips children that are
  // still marked as building.
  for (GameObject* o : created) o->building_ = false;
  GameObject::ActivityChanged();
  // Lifecycle runs from the top-most new objects down, parent first.
  for (GameObject* o : created) {
    Transform* p = o->transform.parent_;
    // With new objects A and its child B, only A is awakened here and B is reached through it. A
    // new object under an older parent has no such path and is awakened itself.
    bool parentNew = p && std::find(created.begin(), created.end(), p->owner_) != created.end();
    if (!parentNew && !o->pendingDestroy_) Awaken(o);
  }
}

void Scene::Awaken(GameObject* obj) {
  // An object built inactive gets no Awake now; its first activation calls it through
  // PropagateActive.
  if (!obj->activeInHierarchy()) return;
  PropagateActive(obj, true);
}

void Scene::EnableComponent(Component* c) {
  if (c->enabledCalled_) return;
  // Set before the handler, so an OnEnable that leads back here does not run twice. The flag pairs
  // each OnEnable with one OnDisable.
  c->enabledCalled_ = true;
  c->OnEnable();
}

void Scene::DisableComponent(Component* c) {
  if (!c->enabledCalled_) return;
  c->enabledCalled_ = false;
  // Only routines stop here; named delayed calls stay pending while the component is off.
  GameScheduler().StopRoutines(c);
  c->OnDisable();
}

void Scene::PropagateActive(GameObject* obj, bool nowActive) {
  if (nowActive) {
    // Walks by index because Awake or OnEnable may add components and move the vector's storage.
    // Those added are visited too, but their flags keep Awake and OnEnable from repeating.
    for (size_t i = 0; i < obj->components_.size(); ++i) {
      Component* c = obj->components_[i].get();
      if (!obj->activeInHierarchy()) return;  // a handler switched it off again
      if (!c->awoken_) {
        c->awoken_ = true;
        c->Awake();
      }
      // An object whose removal was asked for (a duplicate destroying itself in its Awake)
      // gets nothing more but its removal: no OnEnable, no Start, no update.
      if (c->enabled_ && obj->activeInHierarchy() && !obj->pendingDestroy_) EnableComponent(c);
    }
    // A copy, as handlers may re-parent or add children during the walk. The parent check below
    // drops a child that has moved elsewhere in the meantime.
    std::vector<Transform*> kids = obj->transform.children_;
    for (Transform* k : kids) {
      if (!obj->activeInHierarchy()) return;
      GameObject* ko = k->owner_;
      if (ko->activeSelf_ && !ko->building_ && ko->transform.parent_ == &obj->transform)
        PropagateActive(ko, true);
    }
  } else {
    // A handler that switches the object back on has already re-enabled everything through
    // its own activation; carrying on would leave the rest disabled on an active object.
    std::vector<Transform*> kids = obj->transform.children_;
    for (Transform* k : kids) {
      if (obj->activeInHierarchy()) return;
      GameObject* ko = k->owner_;
      if (ko->activeSelf_ && !ko->building_) PropagateActive(ko, false);
    }
    for (size_t i = 0; i < obj->components_.size(); ++i) {
      if (obj->activeInHierarchy()) return;
      DisableComponent(obj->components_[i].get());
    }
  }
}

GameObject* Scene::Instantiate(const Prefab& prefab, GameObject* parent) {
  DORV_CHECK(prefab.build, return nullptr, "Instantiate: template '", prefab.name, "' has no recipe");
  BeginBuild();
  GameObject* root = prefab.build(*this, prefab);
  if (root && parent) {
    glm::vec3 lp = root->transform.localPos_;
    glm::quat lr = root->transform.localRot_;
    glm::vec3 ls = root->transform.localScale_;
    root->transform.SetParent(&parent->transform, false);
    root->transform.localPos_ = lp;
    root->transform.localRot_ = lr;
    root->transform.localScale_ = ls;
  }
  // Runs even when the recipe returned null, to balance BeginBuild; otherwise later objects would
  // stay in the building state.
  EndBuild(root);
  // Inside an outer build the copy has not been awakened yet. After an outermost build, its Awake
  // may already have asked for its removal, in which case the pointer lasts until the end-of-frame
  // flush.
  return root;
}

GameObject* Scene::Instantiate(const Prefab& prefab, const glm::vec3& worldPos,
                               const glm::quat& worldRot, GameObject* parent) {
  DORV_CHECK(prefab.build, return nullptr, "Instantiate: template '", prefab.name, "' has no recipe");
  BeginBuild();
  GameObject* root = prefab.build(*this, prefab);
  if (root) {
    // Keeps the template's local scale, so a copy under a parent of scale 2 appears twice as
    // large. The pose is set before EndBuild so that Awake sees the final position and rotation.
    if (parent) root->transform.SetParent(&parent->transform, false);
    root->transform.SetPosition(worldPos);
    root->transform.SetRotation(worldRot);
  }
  EndBuild(root);
  return root;
}

void Scene::Destroy(GameObject* obj, float delay) {
  if (!obj) return;
  if (delay > 0.0f) {
    // The delayed call holds a handle, not the pointer: if the object is gone by then, Get returns
    // null and nothing happens.
    ObjRef ref = obj->ref();
    GameScheduler().After(delay, [ref] {
      if (GameObject* o = ref.Get()) o->scene().Destroy(o);
    });
    return;
  }
  MarkDestroy(obj);
}

// Marks the object and its whole subtree but removes nothing yet. A child marked earlier may be
// queued twice, which is harmless: after the first removal its old handle no longer resolves.
void Scene::MarkDestroy(GameObject* obj) {
  if (obj->pendingDestroy_) return;
  std::vector<GameObject*> stack{obj};
  while (!stack.empty()) {
    GameObject* o = stack.back();
    stack.pop_back();
    o->pendingDestroy_ = true;
    // Every marked object is queued, not just the top one: a child re-parented away before
    // the end of the frame is still removed (physics has already let go of it).
    pendingDestroy_.push_back(o->ref());
    // A component that never started never will: the delayed calls and routines it asked for
    // (in its Awake or OnEnable) are dropped now rather than at the end of the frame.
    for (auto& c : o->components_)
      if (!c->started_) {
        GameScheduler().CancelAll(c.get());
        GameScheduler().StopRoutines(c.get());
      }
    for (Transform* c : o->transform.children_) stack.push_back(c->owner_);
  }
  // Called once for the top object, after the whole subtree carries the mark.
  if (onMarkedForDestroy) onMarkedForDestroy(obj);
}

GameObject* Scene::Resolve(ObjRef ref) const {
  // The bounds test must come before gens_ is indexed. An object waiting for removal still
  // resolves, because its generation changes only in RemoveNow.
  if (ref.index == 0 || ref.epoch != epoch_ || ref.index >= objects_.size()) return nullptr;
  if (gens_[ref.index] != ref.gen) return nullptr;
  return objects_[ref.index].get();
}

GameObject* Scene::Find(const std::string& name) const {
  for (GameObject* o : ordered_)
    if (o && !o->building_ && o->name == name && o->activeInHierarchy()) return o;
  return nullptr;
}

std::vector<GameObject*> Scene::FindGameObjectsWithTag(const std::string& tag) const {
  std::vector<GameObject*> out;
  for (GameObject* o : ordered_)
    if (o && !o->building_ && o->tag == tag && o->activeInHierarchy()) out.push_back(o);
  return out;
}

std::vector<GameObject*> Scene::AllObjects() const {
  std::vector<GameObject*> out;
  // An upper bound: liveCount_ also includes objects still being built, which the loop leaves out.
  out.reserve(liveCount_);
  for (GameObject* o : ordered_)
    if (o && !o->building_) out.push_back(o);
  return out;
}

std::vector<GameObject*> Scene::RootObjects() const {
  std::vector<GameObject*> out;
  for (GameObject* o : ordered_)
    if (o && !o->building_ && !o->transform.parent_) out.push_back(o);
  return out;
}

void Scene::RemoveNow(GameObject* obj) {
  // Copied because each child's removal erases it from this object's list through Unlink.
  std::vector<Transform*> kids = obj->transform.children_;
  for (Transform* k : kids) RemoveNow(k->owner_);
  // Index loops: OnDisable and OnDestroy may add components to this object (they are awoken
  // but never enabled, and removed with it).
  if (obj->activeInHierarchy() && !obj->building_) {
    for (size_t i = 0; i < obj->components_.size(); ++i)
      DisableComponent(obj->components_[i].get());
  }
  for (size_t i = 0; i < obj->components_.size(); ++i) {
    Component* c = obj->components_[i].get();
    GameScheduler().CancelAll(c);
    GameScheduler().StopRoutines(c);
    // A component whose object was never active had no Awake, so it gets no OnDestroy either.
    if (c->awoken_) c->OnDestroy();
    GameScheduler().CancelAll(c);  // OnDestroy may have scheduled something
    GameScheduler().StopRoutines(c);
  }
  Unlink(obj);
  uint32_t idx = obj->ref_.index;
  // From here on old handles read as empty. A counter that wraps skips 0, the generation of the
  // reserved slot and of default handles.
  ++gens_[idx];
  if (gens_[idx] == 0) gens_[idx] = 1;
  // The object leaves its slot and the ordered list before it is freed at the end, so component
  // destructors run when it can no longer be found.
  std::unique_ptr<GameObject> dying = std::move(objects_[idx]);
  freeSlots_.push_back(idx);
  --liveCount_;
  ordered_[obj->orderedPos_] = nullptr;
  // Closes the gaps only when they are many and more than half the list: 65 holes in 100 entries
  // qualify, 65 in 200 do not. Survivors keep their order and get new positions, which the next
  // removal relies on.
  if (++orderedHoles_ > 64 && orderedHoles_ > ordered_.size() / 2) {
    // Removal runs between passes over the list (never inside one), so it can close up here.
    size_t n = 0;
    for (GameObject* o : ordered_) {
      if (!o) continue;
      o->orderedPos_ = n;
      ordered_[n++] = o;
    }
    ordered_.resize(n);
    orderedHoles_ = 0;
  }
  dying.reset();
}

void Scene::Unlink(GameObject* obj) {
  Transform& t = obj->transform;
  if (t.parent_) {
    auto& sib = t.parent_->children_;
    sib.erase(std::remove(sib.begin(), sib.end(), &t), sib.end());
    t.parent_ = nullptr;
  }
  // Children that a handler attached during the removal are not in RemoveNow's copy; they become
  // roots instead of pointing at a freed parent.
  for (Transform* k : t.children_) k->parent_ = nullptr;
  t.children_.clear();
  GameObject::ActivityChanged();
}

void Scene::FlushDestroyed() {
  // OnDisable and OnDestroy may ask for more removals, so batches are taken until none is left.
  // Entries already removed along with their parent resolve to null.
  while (!pendingDestroy_.empty()) {
    std::vector<ObjRef> batch;
    batch.swap(pendingDestroy_);
    for (ObjRef r : batch)
      if (GameObject* o = Resolve(r)) RemoveNow(o);
  }
  if (!pendingLoad_.empty()) {
    std::string name;
    // Emptied before loading, so a LoadScene call made by the new scene's Awake is kept for the
    // next flush.
    name.swap(pendingLoad_);
    LoadSceneNow(name);
  }
}

void Scene::RegisterScene(const std::string& name, Builder builder) {
  Registry()[name] = std::move(builder);
}
bool Scene::HasScene(const std::string& name) { return Registry().count(name) > 0; }

// Only one request is held: the last call before the flush wins, and the name is not looked up
// until then.
void Scene::LoadScene(const std::string& name) { pendingLoad_ = name; }

void Scene::LoadSceneNow(const std::string& name) {
  auto it = Registry().find(name);
  // Checked before anything is removed, so an unknown name leaves the running scene as it was.
  if (it == Registry().end()) {
    log::Error("LoadScene: no scene named '", name, "'");
    return;
  }
  // Only roots are examined, so the keep flag on a child does not save it when its root goes.
  for (GameObject* root : RootObjects())
    if (!root->dontDestroyOnLoad) MarkDestroy(root);
  while (!pendingDestroy_.empty()) {
    std::vector<ObjRef> batch;
    batch.swap(pendingDestroy_);
    for (ObjRef r : batch)
      if (GameObject* o = Resolve(r)) RemoveNow(o);
  }
  currentScene_ = name;
  ++loadCount_;
  // A new scene starts with time running: a popup that stopped time goes with the old scene
  // and can no longer start it again.
  time::SetScale(1.0f);
  // The builder runs as one build, so no Awake is called until the whole scene exists and objects
  // can find each other in it.
  BeginBuild();
  it->second(*this);
  EndBuild(nullptr);
}

void Scene::RunStartsAndUpdates() {
  // The components that may need a Start or an Update, in object and component order: made
  // again only after something was added, removed, switched or re-parented (which moves the
  // activity version on), and taken as this pass's own list.
  if (updateListVersion_ != GameObject::activityVersion_) {
    updateList_.clear();
    for (GameObject* o : ordered_) {
      if (!o || o->building_ || !o->activeInHierarchy()) continue;
      // A component already known to have an empty Update is left out. Learning that does not move
      // the activity version, so it stays in the present list until the next remake.
      for (auto& c : o->components_)
        if (c->enabled_ && (!c->started_ || !c->updateIsEmpty_)) updateList_.push_back(c.get());
    }
    updateListVersion_ = GameObject::activityVersion_;
  }
  const std::vector<Component*> snapshot = updateList_;  // the pass's own: an Update may remake it
  // Raw pointers are safe for this pass: removal waits for the end of the frame.
  for (Component* c : snapshot) {
    // Checked again for each component, because an earlier Start in this pass may have switched it
    // off or asked for its removal.
    if (c->started_ || !c->isActiveAndEnabled() || c->owner_->pendingDestroy_) continue;
    c->started_ = true;
    c->Start();
    if (c->isActiveAndEnabled()) c->OnApplicationPause(false);
  }
  for (Component* c : snapshot) {
    // All Starts of the pass come before the first Update. A started component whose object is
    // marked for removal still updates until the end of the frame.
    if (c->started_ && c->isActiveAndEnabled()) c->Update();
  }
}

void Scene::BroadcastPause(bool paused) {
  // Collected first, since a handler may create objects and so change the list being walked.
  std::vector<Component*> list;
  for (GameObject* o : ordered_) {
    if (!o || o->building_ || !o->activeInHierarchy()) continue;
    for (auto& c : o->components_)
      if (c->enabled_ && c->awoken_ && (c->started_ || !o->pendingDestroy_)) list.push_back(c.get());
  }
  for (Component* c : list) c->OnApplicationPause(paused);
}

void Scene::BroadcastQuit() {
  std::vector<Component*> list;
  for (GameObject* o : ordered_) {
    if (!o || o->building_) continue;
    for (auto& c : o->components_)
      if (c->awoken_ && (c->started_ || !o->pendingDestroy_)) list.push_back(c.get());
  }
  for (Component* c : list) c->OnApplicationQuit();
}

void Scene::DestroyAllNow() {
  Scene* prev = g_scene;
  // Handles resolve through the current scene, so this one is made current while OnDisable and
  // OnDestroy run, and the previous one is put back afterwards.
  g_scene = this;
  // Ignores dontDestroyOnLoad: here the objects that survive scene loads go too.
  for (GameObject* root : RootObjects()) MarkDestroy(root);
  while (!pendingDestroy_.empty()) {
    std::vector<ObjRef> batch;
    batch.swap(pendingDestroy_);
    for (ObjRef r : batch)
      if (GameObject* o = Resolve(r)) RemoveNow(o);
  }
  pendingLoad_.clear();
  g_scene = prev;
}

}  // namespace eng
