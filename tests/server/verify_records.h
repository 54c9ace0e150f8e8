#pragma once
// Game records for the score verification tests: one genuine game, played headless by the game
// executable once per test process, and the way a cheater rewrites a record.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <map>
#include <string>
#include <vector>

#include "record/format.h"

namespace verify_test {

inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The folder the tests of this process write to.
inline const std::string& TestDir() {
  static const std::string dir = [] {
    const char* base = std::getenv("DORV_TEST_TMP");
    std::string d = (std::filesystem::path(base && *base ? base : std::filesystem::temp_directory_path().string()) /
                     ("verify-" + std::to_string(::getpid())))
                        .string();
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

// A genuine game (12 s of scripted play, headless) recorded by the game executable `exe`, in
// `dir`: the same game every time for one build and nonce. `nonce` (empty: none) is played as
// if the server had issued it (--game-nonce).
inline record::ReadResult PlayGame(const std::string& exe, const std::string& dir, const std::string& nonce = "") {
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/game.txt") << "at 1.0 press 270 300\nat 1.1 drag 300 300\nat 1.2 release 300 300\n"
                                      "at 2.5 press 270 300\nat 2.6 drag 220 300\nat 2.7 release 220 300\n"
                                      "at 4.0 tap 270 300\nat 5.5 tap 280 300\nat 7.0 tap 260 300\n";
  const std::string cmd = "ASAN_OPTIONS=detect_leaks=0 " + exe + " --headless --data-dir " + dir + "/d --seed 4 --script " +
                          dir + "/game.txt --seconds 12" + (nonce.empty() ? "" : " --game-nonce " + nonce) +
                          " --record " + dir + "/r.dlr > " + dir + "/out.txt 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << ReadFile(dir + "/out.txt");
  record::ReadResult r = record::ReadRecordBytes(ReadFile(dir + "/r.dlr"));
  EXPECT_TRUE(r.ok && !r.damaged && !r.truncated && !r.sessions.empty() && r.sessions.back().end.is_object())
      << r.error;
  return r;
}

// The server's nonce a record's game was played with: the first after its last game start.
inline std::string NonceOf(const record::ReadResult& r) {
  std::string nonce;
  for (const record::Session& s : r.sessions)
    for (const record::Frame& f : s.frames)
      for (const record::Answer& a : f.answers) {
        if (a.service != "game") continue;
        if (a.key == "start") nonce.clear();
        else if (a.key == "nonce" && nonce.empty()) nonce = a.value;
      }
  return nonce;
}

// The nonce the genuine game is played with (as if a server had issued it). A test binds it to
// its poster in the server's database (BindGenuineNonce).
inline const char* kGenuineNonce = "genuine-game-nonce";

// The genuine game played with `nonce`; one run per nonce and test process.
inline record::ReadResult PlayedGame(const std::string& nonce) {
  static std::map<std::string, record::ReadResult> played;
  if (auto it = played.find(nonce); it != played.end()) return it->second;
  record::ReadResult r = PlayGame(DORV_LANE_EXE, TestDir() + "/genuine-" + std::to_string(played.size()), nonce);
  played[nonce] = r;
  return r;
}

// One genuine game of this build, played once per test process.
inline const record::ReadResult& GenuineGame() {
  static const record::ReadResult game = PlayedGame(kGenuineNonce);
  return game;
}

inline int64_t GenuineScore() { return GenuineGame().sessions.back().end.value("score", int64_t(0)); }

// The genuine game as played by `player` (a record names the backend id that was logged in).
inline record::ReadResult GameOf(const std::string& player) {
  record::ReadResult r = GenuineGame();
  r.sessions.back().end["player"] = player;
  return r;
}

// The same game in other bytes (its frames in two chunks): a record the server has not seen,
// which replays exactly as the first.
inline std::string RebuildSplit(const record::ReadResult& r) {
  std::string out;
  for (const record::Session& s : r.sessions) {
    out += record::EncodeChunk(record::ChunkType::Session, s.header.dump());
    const size_t half = s.frames.size() / 2;
    std::vector<record::Frame> a(s.frames.begin(), s.frames.begin() + long(half)), b(s.frames.begin() + long(half), s.frames.end());
    out += record::EncodeChunk(record::ChunkType::Frames, record::EncodeFrames(0, a));
    out += record::EncodeChunk(record::ChunkType::Frames, record::EncodeFrames(half, b));
    if (s.end.is_object()) out += record::EncodeChunk(record::ChunkType::End, s.end.dump());
  }
  return out;
}

}  // namespace verify_test
