#pragma once
// Score posts with their game's record, for load runs on a dorv-backend server that verifies
// them: genuine games (records the game wrote) and forged ones made from them (the score edited
// higher, an input removed), each posted by a fresh player as that player's game. Each client
// posts, then asks for the post's status until it is settled, and counts from the post to the
// answer that the score is accepted (it is then on the leaderboard, which the client checks) or
// refused. A genuine game refused, or a forged one accepted, is a wrong verdict.
#include <cstdint>
#include <string>
#include <vector>

namespace server {

struct RecordLoadOptions {
  std::vector<std::string> urls;       // the servers, taken in turn
  std::vector<std::string> records;    // files of genuine game records (finished games)
  int clients = 8;                     // posting clients
  double seconds = 10;                 // paced: how long
  double rate = 2;                     // paced: record posts per second, all clients together
  int burst = 0;                       // above 0: this many posts at once (and no pacing), for throughput
  double forgedShare = 0.25;           // of the posts, forged records
  uint64_t seed = 1;
};

struct RecordLoadFigures {
  int64_t posted = 0, accepted = 0, refused = 0;
  int64_t wrong = 0;        // a genuine game refused, a forged one accepted, or an accepted score not on the board
  int64_t unsettled = 0;    // still verifying when the client stopped asking
  int64_t failed = 0;       // a post or a login not answered 200
  double seconds = 0;       // from the first post to the last verdict
  double gameSeconds = 0;   // play time in the posted records
  double p50Ms = 0, p95Ms = 0, maxMs = 0;  // post to verdict
  bool burst = false;
  std::string Describe(int workerCores) const;
};

// Reads the records (false with a message when one is not a finished game record).
bool CheckRecordFiles(const std::vector<std::string>& files, std::string* error);
RecordLoadFigures RunRecordLoad(const RecordLoadOptions& o);

}  // namespace server
