#pragma once
// The random play test: a restless player who plays the game "main" in process, the way a
// person plays a phone game. Each case is one seed: several runs of the app one after the other
// in one data folder, each run with service outcomes drawn for it (ad fill and show failures,
// video length, login ok/cancel/error, Graph and share failures, backend failures and latency,
// remote values). The player taps anywhere, drags, launches, presses whatever button is active
// on screen (the login dialog gets a typed name), pauses and resumes the app, and ends a run
// with a quit or a kill.
//
// After every frame it checks what a player would notice:
//   stuck         for 10 s of unscaled time no launch was accepted and no button responded
//                 (the player tries every active button before it says so)
//   popup-flag    the game's isPopupShowed disagrees with the popups on screen for 2 s
//   kill-board    the board stored after a kill is none the game showed in that run
//   secret        an access token or a secret in a file of the data folder (other than the
//                 two files that keep the login and the accounts, which must be 0600)
// A crash or a sanitizer report ends the process; the tool's parent process then reports it
// (tool/main.cpp). Every action is written as a line of the game's --script format, so a case
// is replayed with the game's executable: CaseResult::repro is a shell snippet that does it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace playtest {

struct Options {
  int appRuns = 3;               // runs of the app per case
  float secondsPerRun = 90.0f;   // unscaled seconds a run lasts at most (the player may end it sooner)
  bool windowed = false;         // a window (and sound) instead of a headless run
  bool allowKill = true;         // runs may end with a kill (windowed runs end with a quit)
  bool fixedLength = false;      // every run lasts secondsPerRun exactly
  std::string workDir;           // case folders are made under it (empty: the temp folder)
  bool keepData = false;         // keep the case folder afterwards
  std::string exe = "build-test/dorv-lane";  // the executable the repro snippet runs
  // Called once a second of unscaled time with the app's unscaled time (the RSS sampler).
  std::function<void(float)> onSecond;
  // When set, the case writes its repro (settings and script so far) here as it goes, so a
  // parent process can print it if the case crashes.
  std::string liveReproFile;
  // When set, each run of the app writes its state dump there at its end (stateN.json), as
  // the repro's --dump-state does, and its event trace (traceN.jsonl): the two can be compared.
  std::string dumpDir;
};

struct Finding {
  std::string check;   // stuck, popup-flag, kill-board, secret
  std::string detail;
  int appRun = 0;      // 1-based
  float at = 0.0f;     // unscaled seconds into that run
};

struct CaseResult {
  uint64_t seed = 0;
  int appRuns = 0;     // runs of the app played
  long steps = 0;      // player actions
  long frames = 0;
  int games = 0;       // games started (first launches of a board)
  std::vector<uint64_t> recordBytes;  // the size of every game record written
  std::vector<Finding> findings;
  std::string repro;   // a shell snippet that replays the case with the game's executable
};

// Declares the game modules' settings (once per process), as the game does before it reads
// its command line.
void RegisterGameSettingsOnce();

CaseResult PlayCase(uint64_t seed, const Options& options);

// The secret check on its own: one line per file of `dataDir` that holds a registered token or
// secret (eng::log::AddSecret), and per login or accounts file that others may read.
std::vector<std::string> SecretFindings(const std::string& dataDir);

// "seed 12: 2 findings ..." followed by each finding, one line each.
std::string Describe(const CaseResult& r);

}  // namespace playtest
