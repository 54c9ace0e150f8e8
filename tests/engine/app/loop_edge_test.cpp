// Frame-loop edge cases: calls that cancel themselves or schedule more calls while the timer
// pass runs, Kill-with-complete from inside a completion, a --seconds run ending as a quit,
// scripted events at the same time, a tap's release, unknown buttons, malformed settings.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/app/app.h"
#include "engine/base/log.h"
#include "engine/app/script.h"
#include "engine/input/input.h"
#include "engine/scene/scene.h"
#include "engine/time/time.h"
#include "engine/tween/tween.h"
#include "harness/harness.h"

using namespace eng;

namespace {

struct Plain : Component {};

TEST(LoopEdge, CallsThatCancelOrScheduleDuringTheTimerPass) {
  harness::Harness h;
  Plain* d = h.scene().CreateObject("d")->AddComponent<Plain>();
  int rep = 0, victim = 0, later = 0;
  // A repeating call that cancels itself on its third run.
  d->InvokeRepeating("R", 0.1f, 0.1f, [&] {
    if (++rep == 3) d->CancelInvoke("R");
  });
  // Two calls due in the same pass: the first cancels the second, which then never fires.
  d->Invoke("killer", 0.05f, [&] { d->CancelInvoke("victim"); });
  d->Invoke("victim", 0.05f, [&] { ++victim; });
  // A call scheduled during the pass with no delay waits for the next pass.
  d->Invoke("spawn", 0.05f, [&] { d->Invoke("child", 0.0f, [&] { ++later; }); });
  h.Seconds(0.05f);
  EXPECT_EQ(victim, 0);
  EXPECT_EQ(later, 0);
  EXPECT_TRUE(d->IsInvoking("child"));
  h.Frame();
  EXPECT_EQ(later, 1);
  h.Seconds(1.0f);
  EXPECT_EQ(rep, 3);
  EXPECT_FALSE(d->IsInvoking("R"));

  // At time scale 0 a pending repeating call stands still.
  d->InvokeRepeating("R2", 0.1f, 0.1f, [&] { ++rep; });
  time::SetScale(0.0f);
  h.UnscaledSeconds(1.0f);
  EXPECT_EQ(rep, 3);
  time::SetScale(1.0f);
  h.Seconds(0.15f);
  EXPECT_EQ(rep, 4);
}

TEST(LoopEdge, KillWithCompleteInsideACompletionRunsEachCompletionOnce) {
  harness::Harness h;
  GameObject* o = h.scene().CreateObject("o");
  int firstDone = 0, secondDone = 0;
  // The short tween finishes first and completes the long one from its own completion; the long
  // one's completion kills the same key again (re-entrant).
  tween::Scale(o->transform, glm::vec3(2.0f), 0.1f).OnComplete([&] {
    ++firstDone;
    tween::Kill(&o->transform, true);
  });
  tween::LocalMove(o->transform, glm::vec3(5, 0, 0), 1.0f).OnComplete([&] {
    ++secondDone;
    tween::Kill(&o->transform, true);
  });
  h.Seconds(0.2f);
  EXPECT_EQ(firstDone, 1);
  EXPECT_EQ(secondDone, 1);
  EXPECT_FLOAT_EQ(o->transform.localPosition().x, 5.0f);
  EXPECT_FALSE(GameTweens().IsTweening(&o->transform));
  h.Seconds(1.0f);
  EXPECT_EQ(firstDone + secondDone, 2);
}

TEST(LoopEdge, SecondsSettingEndsTheRunAsAQuit) {
  struct QuitSeen : Component {
    int* n;
    explicit QuitSeen(int* p) : n(p) {}
    void OnApplicationQuit() override { ++*n; }
  };
  int quits = 0;
  harness::Harness::Options opt;
  opt.args = {"--seconds", "0.5"};
  harness::Harness h(opt);
  h.scene().CreateObject("q")->AddComponent<QuitSeen>(&quits);
  int frames = 0;
  while (!h.app().quitting() && frames < 1000) {
    h.Frame();
    ++frames;
  }
  EXPECT_TRUE(h.app().quitting());
  EXPECT_EQ(frames, 30);
  EXPECT_EQ(quits, 1);
  h.Frames(3);  // frames after the quit do nothing and notify nobody again
  EXPECT_EQ(quits, 1);
}

TEST(LoopEdge, ScriptRunsSameTimeEventsInFileOrderAndReleasesATapOneFrameLater) {
  harness::Harness h;
  std::vector<std::string> warnings;
  log::SetSink([&](log::Level l, std::string_view m) {
    if (l == log::Level::Warn) warnings.emplace_back(m);
  });
  std::vector<std::string> errors;
  // 0.1: release then press (file order): only the press counts. 0.3: press then release.
  InstallScriptEvents(h.app(), ParseScript("at 0.1 release 5 5\nat 0.1 press 5 5\n"
                                           "at 0.2 release 5 5\n"
                                           "at 0.3 press 7 7\nat 0.3 release 7 7\n"
                                           "at 0.4 tap 9 9\n"
                                           "at 0.5 button noSuchButton\n",
                                           errors));
  ASSERT_TRUE(errors.empty());
  struct Seen {
    float at;
    bool down, held, up;
  };
  std::vector<Seen> seen;
  for (int i = 0; i < 36; ++i) {
    h.Frame();
    const Input& in = GameInput();
    if (in.GetMouseButtonDown() || in.GetMouseButtonUp())
      seen.push_back({GameClock().unscaledTime, in.GetMouseButtonDown(), in.GetMouseButton(),
                      in.GetMouseButtonUp()});
  }
  log::SetSink(nullptr);
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_TRUE(seen[0].down && seen[0].held && !seen[0].up);  // 0.1: pressed and held
  EXPECT_TRUE(!seen[1].down && seen[1].up && !seen[1].held);  // 0.2: up, no longer held
  EXPECT_TRUE(seen[2].down && seen[2].up && seen[2].held);   // 0.3: both in one frame
  EXPECT_TRUE(seen[3].down && !seen[3].up);                  // 0.4: the tap goes down...
  EXPECT_TRUE(!seen[4].down && seen[4].up && !seen[4].held);  // ...and up the next frame
  EXPECT_NEAR(seen[4].at - seen[3].at, 1.0f / 60.0f, 1e-4f);
  bool warned = false;
  for (auto& w : warnings) warned |= w.find("noSuchButton") != std::string::npos;
  EXPECT_TRUE(warned) << "an unknown button is logged";
}

TEST(LoopEdge, MalformedSettingsAreReportedAndIgnored) {
  struct Case {
    std::vector<std::string> args;
    size_t errors;
  };
  for (const Case& c : {Case{{"--seconds", "-1"}, 1}, Case{{"--seconds", "2s"}, 1},
                        Case{{"--seed"}, 1}, Case{{"--store-int", "k=99999999999"}, 1},
                        Case{{"stray"}, 1}, Case{{"--seconds", "0"}, 0}}) {
    std::vector<std::string> all{"x"};
    all.insert(all.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    Settings s = ParseSettings(int(argv.size()), argv.data());
    EXPECT_EQ(s.errors.size(), c.errors) << c.args[0];
    if (c.errors) {
      EXPECT_LT(s.seconds, 0.0f) << "a bad value leaves the default";
    }
  }
}

}  // namespace
