// Lifecycle edge cases: handlers that switch their own object on or off, components added while
// an object is being removed, children taken out from under a parent pending removal, and
// routines started inside StartRoutine or by a delayed call.
#include <functional>
#include <map>
#include <utility>

#include <set>

#include <gtest/gtest.h>

#include "engine/scene/scene.h"
#include "engine/time/time.h"
#include "harness/harness.h"
#include "harness/recorder.h"

using namespace eng;

namespace {

// Counts OnEnable minus OnDisable per tag, so an unbalanced pair shows up; optional hooks let a
// test act from inside a notification.
struct Counter : Component {
  std::map<std::string, int>* balance;
  std::string tag;
  std::function<void(Counter&)> onAwake, onDisable, onDestroy;
  Counter(std::map<std::string, int>* b, std::string t, std::function<void(Counter&)> awake = {})
      : balance(b), tag(std::move(t)), onAwake(std::move(awake)) {}
  void Awake() override {
    if (onAwake) onAwake(*this);
  }
  void OnEnable() override { ++(*balance)[tag]; }
  void OnDisable() override {
    --(*balance)[tag];
    if (onDisable) onDisable(*this);
  }
  void OnDestroy() override {
    if (onDestroy) onDestroy(*this);
  }
};

struct Plain : Component {};

TEST(LifecycleEdge, AwakeThatDeactivatesItsObjectGetsNoOnEnable) {
  std::map<std::string, int> bal;
  harness::Harness h;
  GameObject* o = h.scene().CreateObject("o");
  // AddComponent on a live object, and a template copy: both paths run Awake, then OnEnable.
  auto switchOff = [](Counter& self) { self.gameObject()->SetActive(false); };
  o->AddComponent<Counter>(&bal, "added", switchOff);
  EXPECT_FALSE(o->activeSelf());
  EXPECT_EQ(bal["added"], 0) << "OnEnable ran on an object its Awake had just switched off";
  o->SetActive(true);
  EXPECT_EQ(bal["added"], 1);

  Prefab p;
  p.name = "selfoff";
  p.build = [&bal, switchOff](Scene& s, const Prefab&) {
    GameObject* r = s.CreateObject("r");
    r->AddComponent<Counter>(&bal, "copy", switchOff);
    return r;
  };
  h.scene().Instantiate(p);
  EXPECT_EQ(bal["copy"], 0);
}

TEST(LifecycleEdge, OnDisableThatReactivatesLeavesEveryComponentEnabled) {
  std::map<std::string, int> bal;
  harness::Harness h;
  GameObject* o = h.scene().CreateObject("o");
  GameObject* kid = h.scene().CreateObject("kid", o);
  kid->AddComponent<Counter>(&bal, "kid");
  Counter* a = o->AddComponent<Counter>(&bal, "a");
  o->AddComponent<Counter>(&bal, "b");
  bool once = true;
  a->onDisable = [&once](Counter& self) {
    if (std::exchange(once, false)) self.gameObject()->SetActive(true);
  };
  o->SetActive(false);
  ASSERT_TRUE(o->activeInHierarchy());
  // Whatever ran in between, an active object's components end up enabled exactly once.
  EXPECT_EQ(bal["a"], 1);
  EXPECT_EQ(bal["b"], 1) << "b was switched off although its object is active again";
  EXPECT_EQ(bal["kid"], 1);
}

TEST(LifecycleEdge, ChildMovedAwayDuringDeactivationStaysEnabledUnderItsNewParent) {
  std::map<std::string, int> bal;
  harness::Harness h;
  GameObject* o = h.scene().CreateObject("o");
  GameObject* elsewhere = h.scene().CreateObject("elsewhere");
  GameObject* first = h.scene().CreateObject("first", o);
  GameObject* second = h.scene().CreateObject("second", o);
  second->AddComponent<Counter>(&bal, "second");
  first->AddComponent<Counter>(&bal, "first")->onDisable = [&](Counter&) {
    second->transform.SetParent(&elsewhere->transform);
  };
  o->SetActive(false);
  ASSERT_TRUE(second->activeInHierarchy());
  EXPECT_EQ(bal["first"], 0);
  EXPECT_EQ(bal["second"], 1) << "switched off although it now hangs under an active object";
}

TEST(LifecycleEdge, ComponentAddedDuringRemovalIsRemovedToo) {
  std::map<std::string, int> bal;
  harness::Harness h;
  GameObject* o = h.scene().CreateObject("o");
  bool lateDestroyed = false;
  o->AddComponent<Counter>(&bal, "first")->onDestroy = [&](Counter& self) {
    auto* late = self.gameObject()->AddComponent<Counter>(&bal, "late");
    late->onDestroy = [&](Counter&) { lateDestroyed = true; };
  };
  ObjRef ref = o->ref();
  h.scene().Destroy(o);
  h.Frame();
  EXPECT_FALSE(ref.IsValid());
  EXPECT_TRUE(lateDestroyed);
  EXPECT_EQ(bal["late"], 0) << "a component added to a dying object is not switched on";
}

TEST(LifecycleEdge, ChildTakenOutOfAParentPendingRemovalIsStillRemoved) {
  harness::Harness h;
  GameObject* parent = h.scene().CreateObject("parent");
  GameObject* child = h.scene().CreateObject("child", parent);
  ObjRef childRef = child->ref();
  h.scene().Destroy(parent);
  ASSERT_TRUE(child->isPendingDestroy());
  // Physics has already let go of it, so it cannot come back: it goes with the marked tree.
  child->transform.SetParent(nullptr);
  h.Frame();
  EXPECT_FALSE(childRef.IsValid()) << "a child marked for removal was left alive";
  EXPECT_EQ(h.scene().objectCount(), 0u);
}

TEST(LifecycleEdge, WaitUntilAfterLeadingActionsIsFirstCheckedInTheNextPass) {
  harness::Harness h;
  Plain* d = h.scene().CreateObject("o")->AddComponent<Plain>();
  int checks = 0, done = 0;
  d->StartRoutine(Routine()
                      .Then([] {})
                      .WaitUntil([&] {
                        ++checks;
                        return true;
                      })
                      .Then([&] { ++done; }));
  EXPECT_EQ(checks, 0) << "the condition is not checked inside StartRoutine";
  EXPECT_EQ(done, 0);
  h.Frame();
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(done, 1);
}

TEST(LifecycleEdge, RoutineStartedByADelayedCallWaitsForTheNextPass) {
  harness::Harness h;
  Plain* d = h.scene().CreateObject("o")->AddComponent<Plain>();
  int checks = 0, done = 0;
  d->Invoke("go", 0.0f, [&] {
    d->StartRoutine(Routine()
                        .WaitUntil([&] {
                          ++checks;
                          return true;
                        })
                        .Then([&] { ++done; }));
  });
  h.Frame();  // the call fires and starts the routine
  EXPECT_EQ(checks, 0) << "a routine started during the timer pass ran in that same pass";
  h.Frame();
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(done, 1);
}

// Records start / resume / update into a journal.
const std::set<std::string> kStartAndUpdate{"start", "pause", "resume", "update"};

TEST(LifecycleEdge, DestroyInsideAwakeOrForParentAndChildTogetherRemovesEachOnceChildrenFirst) {
  std::vector<std::string> order;
  std::map<std::string, int> bal;
  harness::Harness h;
  auto logDestroy = [&order](Counter& self) { order.push_back(self.tag); };
  // Destroyed from its own child's Awake while the copy is being woken.
  Prefab p;
  p.name = "doomed";
  p.build = [&](Scene& s, const Prefab&) {
    GameObject* r = s.CreateObject("r");
    r->AddComponent<Counter>(&bal, "r")->onDestroy = logDestroy;
    GameObject* k = s.CreateObject("k", r);
    auto* kc = k->AddComponent<Counter>(&bal, "k", [](Counter& self) {
      GameObject* root = self.transform().parent()->gameObject();
      root->scene().Destroy(root);
    });
    kc->onDestroy = logDestroy;
    return r;
  };
  ObjRef copy = h.scene().Instantiate(p)->ref();
  // A parent and its child asked for in the same frame, child first.
  GameObject* a = h.scene().CreateObject("a");
  GameObject* b = h.scene().CreateObject("b", a);
  a->AddComponent<Counter>(&bal, "a")->onDestroy = logDestroy;
  b->AddComponent<Counter>(&bal, "b")->onDestroy = logDestroy;
  h.scene().Destroy(b);
  h.scene().Destroy(a);
  h.Frame();
  EXPECT_FALSE(copy.IsValid());
  EXPECT_EQ(order, (std::vector<std::string>{"k", "r", "b", "a"}));
  for (auto& [tag, n] : bal) EXPECT_EQ(n, 0) << tag << " left enabled or disabled twice";
  EXPECT_EQ(h.scene().objectCount(), 0u);
}

TEST(LifecycleEdge, StartRunsOnceBeforeTheFirstUpdateFollowedByOneResume) {
  std::vector<std::string> j;
  harness::Harness h;
  GameObject* o = h.scene().CreateObject("o");
  harness::Recorder* a = o->AddComponent<harness::Recorder>(&j, "a", kStartAndUpdate);
  harness::Recorder* off = o->AddComponent<harness::Recorder>(&j, "off", kStartAndUpdate);
  off->SetEnabled(false);
  a->onUpdate = [&](harness::Recorder& self) {
    if (self.gameObject()->GetComponent<Plain>()) return;
    self.gameObject()->AddComponent<Plain>();
    self.gameObject()->scene().CreateObject("late")->AddComponent<harness::Recorder>(&j, "late", kStartAndUpdate);
  };
  h.Frame();
  EXPECT_EQ(j, (std::vector<std::string>{"a:start", "a:resume", "a:update"}))
      << "a component added during the update pass starts next frame";
  j.clear();
  off->SetEnabled(true);
  h.Frame();
  EXPECT_EQ(j, (std::vector<std::string>{"off:start", "off:resume", "late:start", "late:resume",
                                         "a:update", "off:update", "late:update"}));
  j.clear();
  o->SetActive(false);
  o->SetActive(true);
  h.Frame();
  EXPECT_EQ(j, (std::vector<std::string>{"a:update", "off:update", "late:update"}))
      << "Start and its resume come once per component, not once per activation";
}

// The frame loop keeps its list of components to update from frame to frame; every change that
// matters between two steady frames must still show in the next one.
TEST(LifecycleEdge, UpdatesFollowChangesMadeBetweenSteadyFrames) {
  std::vector<std::string> j;
  harness::Harness h;
  GameObject* a = h.scene().CreateObject("a");
  GameObject* b = h.scene().CreateObject("b");
  GameObject* shelf = h.scene().CreateObject("shelf");
  shelf->SetActive(false);
  a->AddComponent<harness::Recorder>(&j, "a", kStartAndUpdate);
  harness::Recorder* rb = b->AddComponent<harness::Recorder>(&j, "b", kStartAndUpdate);
  h.Frames(3);
  j.clear();
  auto step = [&] {
    j.clear();
    h.Frame();
    return j;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(step(), (V{"a:update", "b:update"}));
  b->transform.SetParent(&shelf->transform);  // under an inactive object
  EXPECT_EQ(step(), (V{"a:update"}));
  b->transform.SetParent(nullptr);
  EXPECT_EQ(step(), (V{"a:update", "b:update"}));
  rb->SetEnabled(false);
  EXPECT_EQ(step(), (V{"a:update"}));
  h.scene().CreateObject("unrelated", a);  // some other change while b is off
  EXPECT_EQ(step(), (V{"a:update"}));
  rb->SetEnabled(true);
  EXPECT_EQ(step(), (V{"a:update", "b:update"}));
  a->AddComponent<harness::Recorder>(&j, "a2", kStartAndUpdate);  // Awake and OnEnable only
  EXPECT_EQ(step(), (V{"a2:start", "a2:resume", "a:update", "a2:update", "b:update"}));
  h.scene().Destroy(a);
  h.Frame();  // removed at the end of this frame
  EXPECT_EQ(step(), (V{"b:update"}));
  shelf->AddComponent<harness::Recorder>(&j, "s", kStartAndUpdate);
  EXPECT_EQ(step(), V{"b:update"}) << "a component of an inactive object neither starts nor updates";
  shelf->SetActive(true);
  EXPECT_EQ(step(), (V{"s:start", "s:resume", "b:update", "s:update"}));
}

}  // namespace
