#pragma once
// The social network and game backend services as one request handler: every call of the
// protocol in transport.h, with its checks, its answers and its errors, over a database pool.
// The embedded transport (in the game) and the dorv-backend server (HTTP) both hand their
// requests to this one class, so the services behave the same whichever way they are reached.
//
// Rules the handler keeps:
//  - every input is checked before anything changes; a bad one gets 400 with the field named
//    in ErrorDetails, and nothing is written;
//  - access tokens, session tickets and device secrets are long random values, stored only as
//    SHA-256 hashes, never logged;
//  - a statistic keeps each player's maximum; leaderboard rows are ranked by value, ties by who
//    reached the value first; Position is zero-based;
//  - Handle is safe to call from many threads at once (each call takes a connection of its own).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/db.h"
#include "sdk/backend/transport.h"

namespace sdk::backend {

struct ServicesConfig {
  std::string titleId = kDefaultTitleId;      // the one title the backend knows
  std::vector<std::string> statistics = {"cube-highscore"};  // statistic names it accepts
  int64_t tokenLifetimeSeconds = 60 * 24 * 3600;  // social access tokens
  int64_t ticketLifetimeSeconds = 24 * 3600;      // backend session tickets
  // Where the plain web download finds an account picture: the address up to the file name,
  // e.g. "http://127.0.0.1:8080/v1/picture/" or "file:///home/me/.local/share/dorv-lane/pictures/".
  std::string pictureUrlBase;
  // Embedded: the folder the picture files behind a file:// address are written to.
  std::string pictureDir;
  // Where app events go. Unset: the database's social_events table (the server). An event's
  // parameters keep the order the game gave them in.
  std::function<void(const nlohmann::ordered_json& event)> appEventSink;
  // The remote configuration values file GetRemoteConfig serves (read at each call, so an edit
  // is served at once; a file it cannot read answers an error, so a game keeps its cached values
  // instead of taking an empty set). Its values are also stored in the database (at start and
  // whenever they change), for the processes of a deployment that have no file: those serve the
  // database's values (set with `dorv-backend remote-config`), an error when there are none.
  std::string remoteConfigFile;
  std::function<int64_t()> nowMillis;  // wall clock (unset: the system clock)
  // Where new account ids (the social network's user id, the backend's player id) come from:
  // 64 random bits a call. Unset: the system's generator. These ids are not secrets (a
  // leaderboard shows them), so a run with a seed may set a stream from its seed and repeat;
  // tokens, tickets and device secrets always come from the system's generator.
  std::function<uint64_t()> idSource;
  // SQLite: score posts of many callers at once are written by one writer thread in shared
  // transactions (the server). Off: each post in its own transaction on the caller's thread.
  bool batchPosts = false;
  // Whether a score post without its game's record goes onto the leaderboard unverified (for
  // clients that send no record); off, it is refused (400 RecordRequired). dorv-backend turns it
  // off unless it runs with --accept-unverified; the services embedded in the game keep it on
  // (the game sends its record with every game's score; a run without records posts plainly).
  bool acceptUnverified = true;
};

// Reads a remote configuration values file: one JSON object of key to value, at most 1 MB.
// Texts are taken as they are, null as an empty text, anything else as its JSON text. False,
// with the reason in `why`, when it is missing, too big or not such an object. The game's
// remote-config client and the services both read the file through it, so one file serves the
// embedded game and the server alike.
bool ReadRemoteConfigFile(const std::string& path, std::map<std::string, std::string>* values, std::string* why);

class Services {
 public:
  // Creates or upgrades the schema; throws DbError when the database cannot be used.
  // `readPool`, when given, is a read replica of the same database (PostgreSQL streaming
  // replication): pages of the whole leaderboard, the web page's rows and the pictures are read
  // there, everything else on `pool` (the primary). A replica that is away, or that has not yet
  // received a row a call needs (a session made a moment ago), leaves the call to the primary.
  Services(ServicesConfig config, std::shared_ptr<DbPool> pool, std::shared_ptr<DbPool> readPool = nullptr);
  ~Services();

  // Every call's answer; the database away gives 503 "ServiceUnavailable" with the seconds to
  // wait in the body's "RetryAfterSeconds" (the HTTP layer's Retry-After).
  Response Handle(const std::string& callName, const nlohmann::json& body,
                  const std::string& credential);
  // The names of every call Handle answers (the HTTP layer's metrics and access log name a
  // request by these, and anything else as unknown).
  static const std::vector<std::string>& CallNames();

  // True when the database answers a trivial statement now (a health probe: no waiting out a
  // backoff, at most one connection attempt).
  bool Healthy();

  // The remote configuration values in the database (what processes without a values file
  // serve). Set with a value adds or replaces the key; without one removes it.
  void SetRemoteConfigValue(const std::string& key, const std::optional<std::string>& value);
  void ReplaceRemoteConfig(const std::map<std::string, std::string>& values);
  std::map<std::string, std::string> RemoteConfigValues();

  // A score whose record was verified, onto the leaderboard (the player's maximum stays).
  void PostVerifiedScore(const std::string& player, const std::string& statistic, int64_t value);

  // For the server's picture address and web page. Both throw DbUnavailable when the database
  // is away (so a page can say the leaderboard is unavailable instead of showing it empty),
  // and DbError when it fails otherwise.
  std::optional<std::string> PicturePng(const std::string& userId, int width, int height);
  struct WebRow {
    int32_t position = 0;
    int32_t value = 0;
    std::string name;      // the social account's name (empty when unknown)
    std::string socialId;  // the account behind the row (for its picture)
  };
  std::vector<WebRow> TopRows(const std::string& statisticName, int count);

  const ServicesConfig& config() const { return config_; }
  static constexpr int kSchemaVersion = 3;
  static constexpr int kMaxNameCharacters = 25;
  static constexpr int kMaxPageSize = 100;

 private:
  struct Impl;
  class PostWriter;
  ServicesConfig config_;
  std::shared_ptr<DbPool> pool_;
  std::shared_ptr<DbPool> readPool_;
  std::mutex mirrorMutex_;
  std::optional<std::map<std::string, std::string>> mirrored_;  // the file's values last stored
  std::unique_ptr<PostWriter> writer_;  // last: stopped first
  int64_t Now() const;
  void UpgradeSchema();
  Response RemoteConfig();
  void MirrorRemoteConfig(const std::map<std::string, std::string>& values);
  template <typename T>
  T OnReader(const std::function<std::optional<T>(Db&)>& fn, T notFound);
};

// A leaderboard's order in one integer: higher value first, then the earlier post (a lower
// sequence number). `seq` counts improving posts from 1.
int64_t StatSortKey(int64_t value, int64_t seq);
// Ranks are counted per band of values: the band of a value (monotonic in the value; about 64
// bands per power of two), and the lowest value of the next band.
int64_t StatBand(int64_t value);
int64_t NextBandStart(int64_t value);

// The statements that build schema `version` on an empty database, without recording the
// version (tests make databases of an older version with it).
std::vector<std::string> SchemaStatements(int version, Db::Dialect dialect);

// The error answer of the protocol.
Response ErrorResponse(int status, const std::string& code, const std::string& message,
                       const nlohmann::json& details = nlohmann::json::object());

// A name as the services accept it: valid UTF-8, 1 to 25 characters, no control characters.
// Returns an empty string when it is fine, otherwise why not.
std::string CheckName(const std::string& name);

}  // namespace sdk::backend
