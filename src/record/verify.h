#pragma once
// The verifier: re-simulates a game record headless with the game's own code (no window, no
// sound, no outside service reached for anything that changes the game) and says whether the
// record is a game this build played, and with what score.
//
// Every session (one launch of the app) is replayed in a fresh app from its own header; a
// session after the first must start from the board the one before left in the store. A record
// is refused with one reason:
//   "bad format"              not a game record, or one this build cannot read
//   "other build"             written by a build with other game sources or assets
//   "edited or damaged data"  a chunk's checksum, length or coding is wrong (also a torn chunk
//                             in the middle of the file)
//   "incomplete record"       the last session has no end (the app was killed or still runs)
//   "not a new game"          the first session starts from a saved board (and no new game
//                             begins later in the record), another tuning
//                             (--assets), laid-out benchmark cubes or another scene
//   "diverged"                the replay asked for an outside answer the record does not hold,
//                             or a session does not start from the board the last one left
//   "too long"                more frames than VerifyOptions::maxFrames (a server's bound on work)
//   "score mismatch"          the replayed score is not the one the record (or the caller) claims
// The verifier is not reentrant: it runs one app at a time in the calling thread, and the
// process must run no other app meanwhile (a server runs it in worker processes).
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace record {

struct VerifyOptions {
  std::optional<int64_t> expectScore;  // the score the caller was told (a post's score)
  std::string workDir;                 // where the replays' data folders go (empty: the temp folder)
  bool allowIncomplete = false;        // replay a record without an end (bug reports) instead of refusing it
  uint64_t maxFrames = 0;              // refuse records of more frames than this, before replaying (0: any)
};

struct VerifyResult {
  bool ok = false;
  std::string reason;        // one of the reasons above; empty when ok
  std::string detail;        // what exactly, for the log
  int64_t score = 0;         // the replayed score at the end of the last session
  int64_t claimedScore = -1; // the score the last session's end says (-1: none)
  uint64_t frames = 0;       // frames replayed, every session
  int sessions = 0;
  double gameSeconds = 0;    // game time of the last session at its end
  // The remote values the game played with, by key, as the last session got them: answers from
  // outside the build, which a replay takes as recorded. A server compares them with the values
  // it served.
  nlohmann::json remoteValues = nlohmann::json::object();
  // The bombs and hearts the player had when the game began and has when it ends (the store's
  // counts, which earlier games and rewards made): a server that keeps account of them compares.
  nlohmann::json startItems = nlohmann::json::object();
  nlohmann::json endItems = nlohmann::json::object();
  std::string player;        // the backend id logged in when the last session ended (as recorded)
  // The server's nonce the record's game was played with (see core/GameSession.h): the first
  // after the record's last game start; empty when it holds none. A server checks that it issued
  // it to the poster, and takes it once.
  std::string nonce;
  nlohmann::json ToJson() const;
};

VerifyResult VerifyRecordBytes(const std::string& bytes, const VerifyOptions& options = {});
VerifyResult VerifyRecordFile(const std::string& path, const VerifyOptions& options = {});

}  // namespace record
