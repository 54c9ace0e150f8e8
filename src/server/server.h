#pragma once
// dorv-backend: the game's services (services.h) behind HTTP/JSON.
//   POST /v1/<CallName>        the protocol of transport.h; credential in "Authorization: Bearer"
//   GET  /v1/picture/<id>.png  an account's picture (the address Graph gives with redirect=false)
//   GET  /                     the global leaderboard as a page, readable on a phone
//   GET  /healthz              200 when the database answers, 503 when it does not
//   GET  /metrics              the server's figures in the Prometheus text format
//   GET  /v1/games             the top verified games (JSON), GET /v1/game/<id>.dlr one's record
// The HTTP side is event-driven (http/http_server.h): open connections cost no thread, each
// phase of a request has a time limit, bodies are limited as they arrive, and a full handler
// queue is answered with 503 and Retry-After. Login attempts are limited per address and per
// account. One access log line per request goes to standard error as JSON; nothing secret is
// logged.
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace server {

struct ServerOptions {
  std::string host = "127.0.0.1";
  int port = 8080;                      // 0: any free port (printed when listening)
  bool reusePort = false;               // share the address with other processes of one deployment
  std::string db = "sqlite:dorv-backend.db";
  std::string dbRead;                   // a read replica of db (postgresql://...), optional
  std::string publicUrl;                // how players reach this server (default http://host:port)
  std::string remoteConfig;             // remote_config.json to serve (optional)
  std::string titleId;                  // default: the game's
  size_t maxBodyBytes = 384 * 1024;     // a score post carries its game record (at most 256 KB, base64)
  int loginsPerMinute = 30;             // per address; 0: no limit
  int accountLoginsPerMinute = 10;      // per account; 0: no limit
  int threads = 32;                     // handler threads (requests run at once)
  int queueLimit = 1024;                // requests waiting for a handler thread; more get 503
  int ioThreads = 4;                    // threads holding the connections
  int dbConnections = 16;
  int headerTimeoutMs = 10000, bodyTimeoutMs = 10000, idleTimeoutMs = 60000;
  bool accessLog = true;
  // Behind a reverse proxy on this machine: a request from a loopback address is counted, for
  // the login limit and the access log, as from the last address its X-Forwarded-For names.
  bool trustProxy = false;
  bool showVersion = false;
  // Score posts with their game's record: threads replaying records from the database's queue
  // (0: this process verifies none; other processes on the database still do), the game
  // executable that replays them (default: dorv-lane beside dorv-backend), the seconds after
  // which a claim is taken again, and whether a post without a record is refused.
  // The builds whose records are accepted, each with its game executable: `verifiers` (build id,
  // executable) and the executables in `verifierDir` named by their build id; `verifier` is the
  // one for this server's own build (default: the dorv-lane beside dorv-backend, which is always
  // accepted when present). A record of a build not listed is refused "unknown build".
  int verifyWorkers = 2;
  std::string verifier;
  std::vector<std::pair<std::string, std::string>> verifiers;
  std::string verifierDir;
  int verifyClaimTimeoutMs = 120000;
  bool acceptUnverified = false;  // --accept-unverified: take posts without a record, unverified
  bool unboundRecords = false;    // --unbound-records: no check of the record's nonce (load runs)
};

// Parses the command line; false (with a message in `error`) on a bad one.
bool ParseServerArgs(int argc, char** argv, ServerOptions* o, std::string* error, bool* help);
const char* ServerUsage();
std::string ServerVersion();

// Runs until StopServer is called (or a signal asks, in main). `ready` runs once listening, with
// the port. Returns the process exit code: 0 after a stop, 1 when it cannot listen or use the
// database, 2 when it may not join the processes sharing its address. A stop finishes the
// requests in flight. Once per process: a stop asked for before the server listens ends it as
// soon as it would start.
int RunServer(const ServerOptions& o, std::function<void(int port)> ready = {});
void StopServer();

}  // namespace server
