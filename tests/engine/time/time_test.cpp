// Time: delayed and repeating calls, cancel by name, routines, time scale 0, tweens, the
// main-thread queue and the frame order.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "engine/app/app.h"
#include "engine/scene/scene.h"
#include "engine/time/time.h"
#include "engine/tween/tween.h"
#include "harness/harness.h"

using namespace eng;

namespace {

// Adds nothing to Component: the tests only need an owner, because named calls and routines are
// started through a component and dropped with it.
struct Dummy : Component {};

TEST(Time, NamedCallsFireInGameTimeAndCancelByName) {
  harness::Harness h;
  Dummy* d = h.scene().CreateObject("d")->AddComponent<Dummy>();
  int a = 0, b = 0, rep = 0;
  d->Invoke("A", 1.0f, [&] { ++a; });
  d->Invoke("B", 1.0f, [&] { ++b; });
  d->Invoke("B", 2.0f, [&] { ++b; });
  // Delay and interval are both half a second, so ticks fall at 0.5, 1.0 and so on: 2 by the end
  // of the first second and 6 by the end of the third.
  d->InvokeRepeating("R", 0.5f, 0.5f, [&] { ++rep; });
  EXPECT_TRUE(d->IsInvoking("B"));
  d->CancelInvoke("B");  // both pending calls of that name
  EXPECT_FALSE(d->IsInvoking("B"));
  h.Seconds(1.0f);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(rep, 2);
  // The cancelled calls were due at 1 and 2 seconds. Running on to 3 passes both, so a zero count
  // means they were dropped and not merely still waiting.
  h.Seconds(2.0f);
  EXPECT_EQ(b, 0) << "a call cancelled by name never fires";
  EXPECT_EQ(rep, 6);
}

TEST(Time, TimeScaleZeroFreezesCallsRoutinesAndGameTweensButNotUnscaledTweens) {
  harness::Harness h;
  GameObject* o = h.scene().CreateObject("o");
  Dummy* d = o->AddComponent<Dummy>();
  GameObject* ui = h.scene().CreateObject("ui");
  int fired = 0, routineDone = 0;
  d->Invoke("x", 0.5f, [&] { ++fired; });
  d->StartRoutine(Routine().WaitSeconds(0.5f).Then([&] { ++routineDone; }));
  tween::Scale(o->transform, glm::vec3(2.0f), 1.0f).SetEase(Ease::Linear);
  // The two scale tweens sit on separate objects, so each result can be read from its own
  // transform.
  tween::Scale(ui->transform, glm::vec3(3.0f), 1.0f).SetEase(Ease::Linear).SetUnscaled();
  h.Frames(1);
  time::SetScale(0.0f);
  float t0 = time::Now();
  // Long enough for the half-second waits and both one-second tweens to finish if nothing were
  // frozen.
  h.UnscaledSeconds(2.0f);
  EXPECT_EQ(time::Now(), t0);
  EXPECT_EQ(fired, 0);
  EXPECT_EQ(routineDone, 0);
  // The frame before the stop may already have moved this tween a little from 1, so the check is a
  // bound well short of 2 and not an exact value.
  EXPECT_LT(o->transform.localScale().x, 1.1f);
  EXPECT_FLOAT_EQ(ui->transform.localScale().x, 3.0f) << "unscaled tweens go on";
  time::SetScale(1.0f);
  h.Seconds(1.0f);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(routineDone, 1);
  EXPECT_FLOAT_EQ(o->transform.localScale().x, 2.0f);
}

// Two things stop the game's time: time scale 0 (a popup) and a paused app (in the background,
// or under a full-screen ad). Under either, game-time calls, routines and tweens wait, while
// calls and tweens in unscaled time go on; both stop with their component.
enum class Stopper { TimeScaleZero, AppPaused };
class TimeStopped : public ::testing::TestWithParam<Stopper> {};

TEST_P(TimeStopped, GameTimeWaitsStandStillAndUnscaledCallsRunOn) {
  harness::Harness h;
  GameObject* o = h.scene().CreateObject("o");
  Dummy* d = o->AddComponent<Dummy>();
  int game = 0, routine = 0, unscaled = 0, cancelled = 0;
  h.Frame();
  d->Invoke("game", 0.5f, [&] { ++game; });
  d->StartRoutine(Routine().WaitSeconds(0.5f).Then([&] { ++routine; }));
  d->InvokeUnscaled("overlay", 1.0f, [&] { ++unscaled; });
  d->InvokeUnscaled("gone", 1.0f, [&] { ++cancelled; });
  tween::Scale(o->transform, glm::vec3(2.0f), 1.0f).SetEase(Ease::Linear);
  // Unscaled calls share the name lookup with game-time ones: IsInvoking and CancelInvoke work on
  // both.
  EXPECT_TRUE(d->IsInvoking("overlay"));
  d->CancelInvoke("gone");
  if (GetParam() == Stopper::TimeScaleZero) time::SetScale(0.0f);
  else h.app().Pause();
  h.Frame();  // the frame the stop took effect in
  // Read after the stopping frame, so game time which that frame may still add does not break the
  // equality check below.
  const float t0 = time::Now();
  h.UnscaledSeconds(2.0f);
  EXPECT_EQ(time::Now(), t0);
  EXPECT_EQ(game, 0);
  EXPECT_EQ(routine, 0);
  EXPECT_LT(o->transform.localScale().x, 1.1f);
  EXPECT_EQ(unscaled, 1) << "an unscaled call waits for nothing the game does";
  EXPECT_EQ(cancelled, 0);
  if (GetParam() == Stopper::TimeScaleZero) time::SetScale(1.0f);
  else h.app().Resume();
  h.Seconds(1.0f);
  EXPECT_EQ(game, 1);
  EXPECT_EQ(routine, 1);
  EXPECT_FLOAT_EQ(o->transform.localScale().x, 2.0f);
  // Still 1 after time resumes: the call is one-shot and is not repeated or made up for.
  EXPECT_EQ(unscaled, 1);
  // Dropped with its component, like any named call.
  d->InvokeUnscaled("late", 0.5f, [&] { ++unscaled; });
  h.scene().Destroy(o);
  h.UnscaledSeconds(1.0f);
  EXPECT_EQ(unscaled, 1);
}

INSTANTIATE_TEST_SUITE_P(Stoppers, TimeStopped, ::testing::Values(Stopper::TimeScaleZero, Stopper::AppPaused),
                         [](const auto& info) {
                           // gtest puts this text in the test's name, where only letters, digits
                           // and underscores are valid.
                           return std::string(info.param == Stopper::TimeScaleZero ? "TimeScaleZero" : "AppPaused");
                         });

TEST(Time, RoutinesWaitForConditionAndFrameAndStopWithTheirObject) {
  harness::Harness h;
  GameObject* o = h.scene().CreateObject("o");
  Dummy* d = o->AddComponent<Dummy>();
  bool flag = false;
  std::vector<int> steps;
  d->StartRoutine(Routine()
                      .Then([&] { steps.push_back(1); })
                      .WaitFrame()
                      .Then([&] { steps.push_back(2); })
                      .WaitUntil([&] { return flag; })
                      .Then([&] { steps.push_back(3); }));
  EXPECT_EQ(steps, std::vector<int>{1}) << "actions before the first wait run at once";
  h.Frame();
  EXPECT_EQ(steps, (std::vector<int>{1, 2}));
  h.Frames(3);
  EXPECT_EQ(steps.size(), 2u);
  // Setting the flag runs nothing by itself; the condition is looked at again during the next
  // frame, which then takes the third step.
  flag = true;
  h.Frame();
  EXPECT_EQ(steps, (std::vector<int>{1, 2, 3}));

  int late = 0;
  d->StartRoutine(Routine().WaitSeconds(0.2f).Then([&] { ++late; }));
  d->Invoke("kept", 0.2f, [&] { ++late; });
  o->SetActive(false);  // routines stop with deactivation; named calls keep running
  h.Seconds(0.5f);
  // The single count comes from the named call. Had the routine outlived the deactivation, this
  // would be 2.
  EXPECT_EQ(late, 1);
  d->StartRoutine(Routine().WaitSeconds(0.1f).Then([&] { ++late; }));
  d->Invoke("gone", 0.1f, [&] { ++late; });
  h.scene().Destroy(o);
  h.Seconds(0.5f);
  EXPECT_EQ(late, 1) << "calls and routines are dropped with their component";
}

TEST(Tween, EasingEndsAndBackOvershoot) {
  EXPECT_FLOAT_EQ(Evaluate(Ease::InBack, 0.0f), 0.0f);
  EXPECT_NEAR(Evaluate(Ease::InBack, 1.0f), 1.0f, 1e-5f);
  // The back curves leave the 0 to 1 range between their ends, so code using Evaluate must not
  // clamp its result.
  EXPECT_LT(Evaluate(Ease::InBack, 0.3f), 0.0f) << "in-back winds back first";
  EXPECT_GT(Evaluate(Ease::OutBack, 0.7f), 1.0f) << "out-back overshoots";
  EXPECT_FLOAT_EQ(Evaluate(Ease::Linear, 0.25f), 0.25f);
}

TEST(Tween, ChainingKillAndJump) {
  harness::Harness h;
  GameObject* o = h.scene().CreateObject("o");
  std::vector<std::string> done;
  // The second tween is started from inside the first one's completion callback, so the tween list
  // has to accept additions while it is finishing an entry.
  tween::Scale(o->transform, glm::vec3(2.0f), 0.5f).OnComplete([&] {
    done.push_back("first");
    tween::Scale(o->transform, glm::vec3(1.0f), 0.5f).OnComplete([&] { done.push_back("second"); });
  });
  // Two half-second tweens take 1 second; the extra 0.05 leaves room for frame rounding at the
  // hand-over.
  h.Seconds(1.05f);
  EXPECT_EQ(done, (std::vector<std::string>{"first", "second"}));

  tween::Move(o->transform, glm::vec3(10, 0, 0), 1.0f).OnComplete([&] { done.push_back("moved"); });
  h.Frame();
  // The transform's address is the key that finds its tweens. With false they stop where they are
  // and the completion callback is dropped.
  tween::Kill(&o->transform, false);
  h.Seconds(1.5f);
  EXPECT_EQ(done.size(), 2u) << "killed without completing";
  EXPECT_LT(o->transform.position().x, 10.0f);

  tween::Move(o->transform, glm::vec3(4, 0, 0), 1.0f).OnComplete([&] { done.push_back("jumped"); });
  // With true the tween jumps to its end and its callback runs inside Kill itself: no frame passes
  // between this call and the checks.
  tween::Kill(&o->transform, true);
  EXPECT_EQ(done.back(), "jumped");
  EXPECT_FLOAT_EQ(o->transform.position().x, 4.0f);

  // A hop: straight line in x/z, the height peaks at half time.
  o->transform.SetPosition({0, 0, 0});
  tween::Jump(o->transform, glm::vec3(2, 0, 4), 5.0f, 1, 2.0f).SetEase(Ease::Linear);
  h.Seconds(1.0f);
  glm::vec3 mid = o->transform.position();
  // Halfway through 2 seconds of linear travel to (2, 0, 4) gives x 1 and z 2. The tolerance for z
  // is double that for x because z moves twice as fast.
  EXPECT_NEAR(mid.x, 1.0f, 0.05f);
  EXPECT_NEAR(mid.z, 2.0f, 0.1f);
  EXPECT_NEAR(mid.y, 5.0f, 0.1f);
  h.Seconds(1.1f);
  EXPECT_NEAR(glm::distance(o->transform.position(), glm::vec3(2, 0, 4)), 0.0f, 1e-4f);
}

TEST(Tween, TweenOfRemovedObjectIsDroppedSilently) {
  harness::Harness h;
  GameObject* o = h.scene().CreateObject("o");
  bool completed = false;
  tween::Scale(o->transform, glm::vec3(2.0f), 0.5f).OnComplete([&] { completed = true; });
  h.scene().Destroy(o);
  h.Seconds(1.0f);
  EXPECT_FALSE(completed);
  // The count shows that the entry has really left the list, beyond its callback staying silent.
  EXPECT_EQ(GameTweens().activeCount(), 0u);
}

TEST(MainQueue, CallbacksFromManyThreadsRunOnMainThreadInPostingOrder) {
  harness::Harness h;
  std::vector<std::pair<int, int>> seen;  // (thread, sequence)
  std::thread::id mainId = std::this_thread::get_id();
  std::atomic<bool> offMain{false};
  std::mutex orderMutex;
  std::vector<std::pair<int, int>> posted;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // The lock must cover both the record and the Post. If it were released between them,
        // another thread could post first and the two orders would differ.
        std::lock_guard<std::mutex> lock(orderMutex);  // records the true posting order
        posted.emplace_back(t, i);
        // t and i are captured by value because the callback runs after the loop and its thread
        // have ended.
        MainQueue().Post([&, t, i] {
          if (std::this_thread::get_id() != mainId) offMain = true;
          seen.emplace_back(t, i);
        });
      }
    });
  }
  // Joining first means all 800 callbacks are queued before the frame, and the single frame below
  // must drain them all.
  for (auto& th : threads) th.join();
  h.Frame();
  EXPECT_FALSE(offMain);
  EXPECT_EQ(seen, posted);
}

TEST(MainQueue, CallbackPostedWhileRunningRunsInSamePassAfterCurrent) {
  harness::Harness h;
  std::vector<int> order;
  MainQueue().Post([&] {
    order.push_back(1);
    // When this runs, the second callback is already waiting, so the new one goes behind it: 2 and
    // then 3.
    MainQueue().Post([&] { order.push_back(3); });
  });
  MainQueue().Post([&] { order.push_back(2); });
  h.Frame();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(App, FrameOrderQueueBeforeUpdatesBeforeCalls) {
  harness::Harness h;
  std::vector<std::string> order;
  struct U : Component {
    std::vector<std::string>* o;
    explicit U(std::vector<std::string>* p) : o(p) {}
    void Update() override { o->push_back("update"); }
  };
  Dummy* d = h.scene().CreateObject("d")->AddComponent<Dummy>();
  h.scene().CreateObject("u")->AddComponent<U>(&order);
  // Zero delay still waits for the frame's call step. It is registered before the queue callback
  // yet expected after it, so registration order cannot explain the result.
  d->Invoke("c", 0.0f, [&] { order.push_back("call"); });
  MainQueue().Post([&] { order.push_back("queue"); });
  h.Frame();
  EXPECT_EQ(order, (std::vector<std::string>{"queue", "update", "call"}));
}

TEST(App, RandomRangesAndSeed) {
  Random r;
  r.Seed(7);
  bool sawA = false, sawB = false;
  for (int i = 0; i < 2000; ++i) {
    // The integer range excludes its upper end, giving 1 to 8, while the float range below may
    // return either end. The flags check that both 1 and 8 really occur.
    int v = r.Range(1, 9);
    ASSERT_GE(v, 1);
    ASSERT_LT(v, 9);
    float f = r.Range(-0.5f, 0.5f);
    ASSERT_GE(f, -0.5f);
    ASSERT_LE(f, 0.5f);
    sawA |= v == 1;
    sawB |= v == 8;
  }
  EXPECT_TRUE(sawA && sawB);
  Random a, b;
  a.Seed(42);
  b.Seed(42);
  EXPECT_EQ(a.Range(0, 1000000), b.Range(0, 1000000));
  glm::quat q = a.Rotation();
  EXPECT_NEAR(glm::length(q), 1.0f, 1e-5f);
}

TEST(App, SettingsParseAndRejectBadValues) {
  // The text value is split at its first equals sign, so k gets "a=b". "zz" is no number and "bad"
  // has no equals sign: each adds one error, and the earlier seed 12 stays.
  std::vector<std::string> args{"x", "--headless", "--seed", "12", "--seconds", "2.5", "--store-int",
                                "keyBombCount=7", "--store-text", "k=a=b", "--seed", "zz",
                                "--store-int", "bad"};
  std::vector<char*> argv;
  // These pointers lead into the strings of args, which must not change or go away before parsing
  // is done.
  for (auto& a : args) argv.push_back(a.data());
  Settings s = ParseSettings(int(argv.size()), argv.data());
  EXPECT_TRUE(s.headless);
  EXPECT_EQ(s.seed, 12u);
  EXPECT_FLOAT_EQ(s.seconds, 2.5f);
  ASSERT_EQ(s.storeInts.size(), 1u);
  EXPECT_EQ(s.storeInts[0].second, 7);
  ASSERT_EQ(s.storeTexts.size(), 1u);
  EXPECT_EQ(s.storeTexts[0].second, "a=b");
  EXPECT_EQ(s.errors.size(), 2u);
}

}  // namespace
