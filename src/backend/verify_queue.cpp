// The queue of score posts waiting for their record's verification (see verify_queue.h).
#include "backend/verify_queue.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "backend/crypto.h"
#include "backend/services.h"
#include "engine/base/log.h"

namespace sdk::backend {

using nlohmann::json;

namespace {

// Keeps score posts in the table verify_posts and the nonces of games in game_nonces, and moves
// each post from pending to accepted or refused. QueueScorePost inserts a pending row,
// ClaimVerifyJob hands it to a worker, RenewVerifyClaim keeps it there and FinishVerifyJob settles
// it, while ScorePostStatus lets the player ask for the verdict. A claim changes only claimed_at
// and attempts, so a post stays pending until it is finished. The database holds all the shared
// state, so EnsureVerifySchema has to run before the other calls.
Response Ok(json data) {
  Response r;
  r.status = 200;
  r.body = std::move(data);
  return r;
}

Response BadRecord(const std::string& why) {
  return ErrorResponse(400, "InvalidRecord", "The score's game record is not usable: " + why,
                       json{{"Record", json::array({why})}});
}

}  // namespace

void EnsureVerifySchema(Db& db) {
  // Only the id column differs between the databases: both forms number the rows by themselves in
  // rising order, and the claim relies on that order to find the oldest post.
  const bool pg = db.dialect() == Db::Dialect::Postgres;
  db.Query(std::string("CREATE TABLE IF NOT EXISTS verify_posts (") +
           (pg ? "id BIGSERIAL PRIMARY KEY, " : "id INTEGER PRIMARY KEY AUTOINCREMENT, ") +
           "player_id TEXT NOT NULL, name TEXT NOT NULL, value BIGINT NOT NULL, record TEXT NOT NULL, "
           "record_hash TEXT NOT NULL UNIQUE, status TEXT NOT NULL, reason TEXT NOT NULL DEFAULT '', "
           "detail TEXT NOT NULL DEFAULT '', attempts BIGINT NOT NULL DEFAULT 0, claimed_at BIGINT, "
           "created_at BIGINT NOT NULL, done_at BIGINT, frames BIGINT NOT NULL DEFAULT 0, "
           "game_ms BIGINT NOT NULL DEFAULT 0)");
  // Status comes first and id second, so a claim can go straight to the lowest pending id instead
  // of scanning the settled posts, which stay in the table.
  db.Query("CREATE INDEX IF NOT EXISTS verify_posts_pending ON verify_posts (status, id)");
  // A null post_id means the nonce is still free; TakeGameNonce fills it in, and no statement here
  // clears it again.
  db.Query("CREATE TABLE IF NOT EXISTS game_nonces (nonce TEXT PRIMARY KEY, player_id TEXT NOT NULL, "
           "issued_at BIGINT NOT NULL, post_id BIGINT)");
}

Response IssueGameNonce(Db& db, const std::string& player, int64_t nowMs) {
  const std::string nonce = RandomToken();
  db.Query("INSERT INTO game_nonces (nonce, player_id, issued_at) VALUES ($1, $2, $3)", {DbValue(nonce), DbValue(player), DbValue(nowMs)});
  return Ok(json{{"GameNonce", nonce}});
}

// The UPDATE alone decides whether the post gets the nonce; the SELECT after it only finds out why
// it did not. The detail is written on refusal and left untouched on success.
std::string TakeGameNonce(Db& db, const std::string& nonce, const std::string& player, int64_t postId,
                          std::string* detail) {
  if (nonce.empty()) {
    *detail = "the record holds no nonce of the server's: it is not bound to a player";
    return "other player";
  }
  // One statement: the nonce becomes this post's only when it is the player's and still free
  // (or already this post's: a worker that verifies the post again after a crash).
  auto taken = db.Query(
      "UPDATE game_nonces SET post_id = $1 WHERE nonce = $2 AND player_id = $3 AND (post_id IS NULL OR post_id = $1) "
      "RETURNING nonce",
      {DbValue(postId), DbValue(nonce), DbValue(player)});
  if (!taken.empty()) return "";
  auto row = db.Query("SELECT player_id, post_id FROM game_nonces WHERE nonce = $1", {nonce});
  if (row.empty()) {
    *detail = "the record's nonce was never issued";
    return "other player";
  }
  if (AsText(row[0][0]) != player) {
    *detail = "the record's nonce was issued to another player";
    return "other player";
  }
  *detail = "the record's nonce was used by post " + std::to_string(AsInt(row[0][1]));
  return "nonce reused";
}

Response QueueScorePost(Db& db, const std::string& player, const std::string& statistic, int64_t value,
                        const json& body, int64_t nowMs) {
  const json& field = body["Record"];
  if (!field.is_string()) return BadRecord("Record must be the record's bytes in base64");
  const std::string& text = field.get_ref<const std::string&>();
  // Base64 turns 3 bytes into 4 characters. For 262144 bytes the limit is 87381 * 4 + 4 = 349528
  // characters, the last 4 holding the one byte left over. Checking the text's length first avoids
  // decoding an oversized record.
  if (text.size() > kMaxRecordBytes / 3 * 4 + 4) return BadRecord("the record is larger than 256 KB");
  bool ok = false;
  std::string bytes = Base64Decode(text, &ok);
  if (!ok || bytes.empty()) return BadRecord("Record is not base64");
  // The hash covers the decoded bytes, not the text, so the same record is recognised however its
  // base64 was written.
  const std::string hash = Sha256Hex(bytes);
  // One record, one post: a record posted again (for this player or another) is refused here,
  // before it costs a replay.
  if (!db.Query("SELECT id FROM verify_posts WHERE record_hash = $1", {hash}).empty()) {
    return ErrorResponse(409, "RecordAlreadyPosted", "This game record was already posted with a score",
                         json{{"Record", json::array({"record already posted"})}});
  }
  // The record is encoded again from its bytes, so the stored text has the regular padding from
  // which TopVerifiedGames works out the size.
  auto rows = db.Query(
      "INSERT INTO verify_posts (player_id, name, value, record, record_hash, status, created_at) "
      "VALUES ($1, $2, $3, $4, $5, 'pending', $6) ON CONFLICT (record_hash) DO NOTHING RETURNING id",
      {player, statistic, value, Base64Encode(bytes), hash, nowMs});
  // Two requests with the same record can both pass the SELECT above. The unique record_hash then
  // lets one insert through, and the other gets no row back and the same 409.
  if (rows.empty()) {
    return ErrorResponse(409, "RecordAlreadyPosted", "This game record was already posted with a score",
                         json{{"Record", json::array({"record already posted"})}});
  }
  const int64_t id = AsInt(rows[0][0]);
  eng::log::Info("verify: post ", id, " queued (", bytes.size(), " bytes of record)");
  return Ok(json{{"Verifying", true}, {"PostId", id}});
}

Response ScorePostStatus(Db& db, const std::string& player, const json& body) {
  auto it = body.find("PostId");
  if (it == body.end() || !it->is_number_integer()) {
    return ErrorResponse(400, "InvalidParams", "Invalid input parameters",
                         json{{"PostId", json::array({"PostId must be a post's id"})}});
  }
  // "WaitSeconds" (at most 4): the answer waits that long for a verifying post to be settled,
  // so a caller that cannot wait between its questions (a headless run) asks fewer of them.
  double wait = 0;
  if (auto w = body.find("WaitSeconds"); w != body.end() && w->is_number()) wait = std::clamp(w->get<double>(), 0.0, 4.0);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(int64_t(wait * 1000));
  std::vector<DbRow> rows;
  // The query runs at least once, even with no wait, and then about every 100 ms until the post is
  // settled or the time is up. The calling thread is held meanwhile, with roughly 40 queries for
  // the longest wait of 4 seconds.
  for (;;) {
    // The player is part of the condition, so another player's post gives the same 404 as an id
    // that does not exist.
    rows = db.Query("SELECT status, reason, value FROM verify_posts WHERE id = $1 AND player_id = $2",
                    {it->get<int64_t>(), player});
    if (rows.empty() || AsText(rows[0][0]) != "pending" || std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (rows.empty()) return ErrorResponse(404, "PostNotFound", "No such score post of this player");
  const std::string status = AsText(rows[0][0]);
  json data{{"PostId", it->get<int64_t>()},
            {"Status", status == "pending" ? "verifying" : status},
            {"Value", AsInt(rows[0][2])}};
  if (status == "refused") data["Reason"] = AsText(rows[0][1]);
  return Ok(data);
}

std::optional<VerifyJob> ClaimVerifyJob(Db& db, int64_t nowMs, int64_t claimTimeoutMs) {
  const bool pg = db.dialect() == Db::Dialect::Postgres;
  // Choosing and stamping the post is one statement, so two workers cannot both take it. With
  // nowMs 100000 and a timeout of 30000, a claim stamped 69999 has run out and one stamped 70000
  // still holds. RETURNING gives attempts after the increment, so a first claim reads 1.
  auto rows = db.Query(
      std::string("UPDATE verify_posts SET claimed_at = $1, attempts = attempts + 1 WHERE id = "
                  "(SELECT id FROM verify_posts WHERE status = 'pending' AND (claimed_at IS NULL OR "
                  "claimed_at < $2) ORDER BY id LIMIT 1") +
          (pg ? " FOR UPDATE SKIP LOCKED" : "") + ") RETURNING id, player_id, name, value, record, attempts",
      {nowMs, nowMs - claimTimeoutMs});
  if (rows.empty()) return std::nullopt;
  VerifyJob j;
  j.id = AsInt(rows[0][0]);
  j.player = AsText(rows[0][1]);
  j.statistic = AsText(rows[0][2]);
  j.value = AsInt(rows[0][3]);
  bool ok = false;
  j.record = Base64Decode(AsText(rows[0][4]), &ok);
  j.attempts = AsInt(rows[0][5]);
  return j;
}

// The pending condition keeps a late renewal from touching a post that has been settled meanwhile.
void RenewVerifyClaim(Db& db, int64_t id, int64_t nowMs) {
  db.Query("UPDATE verify_posts SET claimed_at = $2 WHERE id = $1 AND status = 'pending'", {id, nowMs});
}

bool FinishVerifyJob(Db& db, int64_t id, bool accepted, const std::string& reason, const std::string& detail,
                     int64_t frames, double gameSeconds, int64_t nowMs) {
  // Only a pending row is changed, so the first verdict stands and a second worker gets false.
  // Game time is stored in whole milliseconds, cut off: 12.3456 seconds becomes 12345.
  auto rows = db.Query(
      "UPDATE verify_posts SET status = $2, reason = $3, detail = $4, frames = $5, game_ms = $6, done_at = $7 "
      "WHERE id = $1 AND status = 'pending' RETURNING id",
      {id, std::string(accepted ? "accepted" : "refused"), reason, detail.substr(0, 500), frames,
       int64_t(gameSeconds * 1000), nowMs});
  return !rows.empty();
}

// Counts claimed posts too, as they remain pending until finished. COUNT returns a row even for an
// empty table, so the first cell exists.
int64_t PendingVerifyJobs(Db& db) {
  return AsInt(db.Query("SELECT COUNT(*) FROM verify_posts WHERE status = 'pending'")[0][0]);
}

VerifyQueueCounts CountVerifyQueue(Db& db, int64_t nowMs, int64_t claimTimeoutMs) {
  // The cutoff is the one ClaimVerifyJob uses, so a post counted as waiting is one that can be
  // claimed. SUM over no rows is null, hence the COALESCE. With 5 pending posts and 2 fresh
  // claims, 2 are replaying and 3 waiting.
  auto rows = db.Query(
      "SELECT COUNT(*), COALESCE(SUM(CASE WHEN claimed_at >= $1 THEN 1 ELSE 0 END), 0) FROM verify_posts "
      "WHERE status = 'pending'",
      {nowMs - claimTimeoutMs});
  VerifyQueueCounts c;
  c.replaying = AsInt(rows[0][1]);
  c.waiting = AsInt(rows[0][0]) - c.replaying;
  return c;
}

// The inner query picks and limits the rows, and the join then reads the record's length for those
// alone; the order is repeated because a join does not promise to keep it. The size comes from the
// base64 length less its padding: 8 characters ending in two "=" give 8 / 4 * 3 - 2 = 4 bytes. The
// left joins keep players who have no profile or social account, with empty names.
std::vector<VerifiedGame> TopVerifiedGames(Db& db, const std::string& statistic, int count) {
  // Each player's best accepted game (the earliest of equal ones), best first; the records' sizes
  // for those rows only.
  auto rows = db.Query(
      "SELECT t.id, t.value, t.player_id, t.display_name, t.frames, t.game_ms, "
      "LENGTH(r.record) / 4 * 3 - (LENGTH(r.record) - LENGTH(RTRIM(r.record, '='))), t.social_name FROM "
      "(SELECT v.id, v.value, v.player_id, COALESCE(p.display_name, '') AS display_name, v.frames, v.game_ms, "
      "COALESCE(a.name, '') AS social_name FROM verify_posts v LEFT JOIN players p ON p.player_id = v.player_id "
      "LEFT JOIN social_accounts a ON a.user_id = p.social_id WHERE v.status = 'accepted' AND "
      "v.name = $1 AND NOT EXISTS (SELECT 1 FROM verify_posts w WHERE w.status = 'accepted' AND w.name = v.name AND "
      "w.player_id = v.player_id AND (w.value > v.value OR (w.value = v.value AND w.id < v.id))) "
      "ORDER BY v.value DESC, v.id ASC LIMIT $2) t JOIN verify_posts r ON r.id = t.id ORDER BY t.value DESC, t.id ASC",
      {statistic, int64_t(count)});
  std::vector<VerifiedGame> out;
  for (auto& r : rows) {
    // The values follow the order of VerifiedGame's fields, so a change to the struct or the
    // SELECT must be made in both. Milliseconds become seconds again here.
    out.push_back({AsInt(r[0]), AsInt(r[1]), AsText(r[2]), AsText(r[3]), AsInt(r[4]), AsInt(r[5]) / 1000.0, AsInt(r[6]),
                   AsText(r[7])});
  }
  return out;
}

// Gives nothing for an unknown id, for a post still pending or refused, and for stored text that
// does not decode.
std::optional<std::string> AcceptedRecord(Db& db, int64_t id) {
  auto rows = db.Query("SELECT record FROM verify_posts WHERE id = $1 AND status = 'accepted'", {id});
  if (rows.empty()) return std::nullopt;
  bool ok = false;
  std::string bytes = Base64Decode(AsText(rows[0][0]), &ok);
  if (!ok) return std::nullopt;
  return bytes;
}

}  // namespace sdk::backend
