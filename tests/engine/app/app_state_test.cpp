// Per-app state: two apps made one after the other share nothing (clock, calls, tweens,
// pointer, selection, random stream, screen, bodies, objects), and a handle kept from an
// earlier scene never resolves in a later one.
#include <gtest/gtest.h>

#include "engine/app/app_state.h"
#include "engine/base/main_queue.h"
#include "engine/physics/physics.h"
#include "harness/harness.h"

using namespace eng;

namespace {

struct Plain : Component {};

TEST(AppState, TwoHarnessAppsOneAfterTheOtherShareNoState) {
  ObjRef kept;
  Ref<Plain> keptComponent;
  float firstDraw = 0.0f;
  const AppState* firstState = nullptr;
  {
    harness::Harness a;
    firstState = &a.app().state();
    EXPECT_EQ(&CurrentAppState(), firstState);
    firstDraw = GameRandom().Range(0.0f, 1.0f);
    GameRandom().Range(0.0f, 1.0f);
    GameObject* o = a.scene().CreateObject("kept");
    o->AddComponent<BoxCollider>();
    o->AddComponent<Rigidbody>();
    keptComponent = o->AddComponent<Plain>();
    kept = o->ref();
    keptComponent->Invoke("later", 100.0f, [] {});
    GameScheduler().After(100.0f, [] {});
    tween::Float(&kept, kept, 0.0f, 1.0f, 100.0f, [](float) {});
    time::SetScale(0.5f);
    GameScreen().width = 123;
    a.Press({10, 10});
    a.Frames(3);
    EventSystem::current().SetSelectedGameObject(o);
    ASSERT_TRUE(GameInput().GetMouseButton());
    ASSERT_GT(GameClock().time, 0.0f);
    ASSERT_EQ(GamePhysics().stats().bodies, 1);
  }
  EXPECT_FALSE(kept.IsValid()) << "no app, no scene: nothing resolves";
  harness::Harness b;
  const Clock& c = GameClock();
  EXPECT_EQ(c.time, 0.0f);
  EXPECT_EQ(c.unscaledTime, 0.0f);
  EXPECT_EQ(c.frameCount, 0u);
  EXPECT_EQ(c.timeScale, 1.0f);
  EXPECT_EQ(GameScheduler().pendingCount(), 0u);
  EXPECT_EQ(GameTweens().activeCount(), 0u);
  EXPECT_FALSE(GameInput().GetMouseButton());
  EXPECT_EQ(GameScreen().width, 540);
  EXPECT_EQ(EventSystem::current().currentSelectedGameObject(), nullptr);
  EXPECT_EQ(GameRandom().Range(0.0f, 1.0f), firstDraw) << "the same seed starts the same stream";
  b.Frame();
  EXPECT_EQ(GamePhysics().stats().bodies, 0);
  // The new scene hands out the same slot and generation the kept handle holds; the epoch tells
  // them apart, so neither the handle nor the component's Ref reaches the new object.
  GameObject* fresh = b.scene().CreateObject("fresh");
  fresh->AddComponent<Plain>();
  ASSERT_EQ(fresh->ref().index, kept.index);
  ASSERT_EQ(fresh->ref().gen, kept.gen);
  EXPECT_FALSE(kept.IsValid());
  EXPECT_EQ(kept.Get(), nullptr);
  EXPECT_FALSE(keptComponent);
  EXPECT_EQ(keptComponent.get(), nullptr);
}

TEST(AppState, AHandleKeptAcrossASceneLoadReadsEmpty) {
  Scene::RegisterScene("epoch-test", [](Scene& s) { s.CreateObject("thing")->AddComponent<Plain>(); });
  harness::Harness h;
  GameObject* survivor = h.scene().CreateObject("survivor");
  survivor->dontDestroyOnLoad = true;
  ObjRef survivorRef = survivor->ref();
  h.LoadScene("epoch-test");
  GameObject* thing = h.Find("thing");
  ASSERT_NE(thing, nullptr);
  ObjRef kept = thing->ref();
  Ref<Plain> keptComponent = thing->GetComponent<Plain>();
  // A deferred load, as a Replay does.
  h.scene().LoadScene("epoch-test");
  h.Frame();
  ASSERT_NE(h.Find("thing"), nullptr);
  EXPECT_FALSE(kept.IsValid());
  EXPECT_FALSE(keptComponent);
  EXPECT_NE(h.Find("thing")->ref(), kept);
  EXPECT_TRUE(survivorRef.IsValid()) << "objects that survive loads keep their handles";
}

TEST(AppState, TheMainThreadQueueIsTheProcesssAndOutlivesApps) {
  int ran = 0;
  {
    harness::Harness a;
    MainQueue().Post([&ran] { ++ran; });
  }
  EXPECT_EQ(ran, 1) << "an app works off what was posted before it goes";
  harness::Harness b;
  MainQueue().Post([&ran] { ++ran; });
  b.Frame();
  EXPECT_EQ(ran, 2);
}

}  // namespace
