#pragma once
// The game record's part of the executable: its settings and the three ways a run meets a
// record. Without a setting every run records (DATA/record/game.dlr); --record FILE writes the
// run's record to FILE as well; --replay FILE plays a record back (in a window, or headless with
// --headless) instead of playing; --verify FILE replays it headless and prints the verdict.
#include <memory>
#include <string>

#include "engine/app/app.h"

namespace record {

class Recorder;
class Replayer;

// Declares --record, --replay, --replay-session, --verify, --expect-score and --no-record.
void RegisterSettings();

// --verify FILE [--expect-score N]: prints one JSON line (ok, reason, detail, score,
// claimedScore, frames, sessions) and returns the exit status: 0 accepted, 1 refused. Returns
// -1 when --verify was not given.
int VerifyCommand(const eng::Settings& settings);

class RunRecord {
 public:
  // With --replay, replaces the settings by the recorded session's (keeping how it is shown:
  // --headless, --dump-state, --trace, --screenshot, --show-fps, --data-dir). Null, with `error`,
  // when the record cannot be replayed.
  static std::unique_ptr<RunRecord> Begin(eng::Settings& settings, std::string& error);
  ~RunRecord();
  // Once the app is built, before its scene loads: starts recording, or installs the replay.
  void Attach(eng::App& app);
  // After the loop: ends the record.
  void Finish(eng::App& app);
  bool replaying() const { return replayer_ != nullptr; }

 private:
  RunRecord() = default;
  std::unique_ptr<Recorder> recorder_;
  std::unique_ptr<Replayer> replayer_;
  std::string tempDir_;
  bool noRecord_ = false;
  std::string recordFile_;
  int nonceListener_ = 0;
};

}  // namespace record
