#pragma once
// The scene: objects with names, tags, layers and active flags, a parent/child transform tree,
// and components with their lifecycle. The scene owns every object; everything else refers to
// objects through generation-checked handles (ObjRef, Ref<T>) that read as empty once the
// object is gone. Removal is deferred to the end of the frame.
//
// Lifecycle of a component (the frame loop in engine/app drives it):
//   Awake      once, when the component exists on an object that is active in the hierarchy
//              (right away for AddComponent on a live active object; for templates and scene
//              builders, after the whole tree is built, parent first)
//   OnEnable   every time it becomes active-and-enabled (parent first)
//   Start      once, before its first Update (components added during a frame start next frame)
//   Update     every frame while active-and-enabled
//   OnDisable  every time it stops being active-and-enabled (children first)
//   OnDestroy  once, when its object is removed at the end of the frame (children first)
//   OnApplicationPause(false) once right after Start (as phones do), and on every pause/resume
//   OnApplicationQuit when the app quits
// An object whose removal is asked for before its components started (a duplicate singleton
// destroying itself in its Awake) gets nothing after that but its removal: no OnEnable, Start,
// update, pause, resume or quit, and its delayed calls and routines are dropped.
//   OnCollisionEnter / OnTriggerEnter / OnTriggerStay from the physics step
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/time/time.h"

namespace eng {

class GameObject;
class Component;
class Scene;
class Collider;
struct Collision;

// Handle to an object: {slot index, generation, scene epoch}. Zero means none. A removed
// object's slot gets a new generation, so every old handle reads as empty and removing twice is
// harmless. Every Scene has an epoch of its own (a new app builds a new scene), so a handle from
// an earlier scene never resolves in a later one, even where slot and generation match.
struct ObjRef {
  uint32_t index = 0;
  uint32_t gen = 0;
  uint32_t epoch = 0;
  GameObject* Get() const;  // nullptr when empty or gone
  bool IsValid() const { return Get() != nullptr; }
  explicit operator bool() const { return IsValid(); }
  bool operator==(const ObjRef& o) const {
    return index == o.index && gen == o.gen && epoch == o.epoch;
  }
};

// Handle to a component (or to a GameObject itself): empty once its object is gone.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* p);  // defined below GameObject
  T* get() const { return obj_.Get() ? ptr_ : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(const Ref& o) const { return get() == o.get(); }
  ObjRef object() const { return obj_; }

 private:
  ObjRef obj_;
  T* ptr_ = nullptr;
};

// Position, rotation and scale of an object relative to its parent. World values are computed
// through the parent chain on every call (trees are shallow), so nothing goes stale.
class Transform {
 public:
  explicit Transform(GameObject* owner) : owner_(owner) {}

  GameObject* gameObject() const { return owner_; }

  const glm::vec3& localPosition() const { return localPos_; }
  const glm::quat& localRotation() const { return localRot_; }
  const glm::vec3& localScale() const { return localScale_; }
  void SetLocalPosition(const glm::vec3& p);
  void SetLocalRotation(const glm::quat& q);
  void SetLocalScale(const glm::vec3& s);
  void SetLocalEulerAngles(const glm::vec3& degrees);
  glm::vec3 localEulerAngles() const;

  glm::vec3 position() const;  // world
  glm::quat rotation() const;  // world
  glm::vec3 eulerAngles() const;  // world, degrees, each in [0, 360)
  glm::vec3 lossyScale() const;
  void SetPosition(const glm::vec3& world);
  void SetRotation(const glm::quat& world);
  void SetEulerAngles(const glm::vec3& worldDegrees);

  // Moves by `delta` along this object's own axes, measured in its parent's units: the parent's
  // scale applies, the object's own scale does not (a screen object under a canvas moves in
  // reference units, so 2 units are 1 window pixel at 540 x 960).
  void Translate(const glm::vec3& delta);

  glm::mat4 localToWorld() const;
  glm::mat4 worldToLocal() const;
  glm::vec3 TransformPoint(const glm::vec3& local) const;
  glm::vec3 InverseTransformPoint(const glm::vec3& world) const;
  glm::vec3 forward() const;

  Transform* parent() const { return parent_; }
  // Re-parents; with worldPositionStays the world pose is kept, else the local values are kept.
  // nullptr makes the object a root.
  void SetParent(Transform* newParent, bool worldPositionStays = true);
  int childCount() const { return int(children_.size()); }
  Transform* GetChild(int i) const;  // 0 <= i < childCount() (checked)
  const std::vector<Transform*>& children() const { return children_; }
  int GetSiblingIndex() const;
  void SetSiblingIndex(int index);
  void SetAsFirstSibling() { SetSiblingIndex(0); }
  void SetAsLastSibling();
  // Searches the children (recursively, depth first) for an object of that name.
  Transform* Find(const std::string& name) const;

  // Bumped on every direct change of this transform; physics uses it to notice that a script
  // moved a body (a teleport).
  uint32_t poseVersion() const { return poseVersion_; }

 private:
  friend class Scene;
  friend class GameObject;
  GameObject* owner_;
  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;
  glm::vec3 localPos_{0.0f};
  glm::quat localRot_{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 localScale_{1.0f};
  uint32_t poseVersion_ = 0;
};

class Component {
 public:
  Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;
  virtual ~Component();

  GameObject* gameObject() const { return owner_; }
  Transform& transform() const;
  bool enabled() const { return enabled_; }
  void SetEnabled(bool on);
  bool isActiveAndEnabled() const;
  uint64_t id() const { return id_; }
  bool started() const { return started_; }

  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void OnDisable() {}
  virtual void Start() {}
  // The frame loop stops calling Update on a component whose class does not override it (the
  // first call here tells it so): most objects' components have nothing to do each frame.
  virtual void Update() { updateIsEmpty_ = true; }
  virtual void OnDestroy() {}
  virtual void OnApplicationPause(bool paused) {}
  virtual void OnApplicationQuit() {}
  virtual void OnCollisionEnter(const Collision& collision) {}
  virtual void OnTriggerEnter(Collider& other) {}
  virtual void OnTriggerStay(Collider& other) {}

  // Named delayed and repeating calls in game time. They keep running while the object is
  // inactive and are dropped with the component. Cancelling by name cancels every pending call
  // of that name on this component.
  void Invoke(const std::string& name, float delay, std::function<void()> fn);
  void InvokeRepeating(const std::string& name, float delay, float rate, std::function<void()> fn);
  // A named call counted in unscaled time: it runs on at time scale 0 and while the app is
  // paused (an overlay that waits for a network answer, not for the game).
  void InvokeUnscaled(const std::string& name, float delay, std::function<void()> fn);
  void CancelInvoke(const std::string& name);
  void CancelAllInvokes();
  bool IsInvoking(const std::string& name) const;

  // Routines (see Routine); stopped when the object is deactivated or removed.
  RoutineId StartRoutine(Routine routine);
  void StopRoutine(RoutineId id);
  void StopAllRoutines();

 private:
  friend class GameObject;
  friend class Scene;
  GameObject* owner_ = nullptr;
  uint64_t id_ = 0;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool updateIsEmpty_ = false;
  bool enabledCalled_ = false;  // OnEnable ran without a matching OnDisable
};

class GameObject {
 public:
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;
  ~GameObject();

  std::string name;
  std::string tag;
  int layer = 0;
  Transform transform{this};

  Scene& scene() const { return *scene_; }
  ObjRef ref() const { return ref_; }
  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const;
  void SetActive(bool on);
  bool isPendingDestroy() const { return pendingDestroy_; }
  // Survives scene loads (only meaningful on root objects).
  bool dontDestroyOnLoad = false;

  template <class T, class... A>
  T* AddComponent(A&&... args) {
    auto c = std::make_unique<T>(std::forward<A>(args)...);
    T* raw = c.get();
    AttachComponent(std::move(c));
    return raw;
  }
  template <class T>
  T* GetComponent() const {
    for (auto& c : components_)
      if (auto p = dynamic_cast<T*>(c.get())) return p;
    return nullptr;
  }
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const;
  template <class T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

 private:
  friend class Scene;
  friend class Transform;
  friend class Component;
  GameObject() = default;
  void AttachComponent(std::unique_ptr<Component> c);

  Scene* scene_ = nullptr;
  ObjRef ref_;
  size_t orderedPos_ = 0;  // its place in the scene's creation-ordered list
  bool activeSelf_ = true;
  bool pendingDestroy_ = false;
  bool building_ = false;  // part of a tree under construction: no lifecycle calls yet
  // activeInHierarchy, remembered until any object anywhere is switched on or off or changes
  // parent (each of those moves the shared version on): the renderer and the frame loop ask it
  // for every component of every frame.
  static inline uint64_t activityVersion_ = 1;
  mutable uint64_t activeCacheVersion_ = 0;
  mutable bool activeCache_ = false;
  static void ActivityChanged() { ++activityVersion_; }
  std::vector<std::unique_ptr<Component>> components_;
};

// Settings a template carries that the game may change at run time; every copy made afterwards
// sees the new values (the content's builder reads them when it builds a copy).
struct BodySettings {
  float mass = 1.0f;
  float drag = 0.0f;
  float angularDrag = 0.05f;
};

// A template: a recipe that builds an object tree, plus its changeable settings.
struct Prefab {
  std::string name;
  // Builds the tree with Scene::CreateObject; lifecycle calls wait until the copy is finished.
  std::function<GameObject*(Scene&, const Prefab&)> build;
  BodySettings body;
  std::shared_ptr<void> material;  // the physics material shared by copies (an eng::PhysicMaterial)
};
using PrefabPtr = std::shared_ptr<Prefab>;

class Scene {
 public:
  Scene();
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // Creates a live object (active, no parent unless given). Inside a template or scene build the
  // object's lifecycle waits until the build finishes.
  GameObject* CreateObject(const std::string& name, GameObject* parent = nullptr);

  // Copies a template. The first form keeps the template's local pose under `parent`; the second
  // places the copy at a world pose. Awake and OnEnable run before it returns.
  GameObject* Instantiate(const Prefab& prefab, GameObject* parent = nullptr);
  GameObject* Instantiate(const Prefab& prefab, const glm::vec3& worldPos, const glm::quat& worldRot,
                          GameObject* parent = nullptr);

  // Removal at the end of the frame (with its children). Until then the object can still be
  // found; physics ignores it at once. With a delay, in game time.
  void Destroy(GameObject* obj, float delay = 0.0f);

  GameObject* Resolve(ObjRef ref) const;
  GameObject* Find(const std::string& name) const;  // first active root-or-child object with that name
  std::vector<GameObject*> FindGameObjectsWithTag(const std::string& tag) const;

  // Components by type, in object creation order. Active-and-enabled only unless includeInactive.
  template <class T>
  std::vector<T*> FindObjectsOfType(bool includeInactive = false) const {
    std::vector<T*> out;
    for (GameObject* o : ordered_) {
      if (!o) continue;
      if (o->building_) continue;
      for (auto& c : o->components_)
        if (auto p = dynamic_cast<T*>(c.get()))
          if (includeInactive || p->isActiveAndEnabled()) out.push_back(p);
    }
    return out;
  }
  template <class T>
  T* FindObjectOfType(bool includeInactive = false) const {
    for (GameObject* o : ordered_) {
      if (!o || o->building_) continue;
      for (auto& c : o->components_)
        if (auto p = dynamic_cast<T*>(c.get()))
          if (includeInactive || p->isActiveAndEnabled()) return p;
    }
    return nullptr;
  }
  // Every live object (including inactive ones), in creation order.
  std::vector<GameObject*> AllObjects() const;
  std::vector<GameObject*> RootObjects() const;
  size_t objectCount() const { return liveCount_; }

  // Scene loading by name from a registry of builders. LoadScene takes effect at the end of the
  // frame: every object not marked dontDestroyOnLoad is removed, then the builder runs.
  using Builder = std::function<void(Scene&)>;
  static void RegisterScene(const std::string& name, Builder builder);
  static bool HasScene(const std::string& name);
  void LoadScene(const std::string& name);
  // Loads right now (used at start-up and by tests); same steps as the deferred load.
  void LoadSceneNow(const std::string& name);
  const std::string& currentSceneName() const { return currentScene_; }
  int sceneLoadCount() const { return loadCount_; }
  uint32_t epoch() const { return epoch_; }  // stamped on every handle of this scene

  // --- driven by the frame loop ---
  void RunStartsAndUpdates();        // Start for new components, then Update for all
  void FlushDestroyed();             // end of frame: removal, then a pending scene load
  void BroadcastPause(bool paused);  // OnApplicationPause
  void BroadcastQuit();              // OnApplicationQuit
  void DestroyAllNow();              // tears everything down (app exit, tests)

  // Hooks other engine modules use to learn about removals (physics drops bodies at once).
  std::function<void(GameObject*)> onMarkedForDestroy;

 private:
  friend class GameObject;
  friend class Transform;
  friend class Component;
  struct Slot {
    uint32_t gen = 1;
  };
  void BeginBuild() { ++buildDepth_; }
  void EndBuild(GameObject* root);
  void Awaken(GameObject* obj);                      // Awake + OnEnable through a subtree, parent first
  void PropagateActive(GameObject* obj, bool nowActive);
  void EnableComponent(Component* c);
  void DisableComponent(Component* c);
  void MarkDestroy(GameObject* obj);
  void RemoveNow(GameObject* obj);
  void Unlink(GameObject* obj);

  uint32_t epoch_;
  std::vector<std::unique_ptr<GameObject>> objects_;  // by slot (slots are reused)
  // Every live object in creation order (removed ones are null until the next compaction):
  // what the scene walks, so that the order of finds, updates and notifications never depends
  // on which slots earlier objects happened to free (a short-lived effect freed a frame sooner
  // must not change which cube a search meets first).
  std::vector<GameObject*> ordered_;
  size_t orderedHoles_ = 0;
  std::vector<Component*> updateList_;     // what may need Start or Update (see RunStartsAndUpdates)
  uint64_t updateListVersion_ = 0;         // the activity version updateList_ was made at
  std::vector<uint32_t> gens_;
  std::vector<uint32_t> freeSlots_;
  std::vector<ObjRef> pendingDestroy_;
  size_t liveCount_ = 0;
  int buildDepth_ = 0;
  std::vector<GameObject*> buildRoots_;
  uint64_t nextComponentId_ = 1;
  std::string pendingLoad_;
  std::string currentScene_;
  int loadCount_ = 0;
};

// The scene of the running app (set by the app; tests get one from the harness).
Scene& CurrentScene();
void SetCurrentScene(Scene* scene);

// ---- template definitions ----
template <class T>
Ref<T>::Ref(T* p) {
  if (!p) return;
  if constexpr (std::is_base_of_v<GameObject, T>) {
    obj_ = p->ref();
  } else {
    obj_ = p->gameObject()->ref();
  }
  ptr_ = p;
}

template <class T>
T* GameObject::GetComponentInChildren(bool includeInactive) const {
  if (!includeInactive && !activeInHierarchy()) return nullptr;
  if (auto p = GetComponent<T>()) return p;
  for (Transform* c : transform.children()) {
    if (auto p = c->gameObject()->GetComponentInChildren<T>(includeInactive)) return p;
  }
  return nullptr;
}

template <class T>
std::vector<T*> GameObject::GetComponentsInChildren(bool includeInactive) const {
  std::vector<T*> out;
  if (!includeInactive && !activeInHierarchy()) return out;
  for (auto& c : components_)
    if (auto p = dynamic_cast<T*>(c.get())) out.push_back(p);
  for (Transform* c : transform.children()) {
    auto sub = c->gameObject()->GetComponentsInChildren<T>(includeInactive);
    out.insert(out.end(), sub.begin(), sub.end());
  }
  return out;
}

}  // namespace eng
