// The seams a replay relies on in the services' stand-ins: a service thread that follows the
// frame loop's clock runs a job only when the clock steps, never in the middle of the frame that
// asked for it, and its clock starts at 0 whatever the machine's uptime.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "sdk/service.h"

TEST(RecordSeams, AManualClockRunsAJobOnlyWhenItSteps) {
  sdk::ServiceThread t("seams-test");
  t.UseManualClock(/*stepOnly=*/true);
  EXPECT_EQ(t.Now(), 0.0);
  std::atomic<int> ran{0};
  t.Schedule(0.0f, [&ran] { ++ran; });  // due at once, asked for mid-frame
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(ran.load(), 0) << "the job raced the frame that asked for it";
  t.Advance(1.0f / 60.0f);
  EXPECT_EQ(ran.load(), 1);
  // A later job runs in the step that reaches its time, with the jobs it schedules that are due.
  t.Schedule(0.05f, [&t, &ran] {
    ++ran;
    t.Schedule(0.0f, [&ran] { ++ran; });
  });
  t.Advance(1.0f / 60.0f);
  t.Advance(1.0f / 60.0f);
  EXPECT_EQ(ran.load(), 1);
  t.Advance(1.0f / 60.0f);
  EXPECT_EQ(ran.load(), 3);
}
