// The service thread on a manual clock: jobs run on their own thread, at their due time, in
// order, and Advance returns once everything due has run.
#include "sdk/service.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(ServiceThread, ManualClockRunsDueJobsInOrderOnItsOwnThread) {
  sdk::ServiceThread t("test");
  t.UseManualClock();
  std::vector<int> ran;  // written only on the service thread, read after Advance returns
  std::thread::id where;
  t.Schedule(1.0f, [&] { ran.push_back(2); });
  t.Schedule(0.5f, [&] {
    ran.push_back(1);
    where = std::this_thread::get_id();
  });
  t.Schedule(1.0f, [&] { ran.push_back(3); });
  t.Advance(0.4f);
  EXPECT_TRUE(ran.empty());
  t.Advance(0.1f);
  EXPECT_EQ(ran, (std::vector<int>{1}));
  EXPECT_NE(where, std::this_thread::get_id());
  t.Advance(0.5f);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(t.pending(), 0u);
}

TEST(ServiceThread, JobsScheduledByJobsRunWhenDueAndCancelDropsAJob) {
  sdk::ServiceThread t("test");
  t.UseManualClock();
  int chained = 0, cancelled = 0;
  t.Schedule(0.0f, [&] { t.Schedule(0.0f, [&] { ++chained; }); });
  uint64_t id = t.Schedule(0.2f, [&] { ++cancelled; });
  t.RunDue();
  EXPECT_EQ(chained, 1);
  EXPECT_TRUE(t.Cancel(id));
  t.Advance(1.0f);
  EXPECT_EQ(cancelled, 0);
  EXPECT_FALSE(t.Cancel(id));
}

TEST(ServiceThread, AnswersReachTheGameOnlyThroughTheMainThreadQueue) {
  sdk::ServiceThread t("test");
  t.UseManualClock();
  bool onMain = false;
  t.Schedule(0.1f, [&] { sdk::PostToGame([&] { onMain = true; }); });
  t.Advance(0.1f);
  EXPECT_FALSE(onMain);
  eng::MainQueue().RunAll();
  EXPECT_TRUE(onMain);
}

TEST(FailureDice, RatesAtTheEndsAreCertainAndASeedRepeats) {
  sdk::FailureDice a(7), b(7);
  EXPECT_FALSE(a.Fails(0.0f));
  EXPECT_TRUE(a.Fails(1.0f));
  int fa = 0, fb = 0;
  for (int i = 0; i < 200; ++i) {
    fa += a.Fails(0.3f);
    fb += b.Fails(0.3f);
  }
  EXPECT_EQ(fa, fb);  // rates of 0 and 1 draw nothing, so both streams drew alike
  EXPECT_GT(fa, 20);
  EXPECT_LT(fa, 100);
}

}  // namespace
