// The verifier re-simulates a record with the game's own code: a genuine record passes with its
// score, and each way of cheating without a server is refused with its reason.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <unistd.h>

#include "record/format.h"
#include "record/verify.h"

namespace fs = std::filesystem;
using namespace record;

namespace {

// A file that cannot be opened reads as an empty string, so callers see the failure in what they
// parse.
std::string Read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Plays one game with the executable for the whole suite and keeps the record's bytes in genuine_.
// The tests treat those bytes as read-only: each edit is made on a copy, either parsed afresh and
// encoded again or changed as raw bytes. The members are static because gtest makes a new fixture
// object for every test.
class VerifyRecord : public ::testing::Test {
 protected:
  // One genuine game, recorded by the executable (headless, 12 s of scripted play).
  static void SetUpTestSuite() {
    // An empty variable counts as unset. The process id in the folder name keeps test processes
    // that run side by side apart.
    const char* base = std::getenv("DORV_TEST_TMP");
    dir_ = (fs::path(base && *base ? base : fs::temp_directory_path().string()) /
            ("record-verify-" + std::to_string(::getpid())))
               .string();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The unnamed stream closes at the end of the statement, so the script is fully on disk before
    // the game starts.
    std::ofstream(dir_ + "/game.txt") << "at 1.0 press 270 300\nat 1.1 drag 300 300\nat 1.2 release 300 300\n"
                                         "at 2.5 press 270 300\nat 2.6 drag 220 300\nat 2.7 release 220 300\n"
                                         "at 4.0 tap 270 300\nat 5.5 tap 280 300\nat 7.0 tap 260 300\n";
    // The remote values come from a file, so the record holds them as answers.
    std::ofstream(dir_ + "/remote.json") << R"({"max_cube_value":"6","popup_cube_timestep":"30"})";
    // Leak detection is off so that a leak report cannot turn the exit status nonzero and fail the
    // check below.
    const std::string cmd = "ASAN_OPTIONS=detect_leaks=0 " + std::string(DORV_LANE_EXE) + " --headless --data-dir " +
                            dir_ + "/d --seed 4 --script " + dir_ + "/game.txt --remote-config " + dir_ + "/remote.json --seconds 12 --record " + dir_ +
                            "/r.dlr > " + dir_ + "/out.txt 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    genuine_ = Read(dir_ + "/r.dlr");
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  // Parses anew on each call, so a case can edit its result freely. It uses EXPECT because gtest's
  // ASSERT macros need a function that returns void.
  static ReadResult Parsed() {
    ReadResult r = ReadRecordBytes(genuine_);
    EXPECT_TRUE(r.ok && !r.damaged && !r.truncated) << r.error;
    return r;
  }

  static inline std::string dir_;
  static inline std::string genuine_;
};

}  // namespace

TEST_F(VerifyRecord, AGenuineRecordPassesWithItsScore) {
  ReadResult r = Parsed();
  VerifyResult v = VerifyRecordBytes(genuine_);
  ASSERT_TRUE(v.ok) << v.reason << ": " << v.detail;
  EXPECT_EQ(v.score, r.sessions[0].end.value("score", int64_t(-1)));
  EXPECT_EQ(v.frames, r.sessions[0].frames.size());
  // The tolerance of 0.05 s is three frames of 1/60 s.
  EXPECT_NEAR(v.gameSeconds, 12.0, 0.05);
  // Rewriting it the way a cheater would, unchanged, still passes: the checks are the replay.
  EXPECT_TRUE(VerifyRecordBytes(EncodeRecord(r)).ok);
  VerifyOptions o;
  o.expectScore = v.score;
  EXPECT_TRUE(VerifyRecordBytes(genuine_, o).ok);
}

TEST_F(VerifyRecord, EachCheatIsRefusedWithItsReason) {
  struct Case {
    const char* what;
    std::function<std::string()> make;
    const char* reason;
  };
  // The makers run one by one in the loop below. Those that go through EncodeRecord yield a
  // freshly coded file, so the refusal has to come from what the record says; those that work on
  // genuine_ directly leave the coding itself broken.
  const std::vector<Case> cases = {
      {"the end edited to a higher score",
       [] {
         ReadResult r = Parsed();
         r.sessions[0].end["score"] = r.sessions[0].end.value("score", int64_t(0)) + 100000;
         return EncodeRecord(r);
       },
       "score mismatch"},
      {"an input removed (the first launch never happened)",
       [] {
         ReadResult r = Parsed();
         // Only the first frame with a release (kind 2) loses its pointer events, and the end
         // keeps its score, so the replay arrives at another score than the one recorded.
         for (Frame& f : r.sessions[0].frames) {
           bool release = false;
           for (auto& [kind, p] : f.input.pointer) release |= kind == 2;
           if (release) {
             f.input.pointer.clear();
             break;
           }
         }
         return EncodeRecord(r);
       },
       "score mismatch"},
      {"an outside answer removed",
       [] {
         ReadResult r = Parsed();
         // Takes one answer from the first frame that has any. The replay then lacks something the
         // game was given, which is reported as a divergence before any score is compared.
         for (Frame& f : r.sessions[0].frames)
           if (!f.answers.empty()) {
             f.answers.pop_back();
             break;
           }
         return EncodeRecord(r);
       },
       "diverged"},
      {"a first launch that starts from a saved board of a huge score",
       [] {
         ReadResult r = Parsed();
         // A reference, so the push below edits the record itself. The planted score is 647 short
         // of the largest 32-bit int.
         nlohmann::json& store = r.sessions[0].header["store"];
         store.push_back({{"k", "keyGamePlayData"},
                          {"s", R"({"score":2147483000,"data":[{"p":{"x":0.0,"y":0.5,"z":8.0},"r":{"x":0.0,"y":0.0,"z":0.0},"v":2}],"gunValue":2})"}});
         return EncodeRecord(r);
       },
       "not a new game"},
      {"a record of another build",
       [] {
         ReadResult r = Parsed();
         r.sessions[0].header["build"] = "0123456789abcdef0123";
         return EncodeRecord(r);
       },
       "other build"},
      {"frames cut off the end",
       [] {
         ReadResult r = Parsed();
         // The end chunk stays, so the record still claims to be finished; the expected reason is
         // therefore damage, not an incomplete record.
         r.sessions[0].frames.resize(r.sessions[0].frames.size() / 2);
         return EncodeRecord(r);
       },
       "edited or damaged data"},
      {"a byte changed in the file",
       [] {
         std::string g = genuine_;
         g[g.size() / 2] = char(g[g.size() / 2] ^ 1);
         return g;
       },
       "edited or damaged data"},
      {"the file cut (an app still running or killed)", [] { return genuine_.substr(0, genuine_.size() - 5); },
       "incomplete record"},
      {"not a record", [] { return std::string("{\"score\":2147483647}"); }, "edited or damaged data"},
      {"an empty file", [] { return std::string(); }, "bad format"},
  };
  for (const Case& c : cases) {
    VerifyResult v = VerifyRecordBytes(c.make());
    EXPECT_FALSE(v.ok) << c.what;
    EXPECT_EQ(v.reason, c.reason) << c.what << ": " << v.detail;
  }
  VerifyOptions bound;
  // Twelve seconds at 60 frames a second is about 720 frames, so even the genuine record is over
  // this bound.
  bound.maxFrames = 100;
  EXPECT_EQ(VerifyRecordBytes(genuine_, bound).reason, "too long");
  VerifyOptions o;
  o.expectScore = 2147483647;
  VerifyResult v = VerifyRecordBytes(genuine_, o);
  EXPECT_FALSE(v.ok);
  EXPECT_EQ(v.reason, "score mismatch");
}

// A remote value is an answer from outside the build: a replay cannot tell an edited one from a
// real one, so the verdict lists the values the game played with, for the server to compare
// with the values it served.
TEST_F(VerifyRecord, TheVerdictListsTheRemoteValuesTheGamePlayedWith) {
  VerifyResult v = VerifyRecordBytes(genuine_);
  ASSERT_TRUE(v.ok) << v.detail;
  EXPECT_EQ(v.remoteValues.value("max_cube_value", ""), "6") << v.remoteValues.dump();
  ReadResult r = Parsed();
  for (Frame& f : r.sessions[0].frames)
    for (Answer& a : f.answers)
      if (a.key == "max_cube_value") a.value = "10";
  // Only the list is checked, not v.ok: the inputs and the end are still those of a game played
  // with 6.
  v = VerifyRecordBytes(EncodeRecord(r));
  EXPECT_EQ(v.remoteValues.value("max_cube_value", ""), "10");
}

TEST_F(VerifyRecord, TheVerifyCommandPrintsItsVerdict) {
  const std::string out = dir_ + "/verdict.txt";
  std::string cmd = "ASAN_OPTIONS=detect_leaks=0 " + std::string(DORV_LANE_EXE) + " --verify " + dir_ +
                    "/r.dlr --expect-score 1 > " + out + " 2>/dev/null";
  int st = std::system(cmd.c_str());
  // The exit code means something only if the process ended by itself, so this comes first.
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 1);
  // With exceptions off, bad JSON gives a value that is no object, and the assertion can print the
  // raw text.
  nlohmann::json j = nlohmann::json::parse(Read(out), nullptr, false);
  ASSERT_TRUE(j.is_object()) << Read(out);
  EXPECT_EQ(j.value("reason", ""), "score mismatch");
  // The fallback is the opposite of the expected value, here and in the passing case below, so a
  // missing "ok" fails the test.
  EXPECT_FALSE(j.value("ok", true));
  VerifyResult v = VerifyRecordBytes(genuine_);
  cmd = "ASAN_OPTIONS=detect_leaks=0 " + std::string(DORV_LANE_EXE) + " --verify " + dir_ + "/r.dlr --expect-score " +
        std::to_string(v.score) + " > " + out + " 2>/dev/null";
  st = std::system(cmd.c_str());
  EXPECT_EQ(WEXITSTATUS(st), 0);
  j = nlohmann::json::parse(Read(out), nullptr, false);
  EXPECT_TRUE(j.value("ok", false)) << Read(out);
}
