#pragma once
// Find-or-create single instances of scene components. `Singleton<T>::instance()` and
// `MonoSingleton<T>::Instance()` return the stored component, else the first active one found in
// the scene, else a fresh one on a new object named after the type, so a caller never gets
// nothing. The stored pointer is cleared when its component is destroyed (a scene load), so the
// next call after a reload finds the new scene's component. MonoSingleton also removes
// duplicates when they are created (its Awake must run first in the derived Awake).
#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>

#include "engine/scene/scene.h"

namespace singleton_detail {
// The readable class name of T ("AdsManager"), used to name a created object.
template <class T>
std::string TypeName() {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> s(abi::__cxa_demangle(typeid(T).name(), nullptr, nullptr, &status),
                                           std::free);
  std::string name = (status == 0 && s) ? std::string(s.get()) : std::string(typeid(T).name());
  auto colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

template <class T>
T* FindOrCreate() {
  eng::Scene& scene = eng::CurrentScene();
  if (T* found = scene.FindObjectOfType<T>()) return found;
  eng::GameObject* obj = scene.CreateObject(TypeName<T>());
  return obj->AddComponent<T>();
}
// The stored instance of T, shared by both bases: set on first use (found or created) and
// cleared when that component is destroyed.
template <class T>
class InstanceSlot {
 public:
  static T* Get() {
    if (!instance_) Store(FindOrCreate<T>());
    return instance_;
  }
  static bool Has() { return instance_ != nullptr; }
  static T* Peek() { return instance_; }
  static void Store(T* p) {
    instance_ = p;
    base_ = p;
  }
  // Compared as the base pointer: in a destructor the derived part is already gone.
  static void ClearIf(const eng::Component* dying) {
    if (base_ == dying) Store(nullptr);
  }

 private:
  static inline T* instance_ = nullptr;
  static inline const eng::Component* base_ = nullptr;
};
}  // namespace singleton_detail

template <class T>
class Singleton : public eng::Component {
 public:
  static T* instance() { return singleton_detail::InstanceSlot<T>::Get(); }
  // True when an instance is stored (without finding or creating one).
  static bool HasInstance() { return singleton_detail::InstanceSlot<T>::Has(); }

 protected:
  ~Singleton() override { singleton_detail::InstanceSlot<T>::ClearIf(this); }
};

template <class T>
class MonoSingleton : public eng::Component {
 public:
  static T* Instance() { return singleton_detail::InstanceSlot<T>::Get(); }
  static bool HasInstance() { return singleton_detail::InstanceSlot<T>::Has(); }

  // The creation step: the first one stays, a later one removes its whole object.
  void Awake() override {
    using Slot = singleton_detail::InstanceSlot<T>;
    T* self = static_cast<T*>(this);
    if (!Slot::Peek()) {
      Slot::Store(self);
      return;
    }
    if (Slot::Peek() == self) return;
    isDuplicate_ = true;
    gameObject()->scene().Destroy(gameObject());
  }
  // A duplicate's Awake has already scheduled its removal; derived creation steps stop there.
  bool isDuplicate() const { return isDuplicate_; }

 protected:
  ~MonoSingleton() override { singleton_detail::InstanceSlot<T>::ClearIf(this); }

 private:
  bool isDuplicate_ = false;
};
