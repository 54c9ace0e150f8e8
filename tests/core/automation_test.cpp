// What scripts, traces and dumps let a test or a bug report see: the event trace, the dump at a
// script's kill, the screenshot line, and the guard that ends a headless run whose game time
// stands still.
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "content/content.h"
#include "core_fixture.h"
#include "engine/app/script.h"
#include "engine/base/log.h"
#include "engine/store/json.h"
#include "engine/time/time.h"

namespace coretest {
namespace {

// Runs a headless game with the trace, script, dump and screenshot facilities turned on, then
// reads back what they wrote as parsed JSON, an exit status or captured log lines. Tests that read
// a file first let its writer finish: one destroys its harness, another waits for a child process.
// Merges are provoked by placing two equal cubes and running their contact handlers directly, so
// no test waits for physics to bring them together.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The trace's lines as JSON objects.
std::vector<eng::json::Json> TraceLines(const std::string& path) {
  std::vector<eng::json::Json> out;
  std::ifstream in(path);
  std::string line;
  // A line that does not parse is dropped without an error; a damaged event shows up only as a
  // missing one in the checks that follow.
  while (std::getline(in, line))
    if (auto j = eng::json::Parse(line)) out.push_back(*j);
  return out;
}

// The result points into `lines`, so the vector must outlive it and stay unchanged. An object
// without an "event" key reads as empty text and is passed over.
const eng::json::Json* FirstEvent(const std::vector<eng::json::Json>& lines, const std::string& name) {
  for (const auto& j : lines)
    if (j.value("event", "") == name) return &j;
  return nullptr;
}

class Automation : public MainScene {
 protected:
  // Left empty so that each test boots with its own options; `h` and `gun` are null until Boot has
  // run.
  void SetUp() override {}
};

TEST_F(Automation, TraceHasOneLinePerEventWithBothTimes) {
  const std::string dir = harness::MakeTempDir("trace");
  const std::string path = dir + "/trace.jsonl";
  harness::Harness::Options o;
  o.args = {"--trace", path};
  Boot(std::move(o));
  DorvCube* a = PlaceCube(8, {-1.0f, 0.5f, 9.0f});
  DorvCube* b = PlaceCube(8, {0.0f, 0.5f, 9.0f});
  Touch(a, b);
  // Read before the press, while the launch comes with the release frame, so the tolerance below
  // has to cover the frames between.
  const float launchAt = eng::GameClock().time;
  h->Press({270, 300});
  h->Frame();
  h->Release({270, 300});
  h->Frame();
  h->app().Pause();  // the board is saved: a store write
  h.reset();

  std::vector<eng::json::Json> lines = TraceLines(path);
  const eng::json::Json* merge = FirstEvent(lines, "merge");
  ASSERT_NE(merge, nullptr);
  EXPECT_EQ((*merge)["value"], 16);
  EXPECT_EQ((*merge)["values"], eng::json::Json::array({8, 8}));
  const eng::json::Json* contact = FirstEvent(lines, "contact");
  ASSERT_NE(contact, nullptr);
  EXPECT_EQ((*contact)["rule"], "merge");
  const eng::json::Json* launch = FirstEvent(lines, "launch");
  ASSERT_NE(launch, nullptr);
  EXPECT_EQ((*launch)["kind"], "dorv");
  EXPECT_TRUE((*launch)["x"].is_number());
  EXPECT_NEAR((*launch)["t"].get<double>(), launchAt, 0.05);
  EXPECT_TRUE((*launch)["u"].is_number());
  bool boardWrite = false;
  // Other keys may be written first, so taking the first store_write would not do; the key has to
  // match as well.
  for (const auto& j : lines) boardWrite |= j.value("event", "") == "store_write" && j.value("key", "") == "keyGamePlayData";
  EXPECT_TRUE(boardWrite);
  EXPECT_NE(FirstEvent(lines, "vibration"), nullptr);
  EXPECT_NE(FirstEvent(lines, "sound"), nullptr);
}

TEST_F(Automation, ScriptKillWritesTheDumpOfWhatWasInMemory) {
  // No Boot here, so the scenes are registered by hand, before the fork so that the child has
  // them.
  RegisterOnce();
  const std::string dir = harness::MakeTempDir("kill");
  const std::string dump = dir + "/state.json";
  pid_t pid = fork();
  if (pid == 0) {
    eng::log::SetQuiet(true);
    harness::Harness::Options o;
    o.dataDir = dir;
    o.keepData = true;
    harness::Harness child(o);
    child.LoadScene("main");
    content::InstallStateDump(child.app(), dump);
    std::vector<std::string> errors;
    eng::InstallScriptEvents(child.app(), eng::ParseScript("at 1.5 kill\n", errors));
    // The bound turns a kill that never comes into exit code 3 instead of a hang. _exit also keeps
    // the child from returning into the parent's test run.
    for (int i = 0; i < 600; ++i) child.Frame();
    _exit(3);  // the kill did not come
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The scripted kill must be an ordinary exit with 137 (128 + 9, a shell's code for SIGKILL); a
  // real signal or a crash fails here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 137);
  auto state = eng::json::Parse(ReadFile(dump));
  ASSERT_TRUE(state.has_value()) << "the dump is complete JSON";
  EXPECT_GT((*state)["cubes"]["count"].get<int>(), 0) << "the board in memory at the kill";
  EXPECT_FALSE((*state)["store"].contains("keyGamePlayData")) << "nothing was saved";
  EXPECT_TRUE((*state)["view"].contains("cubeLabels"));
}

TEST_F(Automation, DumpShowsWhatThePlayerSees) {
  Boot(harness::Harness::Options{});
  PlaceCube(16384, {-1.0f, 0.5f, 9.0f});
  DorvCube* a = PlaceCube(8, {1.0f, 0.5f, 10.0f});
  DorvCube* b = PlaceCube(8, {2.0f, 0.5f, 10.0f});
  Touch(a, b);
  h->Frame();
  eng::json::Json view = content::DumpState()["view"];
  bool sawLabel = false;
  for (const auto& c : view["cubeLabels"]) sawLabel |= c["value"] == 16384 && c["label"] == "16k";
  EXPECT_TRUE(sawLabel) << view["cubeLabels"].dump();
  // Two 8s make a 16, but the text shows the value of one of them. The exact array also proves
  // that merely placing cubes floats nothing.
  EXPECT_EQ(view["floatingTexts"], eng::json::Json::array({"+8"}));
  EXPECT_EQ(view["vibration"]["pulses"].get<int>() > 0, true);
  EXPECT_GE(view["audio"]["SoundSource"]["oneShots"].value("merge", 0), 1);
}

TEST(ScriptScreenshot, LineNamesTheFile) {
  std::vector<std::string> errors;
  auto ev = eng::ParseScript("at 2.5 screenshot /tmp/x.png\nat 3 screenshot\n", errors);
  // The second line lacks a path: it costs one error and yields no event, while the good line
  // before it survives.
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].kind, eng::ScriptEvent::Screenshot);
  EXPECT_EQ(ev[0].name, "/tmp/x.png");
  EXPECT_EQ(errors.size(), 1u);
}

TEST(StoodStillGuard, CountsOnlyAnUnbrokenStretchAndNamesWhoHeldIt) {
  RegisterOnce();
  std::vector<std::string> lines;
  // The sink holds a reference to `lines`, so it must be removed before the vector goes. Only
  // EXPECTs follow, so a failed check still reaches that removal.
  eng::log::SetSink([&lines](eng::log::Level, std::string_view m) { lines.emplace_back(m); });
  harness::Harness::Options o;
  o.args = {"--seconds", "5"};
  o.frameTime = 0.25f;
  harness::Harness h(o);
  h.LoadScene("main");
  // Frames of unscaled time until the app quits (then no frame runs any more).
  auto unscaled = [&h](float seconds) {
    // Adding 0.5 rounds to the nearest frame count: 40 s gives 160 frames, 61 s gives 244.
    for (int i = 0; i < int(seconds / 0.25f + 0.5f) && !h.app().quitting(); ++i) h.Frame();
  };
  // Two long stops of 40 s each with a moment of running time between: 80 s in all, but
  // never 60 s at a stretch, so the run goes on.
  for (int stop = 0; stop < 2; ++stop) {
    eng::time::SetScale(0.0f, "a test popup");
    unscaled(40.0f);
    eng::time::SetScale(1.0f);
    h.Frames(2);
  }
  EXPECT_FALSE(h.app().quitting());
  eng::time::SetScale(0.0f, "a test popup");
  unscaled(61.0f);
  EXPECT_TRUE(h.app().quitting());
  eng::log::SetSink(nullptr);
  bool said = false;
  for (const auto& l : lines) said |= l.find("stood still for 60") != std::string::npos && l.find("a test popup") != std::string::npos;
  EXPECT_TRUE(said);
  // Restored so that a stopped clock cannot carry over into later tests.
  eng::time::SetScale(1.0f);
}

}  // namespace
}  // namespace coretest
