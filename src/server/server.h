#pragma once
// dorv-backend: the game's services (services.h) behind HTTP/JSON.
//   POST /v1/<CallName>        the protocol of transport.h; credential in "Authorization: Bearer"
//   GET  /v1/picture/<id>.png  an account's picture (the address Graph gives with redirect=false)
//   GET  /                     the global leaderboard as a page, readable on a phone
// Every input is checked before anything changes, request bodies are limited in size, and login
// attempts are limited per address. Nothing secret is logged.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace server {

struct ServerOptions {
  std::string host = "127.0.0.1";
  int port = 8080;                      // 0: any free port (printed when listening)
  std::string db = "sqlite:dorv-backend.db";
  std::string dbRead;                   // a read replica of db (postgresql://...), optional
  std::string publicUrl;                // how players reach this server (default http://host:port)
  std::string remoteConfig;             // remote_config.json to serve (optional)
  std::string titleId;                  // default: the game's
  size_t maxBodyBytes = 16 * 1024;
  int loginsPerMinute = 30;             // per address; 0: no limit
  int threads = 256;                    // HTTP workers (one per open connection)
  int dbConnections = 16;
};

// Parses the command line; false (with a message in `error`) on a bad one.
bool ParseServerArgs(int argc, char** argv, ServerOptions* o, std::string* error, bool* help);
const char* ServerUsage();

// Runs until StopServer is called (or a signal asks, in main). `ready` runs once listening, with
// the port. Returns the process exit code. Once per process: a stop asked for before the server
// listens ends it as soon as it would start.
int RunServer(const ServerOptions& o, std::function<void(int port)> ready = {});
void StopServer();

}  // namespace server
