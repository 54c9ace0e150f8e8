// A run that ends in a crash or a sanitizer report leaves its record up to the frame it died in:
// the recorder writes what it holds as the process goes down. The dying run is this test
// program itself, started again as a child that plays and then dies as it is told to.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/gui/gui.h"
#include "harness/harness.h"
#include "harness/main_scene.h"
#include "record/format.h"
#include "record/recorder.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace record;

namespace {
constexpr int kFramesBeforeDeath = 130;  // not a whole number of the recorder's periodic writes
}

// Only ever run by the test below, in a child process (disabled in a normal run).
TEST(RecordCrashChild, DISABLED_PlaysThenDies) {
  const char* file = std::getenv("DORV_RECORD_CHILD_FILE");
  const char* how = std::getenv("DORV_RECORD_CHILD_DEATH");
  ASSERT_TRUE(file && how);
  harness::RegisterGameScenes();
  harness::Harness h;
  eng::InstallScreenLayer(h.app());
  Recorder::Options o;
  o.gameRecord = false;
  o.extraFile = file;
  auto recorder = Recorder::Start(h.app(), o);
  h.LoadScene("main");
  h.Frames(kFramesBeforeDeath);
  if (std::string(how) == "segv") {
    std::raise(SIGSEGV);
  } else if (std::string(how) == "asan") {
    // A heap overflow the address sanitizer reports (and ends the process for).
    volatile char* p = new char[8];
    volatile int at = 8;
    p[at] = 1;
    delete[] p;
  }
  std::_Exit(3);  // not reached when the death works
}

TEST(RecordCrash, ACrashOrASanitizerReportLeavesTheRecordUpToIt) {
  std::vector<std::string> deaths = {"segv"};
#if defined(__SANITIZE_ADDRESS__)
  deaths.push_back("asan");
#endif
  const char* base = std::getenv("DORV_TEST_TMP");
  const fs::path dir = fs::path(base && *base ? base : fs::temp_directory_path().string()) /
                       ("record-crash-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  char self[4096] = {};
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
  for (const std::string& how : deaths) {
    const std::string file = (dir / (how + ".dlr")).string();
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0) env.push_back(*e);
    env.push_back("DORV_RECORD_CHILD_FILE=" + file);
    env.push_back("DORV_RECORD_CHILD_DEATH=" + how);
    env.push_back("ASAN_OPTIONS=detect_leaks=0:abort_on_error=1");
    std::vector<std::string> args = {self, "--gtest_also_run_disabled_tests",
                                     "--gtest_filter=RecordCrashChild.DISABLED_PlaysThenDies"};
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (dir / (how + ".out")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, self, &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    EXPECT_FALSE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << how << ": the child did not die";
    EXPECT_FALSE(WIFEXITED(st) && WEXITSTATUS(st) == 3) << how << ": the child outlived its death";
    ReadResult r = ReadRecordFile(file);
    ASSERT_TRUE(r.ok) << how << ": " << r.error;
    EXPECT_FALSE(r.damaged) << how << ": " << r.error;
    EXPECT_TRUE(r.sessions[0].end.is_null()) << how;
    EXPECT_EQ(r.sessions[0].frames.size(), size_t(kFramesBeforeDeath)) << how << ": frames up to the death";
  }
  fs::remove_all(dir);
}
