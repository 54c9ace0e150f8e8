#pragma once
// The server's verification workers: threads that take score posts from the database's queue
// (backend/verify_queue.h) and replay each post's record with the game's own verifier. The
// verifier runs one game at a time in its process, so each replay runs in a child process (the
// game executable's `--verify`, headless, no window and no sound); a thread waits for it. An
// accepted post's score goes onto the leaderboard; a refused one is kept with its reason and
// counted. A post whose replay did not finish (a killed worker or server) is claimed again once
// its claim is older than the timeout.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backend/db.h"
#include "backend/services.h"

namespace server {

struct VerifyWorkersOptions {
  int threads = 0;                 // 0: no verification in this process
  std::string verifier;            // the game executable (its --verify replays a record)
  std::string workDir;             // record files and the replays' data folders
  int64_t claimTimeoutMs = 120000; // a claim older than this is taken again
  uint64_t maxFrames = 60 * 60 * 60;  // an hour of play at 60 frames a second
  int maxAttempts = 3;             // a record whose replay failed this often is refused
  int pollMs = 100;                // the wait when the queue is empty
  int replayTimeoutMs = 120000;    // a replay still running after this is stopped (and tried again later)
};

// The verdict of one record, for the worker and the tests.
struct VerifyVerdict {
  bool ok = false;
  std::string reason, detail, player;
  std::string nonce;  // the server's nonce the record's game was played with (empty: none)
  int64_t score = 0, frames = 0;
  double gameSeconds = 0;
  bool ran = false;  // false: the verifier could not be run (a server fault, not the record's)
};
VerifyVerdict RunVerifier(const VerifyWorkersOptions& o, const std::string& record, int64_t expectScore,
                          const std::string& tag);

class VerifyWorkers {
 public:
  VerifyWorkers(VerifyWorkersOptions o, std::shared_ptr<sdk::backend::DbPool> pool, sdk::backend::Services& services);
  ~VerifyWorkers();  // stops the threads; a replay in flight stays claimed and is taken again later
  // Prometheus lines: posts accepted, refused by reason, replay seconds.
  std::string MetricsText() const;
  // One claimed post, verified and finished; false when the queue had none (tests, the bench).
  bool VerifyOne();

 private:
  void Run();
  VerifyWorkersOptions o_;
  std::shared_ptr<sdk::backend::DbPool> pool_;
  sdk::backend::Services& services_;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
  mutable std::mutex mutex_;
  uint64_t accepted_ = 0;
  std::map<std::string, uint64_t> refused_;
  double replaySeconds_ = 0;
  uint64_t replays_ = 0;
};

}  // namespace server
