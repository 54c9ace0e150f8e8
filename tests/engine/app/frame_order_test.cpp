// One frame, every step of the frame order recorded in one journal: input sampling and the
// input hooks, the main-thread queue, Start then Update, delayed calls then routines then
// tweens, the physics step with its trigger notifications, removals, rendering.
#include <gtest/gtest.h>

#include "engine/base/main_queue.h"
#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "engine/time/time.h"
#include "engine/tween/tween.h"
#include "harness/harness.h"
#include "harness/recorder.h"

using namespace eng;
using harness::Recorder;

namespace {

TEST(FrameOrder, OneFrameRunsEveryStepInOrder) {
  std::vector<std::string> j;  // outlives the harness: teardown still writes into it
  harness::Harness::Options o;
  o.frameTime = 0.02f;  // exactly one physics step per frame
  harness::Harness h(o);
  App& app = h.app();
  app.preInputHooks.push_back([&j] { j.push_back("pre-input"); });
  app.inputHooks.push_back([&j] { j.push_back(GameInput().GetMouseButtonDown() ? "input:down" : "input"); });
  app.renderHooks.push_back([&j] { j.push_back("render"); });
  app.endOfFrameHooks.push_back([&j] { j.push_back("end-of-frame"); });

  // Frame 0 makes the bodies: a still body far from a trigger volume.
  GameObject* gate = h.scene().CreateObject("gate");
  gate->AddComponent<BoxCollider>()->isTrigger = true;
  gate->AddComponent<Recorder>(&j, "G", std::set<std::string>{"triggerEnter"});
  GameObject* body = h.scene().CreateObject("body");
  body->transform.SetPosition({0, 0, 50});
  body->AddComponent<BoxCollider>();
  body->AddComponent<Rigidbody>()->useGravity = false;
  GameObject* victim = h.scene().CreateObject("victim");
  victim->AddComponent<Recorder>(&j, "V", std::set<std::string>{"update", "disable", "destroy"});
  h.Frame();
  j.clear();

  // Everything below falls due in frame 1.
  GameInput().PostDown({10, 10});
  MainQueue().Post([&j] { j.push_back("queue"); });
  body->transform.SetPosition({0, 0, 0});  // into the volume: enter at the next step
  Recorder* c = h.scene().CreateObject("c")->AddComponent<Recorder>(&j, "C");
  c->onUpdate = [victim](Recorder& self) {
    self.gameObject()->scene().Destroy(victim);  // removed at the end of this frame
  };
  c->Invoke("call", 0.0f, [&j] { j.push_back("delayed call"); });
  c->StartRoutine(Routine().WaitSeconds(0.001f).Then([&j] { j.push_back("routine"); }));
  tween::Float(&j, c->gameObject()->ref(), 0.0f, 1.0f, 0.001f, [](float) {}).OnComplete([&j] {
    j.push_back("tween done");
  });
  j.clear();  // drop the new component's creation notes

  h.Frame();
  const std::vector<std::string> expected{
      "pre-input",                      // 1. scripted events are queued first,
      "input:down",                     //    then the pointer is sampled and the hooks run
      "queue",                          // 2. the main-thread queue
      "C:start",     "C:resume",        // 3. Start of new components (each with its resume),
      "V:update",    "C:update",        //    then every Update, in creation order
      "delayed call",                   // 4. delayed calls, routines, then tweens
      "routine",     "tween done",
      "G:triggerEnter:body",            // 5. the physics step and its notifications
      "V:disable",   "V:destroy",       // 6. removals
      "render",      "end-of-frame",    // 7. rendering
  };
  EXPECT_EQ(j, expected);
}

}  // namespace
