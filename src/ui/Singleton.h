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

namespace ui_detail {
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
}  // namespace ui_detail

template <class T>
class Singleton : public eng::Component {
 public:
  static T* instance() {
    if (!_instance) Store(ui_detail::FindOrCreate<T>());
    return _instance;
  }
  // True when an instance is stored (without finding or creating one).
  static bool HasInstance() { return _instance != nullptr; }

 protected:
  ~Singleton() override {
    // Compared as the base pointer: the derived part is already gone here.
    if (_instanceBase == static_cast<eng::Component*>(this)) Store(nullptr);
  }

 private:
  static void Store(T* p) {
    _instance = p;
    _instanceBase = p;
  }
  static inline T* _instance = nullptr;
  static inline eng::Component* _instanceBase = nullptr;
};

template <class T>
class MonoSingleton : public eng::Component {
 public:
  static T* Instance() {
    if (!_instance) Store(ui_detail::FindOrCreate<T>());
    return _instance;
  }
  static bool HasInstance() { return _instance != nullptr; }

  // The creation step: the first one stays, a later one removes its whole object.
  void Awake() override {
    T* self = static_cast<T*>(this);
    if (!_instance) {
      Store(self);
      return;
    }
    if (_instance == self) return;
    isDuplicate_ = true;
    gameObject()->scene().Destroy(gameObject());
  }
  // A duplicate's Awake has already scheduled its removal; derived creation steps stop there.
  bool isDuplicate() const { return isDuplicate_; }

 protected:
  ~MonoSingleton() override {
    // Compared as the base pointer: the derived part is already gone here.
    if (_instanceBase == static_cast<eng::Component*>(this)) Store(nullptr);
  }

 private:
  static void Store(T* p) {
    _instance = p;
    _instanceBase = p;
  }
  static inline T* _instance = nullptr;
  static inline eng::Component* _instanceBase = nullptr;
  bool isDuplicate_ = false;
};
