// Scene and lifecycle: notification order, removal at the end of the frame, handles, templates,
// re-parenting, scene loads.
#include <gtest/gtest.h>

#include "engine/scene/scene.h"
#include "harness/harness.h"
#include "harness/recorder.h"

using namespace eng;

namespace {

using harness::Recorder;

// One journal receives "tag:event" entries from both recorders, and it is cleared between stages
// so each comparison sees only what the preceding call logged.
TEST(Scene, LifecycleOrderParentFirstOnCreateChildrenFirstOnRemove) {
  std::vector<std::string> j;  // outlives the harness: removal at teardown still logs
  harness::Harness h;
  Prefab p;
  p.name = "pair";
  p.build = [&j](Scene& s, const Prefab&) {
    GameObject* root = s.CreateObject("root");
    root->AddComponent<Recorder>(&j, "P");
    GameObject* child = s.CreateObject("child", root);
    child->AddComponent<Recorder>(&j, "C");
    return root;
  };
  GameObject* root = h.scene().Instantiate(p);
  // P gets both Awake and OnEnable before C gets either, so a child's Awake may rely on its
  // parent's component being enabled already.
  EXPECT_EQ(j, (std::vector<std::string>{"P:awake", "P:enable", "C:awake", "C:enable"}));
  j.clear();
  h.Frame();
  // Start and its resume run for both components before the first update, so no update here sees
  // an unstarted component.
  EXPECT_EQ(j, (std::vector<std::string>{"P:start", "P:resume", "C:start", "C:resume", "P:update",
                                         "C:update"}));
  j.clear();
  root->SetActive(false);
  EXPECT_EQ(j, (std::vector<std::string>{"C:disable", "P:disable"}));
  root->SetActive(true);
  // Drops the entries from switching the pair back on; otherwise the emptiness check after Destroy
  // would fail on them.
  j.clear();
  h.scene().Destroy(root);
  EXPECT_TRUE(j.empty()) << "removal waits for the end of the frame";
  h.Frame();
  // The frame's update still ran, then removal children first.
  std::vector<std::string> tail(j.end() - 4, j.end());
  // Only the last four entries are compared, because the frame logs its updates into the same
  // journal first.
  EXPECT_EQ(tail, (std::vector<std::string>{"C:disable", "C:destroy", "P:disable", "P:destroy"}));
}

// Watches one object through an ObjRef, a Ref and the raw pointer. The raw pointer is used only up
// to the flush; from then on the test asks the two handles.
TEST(Scene, RemovalTakesEffectAtEndOfFrameAndHandlesReadEmpty) {
  harness::Harness h;
  GameObject* a = h.scene().CreateObject("a");
  a->tag = "dorv";
  ObjRef ref = a->ref();
  Ref<GameObject> handle(a);
  h.scene().Destroy(a);
  h.scene().Destroy(a);  // twice is harmless
  EXPECT_TRUE(ref.IsValid());
  EXPECT_EQ(h.scene().FindGameObjectsWithTag("dorv").size(), 1u) << "still enumerable this frame";
  EXPECT_TRUE(a->isPendingDestroy());
  // Performs the pending removal directly, with no frame run, so the handles can be checked right
  // after it.
  h.scene().FlushDestroyed();
  EXPECT_FALSE(ref.IsValid());
  EXPECT_FALSE(handle);
  // The slot is reused by a new object with a new generation; the old handle stays empty.
  GameObject* b = h.scene().CreateObject("b");
  // An equal index combined with a ref that still reads invalid shows that the index alone does
  // not decide validity.
  EXPECT_EQ(b->ref().index, ref.index);
  EXPECT_FALSE(ref.IsValid());
}

// Scaled time reaches 0.9 s, stands still for 5 unscaled seconds, then reaches about 1.1 s, past
// the 1 s delay. Had unscaled time counted, the object would be gone at the middle check.
TEST(Scene, DelayedRemovalUsesGameTime) {
  harness::Harness h;
  GameObject* a = h.scene().CreateObject("a");
  ObjRef ref = a->ref();
  h.scene().Destroy(a, 1.0f);
  h.Seconds(0.9f);
  EXPECT_TRUE(ref.IsValid());
  time::SetScale(0.0f);
  h.UnscaledSeconds(5.0f);
  EXPECT_TRUE(ref.IsValid()) << "time scale 0 holds delayed removal";
  time::SetScale(1.0f);
  h.Seconds(0.2f);
  EXPECT_FALSE(ref.IsValid());
}

TEST(Scene, ReparentingKeepsWorldPose) {
  harness::Harness h;
  GameObject* parent = h.scene().CreateObject("parent");
  parent->transform.SetLocalPosition({1, 2, 3});
  parent->transform.SetLocalEulerAngles({0, 90, 0});
  parent->transform.SetLocalScale({2, 2, 2});
  GameObject* obj = h.scene().CreateObject("obj");
  obj->transform.SetPosition({5, 0, -1});
  obj->transform.SetEulerAngles({10, 20, 30});
  // The local pose has to change for the world pose to stay: the offset from the parent is (4, -2,
  // -4), which undoing the 90 degree turn and the scale of 2 makes (2, -1, 2) locally.
  obj->transform.SetParent(&parent->transform, true);
  EXPECT_NEAR(glm::distance(obj->transform.position(), glm::vec3(5, 0, -1)), 0.0f, 1e-4f);
  glm::vec3 e = obj->transform.eulerAngles();
  EXPECT_NEAR(e.x, 10, 1e-3);
  EXPECT_NEAR(e.y, 20, 1e-3);
  EXPECT_NEAR(e.z, 30, 1e-3);
  // World scale 1 under a parent scaled by 2 means the local scale became 0.5.
  EXPECT_NEAR(obj->transform.lossyScale().x, 1.0f, 1e-5f);
  // Detaching must convert the other way, from local values back to the same world position.
  obj->transform.SetParent(nullptr, true);
  EXPECT_NEAR(glm::distance(obj->transform.position(), glm::vec3(5, 0, -1)), 0.0f, 1e-4f);
}

// Different Euler triples can describe one rotation, and (300, 200, 100) may come back as another
// triple, so rotations are compared instead of the angles themselves.
TEST(Scene, EulerAnglesRoundTripInRange) {
  harness::Harness h;
  GameObject* o = h.scene().CreateObject("o");
  for (glm::vec3 d : {glm::vec3(0, 90, 0), glm::vec3(45, 10, 350), glm::vec3(300, 200, 100),
                      glm::vec3(0, 0, 0)}) {
    o->transform.SetEulerAngles(d);
    glm::vec3 back = o->transform.eulerAngles();
    o->transform.SetEulerAngles(back);
    glm::quat q1 = o->transform.rotation();
    o->transform.SetEulerAngles(d);
    glm::quat q2 = o->transform.rotation();
    // A quaternion and its negation are the same rotation, so a dot product of -1 counts as a
    // match too.
    EXPECT_NEAR(std::abs(glm::dot(q1, q2)), 1.0f, 1e-5f);
    for (int i = 0; i < 3; ++i) {
      EXPECT_GE(back[i], 0.0f);
      EXPECT_LT(back[i], 360.0f);
    }
  }
}

TEST(Scene, TemplateSettingsChangeLaterCopies) {
  harness::Harness h;
  auto p = std::make_shared<Prefab>();
  p->body.mass = 1.0f;
  std::vector<float> seen;
  // The build function reads the mass from the template passed to it at each call, so the change
  // from 1.0 to 0.5 shows up in the second copy only.
  p->build = [&seen](Scene& s, const Prefab& self) {
    seen.push_back(self.body.mass);
    return s.CreateObject("copy");
  };
  h.scene().Instantiate(*p);
  p->body.mass = 0.5f;
  // glm's quaternion constructor takes w first, so this is the identity rotation.
  GameObject* c = h.scene().Instantiate(*p, glm::vec3(1, 2, 3), glm::quat(1, 0, 0, 0));
  EXPECT_EQ(seen, (std::vector<float>{1.0f, 0.5f}));
  EXPECT_EQ(c->transform.position(), glm::vec3(1, 2, 3));
}

TEST(Scene, FindByTypeActiveOnlyOrAll) {
  std::vector<std::string> j;  // outlives the harness: removal at teardown still logs
  harness::Harness h;
  GameObject* a = h.scene().CreateObject("a");
  a->AddComponent<Recorder>(&j, "a");
  GameObject* b = h.scene().CreateObject("b");
  b->AddComponent<Recorder>(&j, "b");
  b->SetActive(false);
  // The default search leaves out b, whose object is inactive; passing true brings it in.
  EXPECT_EQ(h.scene().FindObjectsOfType<Recorder>().size(), 1u);
  EXPECT_EQ(h.scene().FindObjectsOfType<Recorder>(true).size(), 2u);
}

TEST(Scene, SceneLoadRemovesAllButSurvivors) {
  std::vector<std::string> j;  // outlives the harness: removal at teardown still logs
  harness::Harness h;
  int builds = 0;
  Scene::RegisterScene("test-load", [&](Scene& s) {
    ++builds;
    s.CreateObject("fresh")->AddComponent<Recorder>(&j, "fresh");
  });
  GameObject* keep = h.scene().CreateObject("keep");
  keep->dontDestroyOnLoad = true;
  GameObject* gone = h.scene().CreateObject("gone");
  ObjRef keepRef = keep->ref(), goneRef = gone->ref();
  h.scene().LoadScene("test-load");
  EXPECT_TRUE(goneRef.IsValid()) << "the load waits for the end of the frame";
  h.Frame();
  EXPECT_EQ(builds, 1);
  EXPECT_TRUE(keepRef.IsValid());
  EXPECT_FALSE(goneRef.IsValid());
  // Objects made by the scene's build function must survive the sweep that removed "gone".
  EXPECT_NE(h.scene().Find("fresh"), nullptr);
  // Takes effect within the call, with no frame needed. The earlier "fresh" lacks the survivor
  // flag, so one recorder remains instead of two; "keep" has none to add to the count.
  h.scene().LoadSceneNow("test-load");
  EXPECT_EQ(h.scene().FindObjectsOfType<Recorder>().size(), 1u) << "the first copy went away";
}

TEST(Scene, QuitNotifiesComponents) {
  std::vector<std::string> j;  // outlives the harness: removal at teardown still logs
  harness::Harness h;
  h.scene().CreateObject("a")->AddComponent<Recorder>(&j, "a");
  h.Frame();
  h.app().Pause();
  h.app().Resume();
  h.app().Quit();
  // No frame runs between the three calls, so each notification must be delivered inside its own
  // call. Earlier entries from waking and the first frame are skipped by taking the last three.
  std::vector<std::string> tail(j.end() - 3, j.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"a:pause", "a:resume", "a:quit"}));
}

}  // namespace
