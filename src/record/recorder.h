#pragma once
// The game record's writer: an observer at the run's seams (engine/app/run_observer.h) that
// writes every input of a run (frame times, pointer and typed keys, app events from outside,
// outside answers) with the start it came from (build, seed, settings, store, today) as
// append-only chunks (record/format.h).
//
// The game's record lives beside the saved board: DATA/record/game.dlr, one game from its first
// launch to its end (the continue after a lose declined). A launch that resumes a saved board
// goes on in the same file (one more session) when that file was written by this build. A new
// game (a launch without a saved board, Replay or Restart) moves the last
// game's file to previous.dlr and starts a new one. A new game begun after another in the same
// launch cannot be started by a fresh app from the store alone (the clock, the random stream,
// the ads' pacing run on from the launch's start), so its record holds the launch's inputs from
// the launch's start: the game's own start is marked in it (an answer "game/start" in the frame
// the board was laid out), and the verifier checks that the game that ends is the one that
// began there. The game record's end ("lose") is written in the frame the game ended; the
// record's bytes then go to the score post (social/ScorePost.h). The --record FILE copy holds
// the whole launch instead (its end at quit).
// Frames are flushed every kFlushFrames frames, at every pause, quit and scripted kill, and on a
// crash (fatal signal or sanitizer report, best effort), so a killed app leaves a readable
// record of what it played up to its last flush.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/app/run_observer.h"
#include "record/format.h"

namespace eng {
class App;
}

namespace record {

class Recorder : public eng::RunObserver {
 public:
  static constexpr size_t kFlushFrames = 120;
  struct Options {
    bool gameRecord = true;    // write DATA/record/game.dlr
    std::string extraFile;     // --record FILE: this run's sessions, also
  };
  // Starts recording `app` (built, scene not loaded yet) and installs itself as the observer.
  static std::unique_ptr<Recorder> Start(eng::App& app, Options options);
  ~Recorder() override;

  // Writes the frames not written yet (sync: and waits until they are on disk).
  void Flush(bool sync = false);
  // Ends the session: flushes, writes its end chunk and removes the observer. `how`: "quit" or
  // "kill". Later calls do nothing.
  void Finish(const std::string& how);
  // Best effort on a crash: the frames so far, the current one marked as the last.
  void FlushOnCrash();

  const std::string& gamePath() const { return gamePath_; }
  uint64_t frames() const { return framesDone_; }
  bool finished() const { return finished_; }

  // RunObserver
  float FrameTime(eng::App& app, float given) override;
  bool AppEvent(eng::App& app, AppEventKind kind, From from) override;
  void BeforeSample(eng::App& app, eng::Input& input) override;
  void FrameEnd(eng::App& app) override;
  void Answer(const char* service, const std::string& key, std::string& value) override;

 private:
  Recorder() = default;
  void Write(const std::string& chunk);      // to the game record (while open) and the --record copy
  void WriteGame(const std::string& chunk);  // to the game record only
  void OnGameBegan(bool fresh);
  void EndGame(int64_t score);
  void MaybeAskNonce();
  int gameFd_ = -1;
  int extraFd_ = -1;
  bool gameOpen_ = false;      // the game record takes chunks (not after its game's end)
  bool gameStarted_ = false;   // the game record holds a game's start already
  bool hasNonce_ = false;      // the game record holds the server's nonce for its game
  bool nonceAsked_ = false;
  int64_t endGamePending_ = -1;  // the game ended in this frame: its end goes out at the frame's end
  int listenerId_ = 0;
  nlohmann::json header_;      // this launch's session header
  std::vector<std::string> frameChunks_;  // this launch's frames so far, as written
  std::string gamePath_;
  eng::App* app_ = nullptr;
  bool windowed_ = false;
  double wallSeconds_ = 0;   // a window's frame times so far, as given
  int64_t ticksApplied_ = 0; // and as applied, in ticks
  bool inFrame_ = false;
  bool signalQuit_ = false;  // this frame was cut short by a quit from outside
  bool finished_ = false;
  std::string endPending_;
  Frame current_;
  std::vector<record::AppEvent> nextEvents_;  // outside events between two frames
  std::vector<Frame> pending_;        // frames not written yet
  uint64_t framesDone_ = 0;           // frames of this session so far (written or pending)
  uint64_t framesWritten_ = 0;
};

// The session header of `app`'s run as it starts: build, seed, settings, store, files.
nlohmann::json SessionHeader(eng::App& app, int sessionIndex);

// The recorder of the running app, if one records (the random play test flushes through it).
Recorder* CurrentRecorder();
// Called with the size in bytes of every game record that is closed: at its game's end, or when
// a new game's record replaces one whose game never ended (the random play test's figures).
void SetRecordClosedHook(std::function<void(uint64_t bytes)> hook);
// Where the game record of a data folder lives.
std::string GameRecordPath(const std::string& dataDir);

}  // namespace record
