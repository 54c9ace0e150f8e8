#pragma once
// The server's verification workers: threads that take score posts from the database's queue
// (backend/verify_queue.h) and replay each post's record with the game's own verifier. The
// verifier runs one game at a time in its process, so each replay runs in a child process (the
// game executable's `--verify`, headless, no window and no sound); a thread waits for it. An
// accepted post's score goes onto the leaderboard; a refused one is kept with its reason and
// counted. A post whose replay did not finish (a killed worker or server) is claimed again once
// its claim is older than the timeout.
// A record is replayed by the verifier of the build that wrote it: the operator lists the builds
// the server accepts, each with its game executable; a record of a build not listed is refused
// "unknown build" unreplayed, and a game whose sessions were played by different builds (the app
// updated in the middle of it) "other build". A listed executable that says it is of another
// build is the server's fault, not the record's: the post stays pending.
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
  // The game executables (their --verify replays a record) by the build id of the records each
  // replays; `verifier`, when set, is the one for this server's own build (record::BuildId()),
  // unless `verifiers` lists that build too.
  std::map<std::string, std::string> verifiers;
  std::string verifier;
  std::string workDir;             // record files and the replays' data folders
  int64_t claimTimeoutMs = 120000; // a claim older than this is taken again
  uint64_t maxFrames = 60 * 60 * 60;  // an hour of play at 60 frames a second
  int maxAttempts = 3;             // a record whose replay failed this often is refused
  int pollMs = 100;                // the wait when the queue is empty
  int replayTimeoutMs = 120000;    // a replay still running after this is stopped (and tried again later)
  int replayNice = 10;             // the replays' nice value: the server's requests come first
  // A record must hold a nonce the server issued to the poster (taken once). Off
  // (--unbound-records): records played without a server count for whoever posts them (load runs).
  bool bindToPlayer = true;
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

// Whether `text` can be a build id (1 to 64 letters, digits, '-', '_' and '.', not starting with a
// '.'): what a build's verifier may be listed by, and named by in a folder of verifiers.
bool IsBuildId(const std::string& text);
// The executables in `dir` named by a build id (a file or a link to one), by that id; the
// entries that are no executable are logged and left out.
std::map<std::string, std::string> VerifiersInFolder(const std::string& dir, std::string* error);
// The executable listed for records of `build`; empty when the build is not accepted.
std::string VerifierFor(const VerifyWorkersOptions& o, const std::string& build);
// The builds of a record's sessions, in order, each once (empty: not a readable record).
std::vector<std::string> RecordBuilds(const std::string& record);
// Whether `exe` replays records of `build`: runs it on a record of that build that holds no game
// (it answers "incomplete record" when it is that build's verifier). Empty when it is; why not
// otherwise.
std::string CheckVerifier(const VerifyWorkersOptions& o, const std::string& exe, const std::string& build);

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
