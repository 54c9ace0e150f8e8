// Every game is a record that replays exactly: runs of the game executable fed the same inputs
// end in the same state, a run's record replayed (headless or from a windowed run) ends in the
// state the run ended in, a resumed game goes on in the same record, a killed run leaves a
// record that replays to the kill, and the verifier refuses records that were tampered with.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "record/format.h"
#include "record/verify.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace record;

namespace {

std::string TempDir(const std::string& name) {
  const char* base = std::getenv("DORV_TEST_TMP");
  fs::path p = fs::path(base && *base ? base : fs::temp_directory_path().string()) /
               ("record-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(p);
  fs::create_directories(p);
  return p.string();
}

int RunGame(const std::string& args, std::string* out = nullptr) {
  std::string cmd = "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 " + std::string(DORV_LANE_EXE) + " " + args + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return -1;
  std::array<char, 4096> buf;
  std::string text;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) text.append(buf.data(), n);
  int st = ::pclose(p);
  if (out) *out = text;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string Read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A short game: launches left and right, a bomb, a pause and a resume. It quits at 13 s of real
// time in any case: a popup that stops the game's time would keep --seconds from being reached
// in a window.
const char* kGame = R"(at 1.0 press 270 300
at 1.1 drag 300 300
at 1.2 release 300 300
at 2.5 press 270 300
at 2.6 drag 220 300
at 2.7 release 220 300
at 4.0 tap 270 300
at 5.0 pause
at 5.5 resume
at 5.6 press 270 300
at 5.7 drag 330 300
at 5.8 release 330 300
at 7.0 button btnBomb
at 8.0 tap 270 300
at 9.3 press 270 300
at 9.4 drag 250 300
at 9.5 release 250 300
at 13.0 quit
)";

// The state dump as the test compares it. The embedded social network and backend still answer
// on the wall clock while a headless run races ahead, so how many of their requests are in
// flight when the run ends is not decided by the run's inputs; nothing the game shows or keeps
// depends on it. Everything else must match byte for byte.
std::string Comparable(const std::string& dumpPath) {
  json d = json::parse(Read(dumpPath), nullptr, false);
  if (!d.is_object()) return "(no dump at " + dumpPath + ")";
  if (d.contains("social")) d["social"].erase("requestsInFlight");
  return d.dump(2);
}

struct Game {
  std::string dir;
  std::string script;
  explicit Game(const std::string& name) : dir(TempDir(name)), script(dir + "/game.txt") { Write(script, kGame); }
  std::string Path(const std::string& f) const { return dir + "/" + f; }
};

}  // namespace

TEST(RecordReplay, TwoHeadlessRunsOfTheSameInputsEndInTheSameState) {
  Game g("twice");
  for (const char* run : {"a", "b"}) {
    ASSERT_EQ(RunGame("--headless --data-dir " + g.Path(run) + " --seed 3 --script " + g.script + " --seconds 12 --dump-state " +
                  g.Path(std::string(run) + ".json")),
              0);
  }
  EXPECT_EQ(Comparable(g.Path("a.json")), Comparable(g.Path("b.json")));
  // The two records hold the same inputs (the session header names the data folder nowhere).
  ReadResult a = ReadRecordFile(g.Path("a/record/game.dlr")), b = ReadRecordFile(g.Path("b/record/game.dlr"));
  ASSERT_TRUE(a.ok && b.ok) << a.error << b.error;
  ASSERT_EQ(a.sessions[0].frames.size(), b.sessions[0].frames.size());
  for (size_t i = 0; i < a.sessions[0].frames.size(); ++i)
    ASSERT_TRUE(a.sessions[0].frames[i] == b.sessions[0].frames[i]) << "frame " << i;
  EXPECT_EQ(a.sessions[0].header, b.sessions[0].header);
}

TEST(RecordReplay, AHeadlessRunsRecordReplaysToItsState) {
  Game g("headless");
  ASSERT_EQ(RunGame("--headless --data-dir " + g.Path("d") + " --seed 5 --script " + g.script +
                " --seconds 12 --dump-state " + g.Path("a.json") + " --record " + g.Path("r.dlr")),
            0);
  // --record FILE and the game record beside the saved board hold the same run.
  EXPECT_EQ(Read(g.Path("r.dlr")), Read(g.Path("d/record/game.dlr")));
  ASSERT_EQ(RunGame("--headless --replay " + g.Path("r.dlr") + " --dump-state " + g.Path("b.json")), 0);
  EXPECT_EQ(Comparable(g.Path("a.json")), Comparable(g.Path("b.json")));
  // A replay writes no record of its own into the record's folder.
  EXPECT_FALSE(fs::exists(g.Path("record")));
}

TEST(RecordReplay, AWindowedRunsRecordReplaysToItsState) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (the test command runs this under Xvfb)";
  Game g("windowed");
  // Frame times, service answers and the pointer all come from a real window and the wall clock.
  ASSERT_EQ(RunGame("--data-dir " + g.Path("d") + " --seed 7 --script " + g.script + " --seconds 10 --dump-state " +
                g.Path("a.json") + " --record " + g.Path("r.dlr")),
            0);
  ReadResult rec = ReadRecordFile(g.Path("r.dlr"));
  ASSERT_TRUE(rec.ok) << rec.error;
  EXPECT_FALSE(rec.sessions[0].header.value("headless", true));
  // Played back headless, and in a window again.
  ASSERT_EQ(RunGame("--headless --replay " + g.Path("r.dlr") + " --dump-state " + g.Path("b.json")), 0);
  EXPECT_EQ(Comparable(g.Path("a.json")), Comparable(g.Path("b.json")));
  ASSERT_EQ(RunGame("--replay " + g.Path("r.dlr") + " --dump-state " + g.Path("c.json")), 0);
  EXPECT_EQ(Comparable(g.Path("a.json")), Comparable(g.Path("c.json")));
}

TEST(RecordReplay, AResumedGameGoesOnInTheSameRecordAndVerifies) {
  Game g("resume");
  const std::string d = g.Path("d");
  // First launch: play, then quit (the board is saved).
  ASSERT_EQ(RunGame("--headless --data-dir " + d + " --seed 9 --script " + g.script + " --seconds 6"), 0);
  // Second launch resumes the saved board and plays on; it ends in a kill.
  Write(g.Path("more.txt"), "at 1.5 tap 270 300\nat 3.0 press 270 300\nat 3.1 drag 320 300\nat 3.2 release 320 300\nat 4.5 kill\n");
  RunGame("--headless --data-dir " + d + " --seed 10 --script " + g.Path("more.txt") + " --dump-state " + g.Path("k.json"));
  // Third launch resumes again and quits.
  ASSERT_EQ(RunGame("--headless --data-dir " + d + " --seed 11 --script " + g.Path("more.txt") + " --seconds 4"), 0);
  ReadResult rec = ReadRecordFile((d + "/record/game.dlr"));
  ASSERT_TRUE(rec.ok) << rec.error;
  ASSERT_EQ(rec.sessions.size(), 3u);
  EXPECT_EQ(rec.sessions[1].end.value("how", ""), "kill");
  VerifyResult v = VerifyRecordFile((d + "/record/game.dlr"));
  EXPECT_TRUE(v.ok) << v.reason << ": " << v.detail;
  EXPECT_EQ(v.sessions, 3);
  EXPECT_EQ(v.score, rec.sessions[2].end.value("score", int64_t(-2)));
  // The killed launch replays to the state at its kill.
  ASSERT_EQ(RunGame("--headless --replay " + (d + "/record/game.dlr") + " --replay-session 1 --dump-state " + g.Path("k2.json")),
            0);
  EXPECT_EQ(Comparable(g.Path("k.json")), Comparable(g.Path("k2.json")));
}

namespace {

// Starts the game headless in the background on a long run; returns its process id.
pid_t StartLongRun(const std::string& dataDir) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    const std::string exe = DORV_LANE_EXE;
    const std::string log = dataDir + ".out";
    FILE* f = std::freopen(log.c_str(), "w", stdout);
    (void)f;
    ::dup2(::fileno(stdout), 2);
    ::execl(exe.c_str(), exe.c_str(), "--headless", "--data-dir", dataDir.c_str(), "--seed", "12", "--seconds",
            "100000", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

// Waits until the game's record holds at least `frames` frames (the writes come every 120).
bool WaitForFrames(const std::string& path, size_t frames) {
  for (int i = 0; i < 600; ++i) {
    ReadResult r = ReadRecordFile(path);
    if (r.ok && r.sessions.back().frames.size() >= frames) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace

// A killed run leaves its record as of its last write, and the record replays to that point; a
// run ended by SIGTERM ends its record as a quit does, and it verifies.
TEST(RecordReplay, AKilledRunLeavesAReadableRecordThatReplaysAndATerminatedOneVerifies) {
  for (int sig : {SIGKILL, SIGTERM}) {
    const std::string what = sig == SIGKILL ? "killed" : "terminated";
    Game g("end-" + what);
    const std::string d = g.Path("d");
    pid_t pid = StartLongRun(d);
    ASSERT_GT(pid, 0);
    const bool wrote = WaitForFrames(d + "/record/game.dlr", 240);
    ::kill(pid, sig);
    int st = 0;
    ::waitpid(pid, &st, 0);
    ASSERT_TRUE(wrote) << what << ": the record never reached 240 frames";
    ReadResult rec = ReadRecordFile(d + "/record/game.dlr");
    ASSERT_TRUE(rec.ok) << what << ": " << rec.error;
    EXPECT_FALSE(rec.damaged) << what << ": " << rec.error;
    EXPECT_GE(rec.sessions.back().frames.size(), 240u);
    if (sig == SIGTERM) {
      EXPECT_EQ(rec.sessions.back().end.value("how", ""), "quit");
      VerifyResult v = VerifyRecordFile(d + "/record/game.dlr");
      EXPECT_TRUE(v.ok) << v.reason << ": " << v.detail;
      continue;
    }
    EXPECT_TRUE(rec.sessions.back().end.is_null()) << "a killed run writes no end";
    // The verifier does not take it for a finished game, but replays it when asked to.
    EXPECT_EQ(VerifyRecordFile(d + "/record/game.dlr").reason, "incomplete record");
    VerifyOptions o;
    o.allowIncomplete = true;
    VerifyResult v = VerifyRecordFile(d + "/record/game.dlr", o);
    EXPECT_TRUE(v.ok) << v.reason << ": " << v.detail;
    EXPECT_EQ(v.frames, rec.sessions.back().frames.size());
    EXPECT_EQ(RunGame("--headless --replay " + d + "/record/game.dlr --dump-state " + g.Path("b.json")), 0);
    EXPECT_TRUE(fs::exists(g.Path("b.json")));
  }
}

// Each game is a record of its own. A launch that resumes a saved board and then starts a new
// game (Restart in the pause popup) moves the resumed game's record to previous.dlr and writes
// the new game's from the launch's start, with the new game's start marked: that record starts
// from a saved board yet verifies, because the game it scores begins in it. A record that only
// resumes a saved board (its new game's start cut away) is no new game.
TEST(RecordReplay, ANewGameInALaunchIsARecordOfItsOwnThatVerifies) {
  Game g("new-game");
  const std::string d = g.Path("d");
  ASSERT_EQ(RunGame("--headless --data-dir " + d + " --seed 9 --script " + g.script + " --seconds 6"), 0);
  Write(g.Path("restart.txt"),
        "at 1.5 tap 270 300\nat 2.5 button btnSetting\nat 3.0 button btnRestart\n"
        "at 5.0 tap 270 300\nat 6.0 press 270 300\nat 6.1 drag 320 300\nat 6.2 release 320 300\nat 8.0 quit\n");
  std::string out;
  ASSERT_EQ(RunGame("--headless --data-dir " + d + " --seed 10 --script " + g.Path("restart.txt") + " --seconds 9", &out),
            0)
      << out;
  ReadResult first = ReadRecordFile(d + "/record/previous.dlr");
  ASSERT_TRUE(first.ok) << first.error;
  EXPECT_EQ(first.sessions.size(), 2u) << "the resumed game's record: its first launch and the resumed one";
  ReadResult second = ReadRecordFile(d + "/record/game.dlr");
  ASSERT_TRUE(second.ok) << second.error;
  ASSERT_EQ(second.sessions.size(), 1u);
  EXPECT_EQ(second.sessions[0].header.value("session", -1), 0);
  int starts = 0;
  for (const Frame& f : second.sessions[0].frames)
    for (const Answer& a : f.answers) starts += a.service == "game" && a.key == "start";
  EXPECT_EQ(starts, 1) << "the resumed board's load is no start; the ready-made board's after Restart is";
  VerifyResult v = VerifyRecordFile(d + "/record/game.dlr");
  EXPECT_TRUE(v.ok) << v.reason << ": " << v.detail;
  EXPECT_EQ(v.score, second.sessions[0].end.value("score", int64_t(-2)));

  // The same launch without the new game's start: only a resumed board.
  ReadResult cut = second;
  for (Frame& f : cut.sessions[0].frames) {
    std::vector<Answer> kept;
    for (const Answer& a : f.answers)
      if (!(a.service == "game" && a.key == "start")) kept.push_back(a);
    f.answers = kept;
  }
  std::string bytes = EncodeChunk(ChunkType::Session, cut.sessions[0].header.dump()) +
                      EncodeChunk(ChunkType::Frames, EncodeFrames(0, cut.sessions[0].frames)) +
                      EncodeChunk(ChunkType::End, cut.sessions[0].end.dump());
  VerifyResult c = VerifyRecordBytes(bytes);
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(c.reason, "diverged") << c.detail;
}
