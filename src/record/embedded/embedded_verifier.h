#pragma once
// Verification of the score posts made to the services embedded in the game: the same queue
// and verifier as dorv-backend's (backend/verify_queue.h, server/verify_workers.h) over the
// machine's services database, with this very executable's --verify as the verifier (one
// replay per child process: the verifier runs one game per process, and this one runs the
// player's). A windowed run verifies on a worker thread of its own; a headless run verifies a
// post as soon as its answer has come, in the frame loop's thread, so a scripted run sees the
// same states at the same frames every time. Nothing runs with --backend (the server verifies)
// or without a post to verify.
#include <memory>

namespace eng {
class App;
}

namespace record {

class EmbeddedVerifier {
 public:
  // Null with --backend. Starts its worker at the first post (or at once when posts of an
  // earlier run are still waiting).
  static std::unique_ptr<EmbeddedVerifier> Start(eng::App& app);
  ~EmbeddedVerifier();
  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace record
