// Scripted runs: parsing and timing of events.
#include <gtest/gtest.h>

#include "engine/app/script.h"
#include "engine/input/input.h"
#include "harness/harness.h"

using namespace eng;

// Checks the script text first as parsed events and then as input seen by a running app.
// ParseScript collects errors beside the good events, so one bad line does not lose the rest, and
// InstallScriptEvents hands the events to the app, whose frames deliver them.
TEST(Script, ParsesEventsAndReportsBadLines) {
  std::vector<std::string> errors;
  auto ev = ParseScript(
      "# a game\n"
      "at 0.5 press 270 300\n"
      "at 0.6 drag 330 300   # moving\n"
      "at 0.7 release 330 300\n"
      "at 1 button btnSetting\n"
      "at 2 pause\n"
      "at 2.5 resume\n"
      "at 3 tap 10 20\n"
      "at 4 quit\n"
      "at x press 1 2\n"
      "at 1 press 1\n"
      "at 1 fly\n"
      "at 1 quit now\n",
      errors);
  // Twelve lines hold events, and the last four are bad: a time that is no number, a missing
  // coordinate, an unknown verb and a trailing word.
  ASSERT_EQ(ev.size(), 8u);
  EXPECT_EQ(ev[0].kind, ScriptEvent::Press);
  EXPECT_EQ(ev[0].point, glm::vec2(270, 300));
  EXPECT_EQ(ev[3].kind, ScriptEvent::Button);
  EXPECT_EQ(ev[3].name, "btnSetting");
  EXPECT_EQ(ev[7].kind, ScriptEvent::Quit);
  EXPECT_EQ(errors.size(), 4u);
}

TEST(Script, EventsReachInputAtTheirTimeAndQuitEndsTheRun) {
  harness::Harness h;
  std::vector<std::string> errors;
  InstallScriptEvents(h.app(), ParseScript("at 0.5 press 100 200\nat 0.6 release 100 200\n"
                                           "at 1.0 quit\n",
                                           errors));
  bool sawDown = false, sawUp = false;
  float downAt = -1;
  // The limit of 120 frames makes a quit that never arrives fail the test instead of hanging it.
  for (int i = 0; i < 120 && !h.app().quitting(); ++i) {
    h.Frame();
    if (GameInput().GetMouseButtonDown()) {
      sawDown = true;
      downAt = GameClock().unscaledTime;
    }
    sawUp |= GameInput().GetMouseButtonUp();
  }
  EXPECT_TRUE(sawDown);
  EXPECT_TRUE(sawUp);
  // An event can only show up on a frame, so it may be one frame off.
  EXPECT_NEAR(downAt, 0.5f, 1.0f / 60.0f + 1e-4f);
  EXPECT_TRUE(h.app().quitting());
  EXPECT_NEAR(GameClock().unscaledTime, 1.0f, 1.0f / 60.0f + 1e-4f);
}
