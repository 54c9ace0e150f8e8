// An object whose removal is asked for in its own Awake (a duplicate singleton destroying itself)
// gets nothing after that but its removal: no OnEnable, Start, update, pause, resume, quit, nor
// the delayed calls and routines it asked for. Played through every way an object comes alive:
// a component added to a live object, a template copy, and a scene load.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/scene/scene.h"
#include "engine/time/time.h"
#include "harness/harness.h"
#include "harness/recorder.h"

using namespace eng;

namespace {

// A recorder that, as a duplicate singleton does, asks for its object's removal in its Awake
// when another one of its kind is already there; it asks for a delayed call and a routine
// first (they must never run).
struct Duplicate : harness::Recorder {
  static inline Duplicate* first = nullptr;
  using harness::Recorder::Recorder;
  void Awake() override {
    harness::Recorder::Awake();
    Invoke("late", 0.0f, [this] { Log("invoke"); });
    StartRoutine(Routine().WaitFrame().Then([this] { Log("routine"); }));
    if (first && first != this) {
      gameObject()->scene().Destroy(gameObject());
      Invoke("after", 0.0f, [this] { Log("invoke"); });
      return;
    }
    first = this;
  }
  void OnDestroy() override {
    harness::Recorder::OnDestroy();
    if (first == this) first = nullptr;
  }
};

// Builds one object: a Duplicate, a plain recorder beside it and a recorder on a child.
GameObject* BuildCopy(Scene& s, std::vector<std::string>* j, const std::string& tag, GameObject* obj = nullptr) {
  if (!obj) obj = s.CreateObject(tag);
  obj->AddComponent<Duplicate>(j, tag + ".dup");
  obj->AddComponent<harness::Recorder>(j, tag + ".rec");
  GameObject* kid = s.CreateObject(tag + ".kid", obj);
  kid->AddComponent<harness::Recorder>(j, tag + ".kid");
  return obj;
}

// What the second copy may ever hear: its creation, then (children first) its removal.
std::vector<std::string> CreatedThenRemoved(const std::string& t) {
  return {t + ".dup:awake", t + ".rec:awake", t + ".kid:awake", t + ".kid:destroy", t + ".dup:destroy",
          t + ".rec:destroy"};
}

std::vector<std::string> Of(const std::vector<std::string>& j, const std::string& tag) {
  std::vector<std::string> out;
  for (const std::string& e : j)
    if (e.rfind(tag + ".", 0) == 0) out.push_back(e);
  return out;
}

enum class Path { AddComponent, Template, SceneLoad };

class RemovedInAwake : public ::testing::TestWithParam<Path> {};

TEST_P(RemovedInAwake, GetsNothingButItsRemoval) {
  std::vector<std::string> j;
  harness::Harness h;
  Duplicate::first = nullptr;
  GameObject* keeper = BuildCopy(h.scene(), &j, "one");
  keeper->dontDestroyOnLoad = true;
  h.Frames(2);
  ASSERT_EQ(Duplicate::first, keeper->GetComponent<Duplicate>());

  ObjRef second;
  switch (GetParam()) {
    case Path::AddComponent: {
      GameObject* o = h.scene().CreateObject("two");
      second = o->ref();
      BuildCopy(h.scene(), &j, "two", o);
      break;
    }
    case Path::Template: {
      Prefab p;
      p.name = "two";
      p.build = [&j](Scene& s, const Prefab&) { return BuildCopy(s, &j, "two"); };
      second = h.scene().Instantiate(p)->ref();
      break;
    }
    case Path::SceneLoad: {
      Scene::RegisterScene("dup-test", [&j, &second](Scene& s) { second = BuildCopy(s, &j, "two")->ref(); });
      h.scene().LoadScene("dup-test");
      h.Frame();  // the load happens at the end of this frame
      ASSERT_TRUE(second.IsValid()) << "removal waits for the end of the next frame";
      break;
    }
  }
  // Everything the app can send while the copy is still there: a frame's start, updates,
  // delayed calls and routines, a pause and a resume, and finally a quit after its removal.
  h.app().Pause();
  h.app().Resume();
  h.Frames(3);
  EXPECT_FALSE(second.IsValid());
  h.app().Quit();

  const std::vector<std::string> two = Of(j, "two");
  EXPECT_EQ(two, CreatedThenRemoved("two"));
  // The first copy lives on as usual, including its delayed call and routine.
  const std::vector<std::string> one = Of(j, "one");
  for (const char* heard : {"one.dup:start", "one.dup:invoke", "one.dup:routine", "one.dup:pause",
                            "one.kid:update", "one.rec:quit"})
    EXPECT_NE(std::find(one.begin(), one.end(), heard), one.end()) << heard;
  EXPECT_EQ(Duplicate::first, keeper->GetComponent<Duplicate>());
}

INSTANTIATE_TEST_SUITE_P(Paths, RemovedInAwake,
                         ::testing::Values(Path::AddComponent, Path::Template, Path::SceneLoad),
                         [](const auto& info) {
                           switch (info.param) {
                             case Path::AddComponent: return std::string("AddComponent");
                             case Path::Template: return std::string("Template");
                             case Path::SceneLoad: return std::string("SceneLoad");
                           }
                           return std::string();
                         });

// An object removed later, after it started, still gets its notifications until the end of the
// frame that removes it: the rule is only for objects that never started.
TEST(RemovedInAwakeContrast, AStartedObjectMarkedForRemovalStillHearsThePause) {
  std::vector<std::string> j;
  harness::Harness h;
  GameObject* o = h.scene().CreateObject("o");
  o->AddComponent<harness::Recorder>(&j, "o", std::set<std::string>{"pause", "destroy"});
  h.Frame();
  h.scene().Destroy(o);
  h.app().Pause();
  h.Frame();
  EXPECT_EQ(j, (std::vector<std::string>{"o:pause", "o:destroy"}));
}

}  // namespace
