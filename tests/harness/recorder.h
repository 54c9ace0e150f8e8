#pragma once
// The recording component: writes every notification it receives into a shared journal as
// "tag:what" ("P:awake", "C:update", "G:triggerEnter:body", ...), so a test can compare the
// order of everything that happened with one list. `only` limits what is written (e.g. to
// {"start", "resume", "update"}); `onUpdate` lets a test act from inside the update pass.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/physics/physics.h"
#include "engine/scene/scene.h"

namespace harness {

struct Recorder : eng::Component {
  std::vector<std::string>* journal = nullptr;
  std::string tag;
  std::set<std::string> only;  // empty: everything
  std::function<void(Recorder&)> onUpdate;

  Recorder(std::vector<std::string>* j, std::string t, std::set<std::string> what = {})
      : journal(j), tag(std::move(t)), only(std::move(what)) {}

  void Log(const std::string& what, const std::string& detail = "") {
    if (!journal || (!only.empty() && !only.count(what))) return;
    journal->push_back(tag + ":" + what + (detail.empty() ? "" : ":" + detail));
  }
  void Awake() override { Log("awake"); }
  void OnEnable() override { Log("enable"); }
  void OnDisable() override { Log("disable"); }
  void Start() override { Log("start"); }
  void Update() override {
    Log("update");
    if (onUpdate) onUpdate(*this);
  }
  void OnDestroy() override { Log("destroy"); }
  void OnApplicationPause(bool p) override { Log(p ? "pause" : "resume"); }
  void OnApplicationQuit() override { Log("quit"); }
  void OnCollisionEnter(const eng::Collision& c) override {
    Log("collision", c.gameObject ? c.gameObject->name : "");
  }
  void OnTriggerEnter(eng::Collider& other) override { Log("triggerEnter", other.gameObject()->name); }
  void OnTriggerStay(eng::Collider& other) override { Log("triggerStay", other.gameObject()->name); }
};

}  // namespace harness
