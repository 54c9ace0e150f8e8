#pragma once
// Score posts that carry their game's record wait in the database until a verifier has replayed
// the record: the queue every server process of a deployment shares. A worker claims the oldest
// pending post (PostgreSQL: FOR UPDATE SKIP LOCKED; SQLite: one atomic UPDATE ... RETURNING, its
// single writer being the lock), stamping it with the claim's time; a claim older than the
// timeout is taken again, so a killed worker loses no post. A post leaves the queue only when it
// is finished: accepted (its score is then on the leaderboard) or refused with its reason.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/db.h"
#include "sdk/backend/transport.h"

namespace sdk::backend {

constexpr size_t kMaxRecordBytes = 256 * 1024;  // a 10-minute game's record is at most 64 KB

struct VerifyJob {
  int64_t id = 0;
  std::string player, statistic;
  int64_t value = 0;
  std::string record;  // the record's bytes
  int64_t attempts = 0;  // claims so far, this one included
};

struct VerifiedGame {
  int64_t id = 0;
  int64_t value = 0;
  std::string player, name;
  int64_t frames = 0;
  double gameSeconds = 0;
  int64_t recordBytes = 0;
  std::string socialName;  // the player's name on the social network (the web page's leaderboard shows it)
};

// The posts waiting in the queue: not claimed (or their claim ran out), and being replayed now.
struct VerifyQueueCounts {
  int64_t waiting = 0, replaying = 0;
};

void EnsureVerifySchema(Db& db);  // idempotent; runs at every start

// The post path: `body` is an UpdatePlayerStatistics body with "Record" (base64). Checks it,
// queues it and answers {"Verifying": true, "PostId": id}, or the error answer (a bad record
// field, or a record already posted once).
Response QueueScorePost(Db& db, const std::string& player, const std::string& statistic, int64_t value,
                        const nlohmann::json& body, int64_t nowMs);
// The answer of GetScorePost {"PostId", "WaitSeconds"?}: the post's status ("verifying",
// "accepted", "refused") and, when refused, its reason; only the post's own player may ask.
// With WaitSeconds (at most 4) a verifying post's answer waits that long for its verdict.
Response ScorePostStatus(Db& db, const std::string& player, const nlohmann::json& body);

// The nonce of a game about to be played (StartGame): a random text issued to `player`, kept
// in the database. A verified record must hold a nonce issued to its poster that no other post
// has used (the record is then bound to that player: the nonce steers the game's random stream,
// so another nonce edited in does not replay).
Response IssueGameNonce(Db& db, const std::string& player, int64_t nowMs);
// Takes `nonce` for post `postId` of `player`: empty when it was issued to that player and not
// taken by another post (it is then this post's), else the refusal's reason ("other player"
// with its detail, or "nonce reused").
std::string TakeGameNonce(Db& db, const std::string& nonce, const std::string& player, int64_t postId,
                          std::string* detail);

std::optional<VerifyJob> ClaimVerifyJob(Db& db, int64_t nowMs, int64_t claimTimeoutMs);
// A worker still replaying the post renews its claim, so a replay longer than the timeout is not
// taken by another worker meanwhile.
void RenewVerifyClaim(Db& db, int64_t id, int64_t nowMs);
// Marks a claimed post done; false when it was no longer pending (another worker finished it).
bool FinishVerifyJob(Db& db, int64_t id, bool accepted, const std::string& reason, const std::string& detail,
                     int64_t frames, double gameSeconds, int64_t nowMs);
int64_t PendingVerifyJobs(Db& db);
VerifyQueueCounts CountVerifyQueue(Db& db, int64_t nowMs, int64_t claimTimeoutMs);

// The accepted games with the highest scores (each player's best), and a record to download.
std::vector<VerifiedGame> TopVerifiedGames(Db& db, const std::string& statistic, int count);
std::optional<std::string> AcceptedRecord(Db& db, int64_t id);

}  // namespace sdk::backend
