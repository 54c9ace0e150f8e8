// The scene walks its objects in the order they were made, whatever slots earlier removals
// freed: a short-lived effect removed a frame sooner or later must not change which object a
// search meets first, nor the order of updates and notifications (the game's merge target is
// "the last one met", so a view-only object could otherwise change the game).
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/scene/scene.h"
#include "harness/harness.h"
#include "harness/recorder.h"

using namespace eng;

namespace {

struct Marker : Component {
  std::string tag;
  explicit Marker(std::string t) : tag(std::move(t)) {}
};

std::vector<std::string> Tags(const std::vector<Marker*>& ms) {
  std::vector<std::string> out;
  for (Marker* m : ms) out.push_back(m->tag);
  return out;
}

std::vector<std::string> Names(const std::vector<GameObject*>& os, const std::string& prefix) {
  std::vector<std::string> out;
  for (GameObject* o : os)
    if (o->name.rfind(prefix, 0) == 0) out.push_back(o->name);
  return out;
}

// Makes a, b, c, d; removes the ones in `gone` (freeing their slots); then makes e and f, which
// take freed slots. Every walk must still list the survivors, then e, then f.
class CreationOrder : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(CreationOrder, SurvivesReusedSlots) {
  harness::Harness h;
  std::vector<std::string> journal;
  std::map<std::string, GameObject*> made;
  auto make = [&](const std::string& t) {
    GameObject* o = h.scene().CreateObject("obj-" + t);
    o->tag = "walk";
    o->AddComponent<Marker>(t);
    o->AddComponent<harness::Recorder>(&journal, t, std::set<std::string>{"update", "pause"});
    made[t] = o;
  };
  for (const char* t : {"a", "b", "c", "d"}) make(t);
  h.Frame();
  std::vector<std::string> want;
  for (const char* t : {"a", "b", "c", "d"})
    if (std::find(GetParam().begin(), GetParam().end(), t) == GetParam().end()) want.push_back(t);
  for (const std::string& t : GetParam()) h.scene().Destroy(made[t]);
  h.Frame();  // removal happens at the end of the frame
  make("e");
  make("f");
  want.push_back("e");
  want.push_back("f");
  h.Frame();

  EXPECT_EQ(Tags(h.scene().FindObjectsOfType<Marker>()), want);
  EXPECT_EQ(h.scene().FindObjectOfType<Marker>()->tag, want.front());
  std::vector<std::string> names;
  for (const std::string& t : want) names.push_back("obj-" + t);
  EXPECT_EQ(Names(h.scene().AllObjects(), "obj-"), names);
  EXPECT_EQ(Names(h.scene().RootObjects(), "obj-"), names);
  EXPECT_EQ(Names(h.scene().FindGameObjectsWithTag("walk"), "obj-"), names);

  journal.clear();
  h.Frame();
  h.app().Pause();
  std::vector<std::string> heard, expected;
  for (const std::string& e : journal) heard.push_back(e);
  for (const std::string& t : want) expected.push_back(t + ":update");
  for (const std::string& t : want) expected.push_back(t + ":pause");
  EXPECT_EQ(heard, expected);
  h.app().Resume();
}

INSTANTIATE_TEST_SUITE_P(Removals, CreationOrder,
                         ::testing::Values(std::vector<std::string>{"a"}, std::vector<std::string>{"b", "c"},
                                           std::vector<std::string>{"a", "d"}),
                         [](const auto& info) {
                           std::string n = "Removed";
                           for (const std::string& t : info.param) n += t;
                           return n;
                         });

// Many removals close up the list; the order still holds after that.
TEST(CreationOrderCompaction, HoldsAfterManyRemovals) {
  harness::Harness h;
  std::vector<GameObject*> objs;
  for (int i = 0; i < 300; ++i) {
    GameObject* o = h.scene().CreateObject("n" + std::to_string(i));
    o->AddComponent<Marker>(std::to_string(i));
    objs.push_back(o);
  }
  h.Frame();
  for (int i = 0; i < 300; ++i)
    if (i % 3 != 0) h.scene().Destroy(objs[size_t(i)]);
  h.Frame();
  for (int i = 300; i < 320; ++i) h.scene().CreateObject("n" + std::to_string(i))->AddComponent<Marker>(std::to_string(i));
  std::vector<std::string> want;
  for (int i = 0; i < 300; i += 3) want.push_back(std::to_string(i));
  for (int i = 300; i < 320; ++i) want.push_back(std::to_string(i));
  EXPECT_EQ(Tags(h.scene().FindObjectsOfType<Marker>()), want);
}

}  // namespace
