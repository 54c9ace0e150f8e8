// A shared link's post id comes from the run's seed: the same seed gives the same id, so a run
// that shares repeats; another seed gives another.
#include <gtest/gtest.h>

#include "engine/gui/gui.h"
#include "harness/harness.h"
#include "sdk/facebook/facebook.h"

namespace {

std::string SharedPostId(uint64_t seed) {
  harness::Harness::Options o;
  o.seed = seed;
  harness::Harness h(o);
  eng::InstallScreenLayer(h.app());
  std::string id;
  int answers = 0;
  sdk::facebook::ShareLink("https://dorv-lane.example/play", "Dorv Lane", "Merge the cubes",
                           "https://dorv-lane.example/icon.png", [&](std::shared_ptr<sdk::facebook::ShareResult> r) {
                             ++answers;
                             if (r && r->Error.empty() && !r->Cancelled) id = r->PostId;
                           });
  h.Frame();
  eng::Button* share = eng::EventSystem::current().FindButton("btnSocialShare");
  EXPECT_NE(share, nullptr);
  if (!share) return {};
  share->Click();
  h.Frames(2);
  EXPECT_EQ(answers, 1);
  EXPECT_FALSE(sdk::facebook::DialogShown());
  return id;
}

TEST(ShareTest, ThePostIdFollowsTheRunsSeed) {
  const std::string first = SharedPostId(5);
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(SharedPostId(5), first);
  EXPECT_NE(SharedPostId(6), first);
}

}  // namespace
