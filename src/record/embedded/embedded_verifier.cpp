// Verification of the embedded services' score posts (see embedded_verifier.h).
#include "record/embedded/embedded_verifier.h"

#include <filesystem>

#include "backend/db.h"
#include "backend/services.h"
#include "backend/verify_queue.h"
#include "engine/app/app.h"
#include "engine/app/run_observer.h"
#include "engine/base/log.h"
#include "server/verify_workers.h"
#include "social/ScorePost.h"

namespace record {

// Members are destroyed in reverse order, so the workers go before the services and the pool they
// were built with. Keep workers declared last.
struct EmbeddedVerifier::Impl {
  bool sync = false;
  server::VerifyWorkersOptions options;
  std::shared_ptr<sdk::backend::DbPool> pool;
  std::unique_ptr<sdk::backend::Services> services;
  std::unique_ptr<server::VerifyWorkers> workers;

  // Starts the workers on first need and returns true at once afterwards. If construction throws,
  // workers stays null and the next post tries again.
  bool Open() {
    if (workers) return true;
    try {
      if (!sync) options.threads = 1;
      workers = std::make_unique<server::VerifyWorkers>(options, pool, *services);
      return true;
    } catch (const std::exception& e) {
      eng::log::Error("verify: the embedded verifier cannot start: ", e.what());
      return false;
    }
  }
  // In a windowed run this just makes sure the worker thread exists. In a synchronous run it
  // verifies here, up to eight posts a call, stopping early when VerifyOne finds nothing or
  // throws; what is left waits for a later call.
  void Posted() {
    if (!Open() || !sync) return;
    // Every post waiting, verified now (each a child process; a few seconds at most).
    for (int i = 0; i < 8; ++i) {
      try {
        if (!workers->VerifyOne()) break;
      } catch (const std::exception& e) {
        eng::log::Error("verify: ", e.what());
        break;
      }
    }
  }
};

std::unique_ptr<EmbeddedVerifier> EmbeddedVerifier::Start(eng::App& app) {
  namespace fs = std::filesystem;
  auto it = app.settings.extra.find("backend");
  if (it != app.settings.extra.end() && !it->second.empty()) return nullptr;
  std::unique_ptr<EmbeddedVerifier> v(new EmbeddedVerifier());
  v->impl_ = std::make_unique<Impl>();
  Impl& im = *v->impl_;
  const std::string machine = app.machineDir.empty() ? app.dataDir : app.machineDir;
  const std::string dbPath = (fs::path(machine) / "services.db").string();
  std::error_code ec;
  // On Linux this link leads to the running binary, which is started again as the verifier.
  im.options.verifier = fs::read_symlink("/proc/self/exe", ec).string();
  if (ec || im.options.verifier.empty()) {
    eng::log::Warn("verify: this executable's path is unknown; the embedded services' posts stay verifying");
    return nullptr;
  }
  im.options.workDir = (fs::path(machine) / "verify").string();
  fs::create_directories(im.options.workDir, ec);
  im.options.claimTimeoutMs = 30000;  // a game killed in a replay: its post is taken again soon
  im.options.pollMs = 1000;
  // Both conditions are needed: a windowed run must not stall its frames on a replay, so it takes
  // the thread instead.
  im.sync = eng::ServicesFollowFrames(app) && app.settings.headless;
  try {
    im.pool = std::make_shared<sdk::backend::DbPool>([dbPath] { return sdk::backend::OpenSqlite(dbPath); }, 1);
    sdk::backend::ServicesConfig cfg;
    auto title = app.settings.extra.find("backend-title-id");
    if (title != app.settings.extra.end() && !title->second.empty()) cfg.titleId = title->second;
    im.services = std::make_unique<sdk::backend::Services>(cfg, im.pool);
    auto db = im.pool->Take();
    sdk::backend::EnsureVerifySchema(*db);
    // Posts left by an earlier run get a worker straight away; a synchronous run leaves them until
    // its first post.
    if (sdk::backend::PendingVerifyJobs(*db) > 0 && !im.sync) im.Open();
  } catch (const std::exception& e) {
    eng::log::Error("verify: the embedded services' database cannot be opened for verification: ", e.what());
    return nullptr;
  }
  // The hook keeps a plain pointer to Impl, whose address stays the same when v is moved out to
  // the caller. It is set last, so a failed Start leaves no hook behind.
  Impl* raw = v->impl_.get();
  score_post::SetVerifyingHook([raw] { raw->Posted(); });
  return v;
}

// The hook is cleared first so that no post can reach an Impl being torn down. This also runs when
// Start gives up halfway.
EmbeddedVerifier::~EmbeddedVerifier() {
  score_post::SetVerifyingHook(nullptr);
  if (impl_) impl_->workers.reset();
}

}  // namespace record
