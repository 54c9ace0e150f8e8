// The game record's settings and its part of the executable.
#include "record/cli.h"

#include <cstdio>
#include <filesystem>

#include <unistd.h>

#include "core/GameSession.h"
#include "engine/base/log.h"
#include "record/recorder.h"
#include "record/replay.h"
#include "record/verify.h"

namespace record {

namespace {
using K = eng::SettingSpec::Kind;

// A setting that was not given and one given as empty text both come back as "", so callers test
// empty() to learn whether it was given.
std::string Extra(const eng::Settings& s, const std::string& name) {
  auto it = s.extra.find(name);
  return it == s.extra.end() ? std::string() : it->second;
}
}  // namespace

void RegisterSettings() {
  eng::DeclareSetting({"record", "FILE", "write this run's game record to FILE too (see Game records and replays)",
                       K::Text});
  eng::DeclareSetting({"no-record", "", "play without writing a game record", K::Flag});
  eng::DeclareSetting({"replay", "FILE", "play a game record back instead of playing (in a window, or with --headless)",
                       K::Text});
  eng::DeclareSetting({"replay-session", "N",
                       "which launch of a resumed game --replay plays (0 is the first; default the last)", K::Int, 0,
                       99999});
  eng::DeclareSetting({"verify", "FILE", "replay a game record headless, print the verdict as JSON and exit (1: refused)",
                       K::Text});
  // Kept as text so that VerifyCommand can tell an absent score from 0 and refuse a malformed one
  // itself.
  eng::DeclareSetting({"expect-score", "N", "with --verify: refuse the record unless its game ends with this score",
                       K::Text});
  eng::DeclareSetting({"game-nonce", "TEXT",
                       "play the first new game with this nonce of the server's, as if the server had issued it (tests)",
                       K::Text});
}

// The -1 tells main to go on and start the game; 0, 1 and 2 end the program as its exit status, 2
// standing for an expected score that is not a number.
int VerifyCommand(const eng::Settings& settings) {
  const std::string file = Extra(settings, "verify");
  if (file.empty()) return -1;
  VerifyOptions o;
  const std::string expect = Extra(settings, "expect-score");
  if (!expect.empty()) {
    char* end = nullptr;
    long long n = std::strtoll(expect.c_str(), &end, 10);
    // strtoll stops at the first character it cannot use, so "120x" leaves end at the x and is
    // refused, while "120" leaves it at the terminating zero.
    if (!end || *end) {
      std::fprintf(stderr, "dorv-lane: --expect-score: not a whole number: '%s'\n", expect.c_str());
      return 2;
    }
    o.expectScore = n;
  }
  VerifyResult r = VerifyRecordFile(file, o);
  std::printf("%s\n", r.ToJson().dump().c_str());
  return r.ok ? 0 : 1;
}

// The caller's settings are replaced near the end, after every step that can fail, so a null
// return leaves them as they were. Without --replay they stay untouched and the run has no
// replayer_.
std::unique_ptr<RunRecord> RunRecord::Begin(eng::Settings& settings, std::string& error) {
  std::unique_ptr<RunRecord> run(new RunRecord());
  run->noRecord_ = !Extra(settings, "no-record").empty();
  run->recordFile_ = Extra(settings, "record");
  const std::string file = Extra(settings, "replay");
  if (file.empty()) return run;
  ReadResult rec = ReadRecordFile(file);
  if (!rec.ok) {
    error = "--replay: " + file + ": " + rec.error;
    return nullptr;
  }
  if (rec.damaged || rec.truncated)
    eng::log::Warn("replay: ", file, ": ", rec.error, "; playing what is readable");
  // ReadRecordFile reports ok when at least one session was read, so this cannot wrap below zero.
  // The count starts at 0: with 3 sessions the default is 2, and asking for 3 is refused.
  size_t index = rec.sessions.size() - 1;
  if (const std::string n = Extra(settings, "replay-session"); !n.empty()) {
    index = size_t(std::stoul(n));
    if (index >= rec.sessions.size()) {
      error = "--replay-session: the record has " + std::to_string(rec.sessions.size()) + " sessions";
      return nullptr;
    }
  }
  Session& session = rec.sessions[index];
  const std::string build = session.header.value("build", "");
  if (build != BuildId())
    eng::log::Warn("replay: ", file, " was written by build ", build, ", this is ", BuildId(),
                   "; it may not play as it did");
  // A data folder named by the caller is used as it is and never removed here. Otherwise the
  // replay gets a folder of its own, named by process id and emptied first in case an earlier
  // process with the same id left one.
  std::string dir = settings.dataDir;
  if (dir.empty()) {
    dir = (std::filesystem::temp_directory_path() / ("dorv-replay-" + std::to_string(::getpid()))).string();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    // Set before ReplaySettings can fail, so the destructor removes the folder on that way out
    // too.
    run->tempDir_ = dir;
  }
  eng::Settings replay;
  if (!ReplaySettings(session, dir, settings.headless, replay, error)) {
    error = "--replay: " + file + ": " + error;
    return nullptr;
  }
  // How the replay is shown stays the caller's.
  replay.dumpState = settings.dumpState;
  replay.trace = settings.trace;
  replay.screenshot = settings.screenshot;
  replay.screenshotAt = settings.screenshotAt;
  replay.showFps = settings.showFps;
  for (const char* k : {"antialias", "gl-thread", "msaa"})
    if (settings.extra.count(k)) replay.extra[k] = settings.extra.at(k);
  settings = std::move(replay);
  // The session is moved from here, so its header and settings must have been read by now; the log
  // line below asks the replayer for the frame count instead.
  run->replayer_ = std::make_unique<Replayer>(std::move(session));
  run->replayer_->exitAtKill = true;
  eng::log::Info("replay: ", file, ", session ", index, " of ", rec.sessions.size(), ", ",
                 run->replayer_->session().frames.size(), " frames");
  return run;
}

// The replayer and recorder are destroyed before the temporary folder is removed, so neither
// outlives the files it may be using.
RunRecord::~RunRecord() {
  if (nonceListener_) game_session::RemoveListener(nonceListener_);
  replayer_.reset();
  recorder_.reset();
  if (!tempDir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(tempDir_, ec);
  }
}

// A replay returns before any recorder or nonce listener is made, so playing a record back never
// writes a new one.
void RunRecord::Attach(eng::App& app) {
  if (replayer_) {
    replayer_->Install();
    return;
  }
  // --no-record together with --record FILE still records, but to FILE alone: gameRecord is then
  // false and extraFile is set.
  if (noRecord_ && recordFile_.empty()) return;
  Recorder::Options o;
  o.gameRecord = !noRecord_;
  o.extraFile = recordFile_;
  recorder_ = Recorder::Start(app, o);
  if (const std::string nonce = Extra(app.settings, "game-nonce"); !nonce.empty()) {
    game_session::Listener l;
    // Shared through a pointer because copying a std::function copies its captures; with a plain
    // bool each copy could offer the nonce once more. A game that is not fresh does not use the
    // offer up.
    auto once = std::make_shared<bool>(false);
    l.began = [nonce, once](bool fresh) {
      if (fresh && !*once) {
        *once = true;
        game_session::OfferNonce(nonce);
      }
    };
    nonceListener_ = game_session::AddListener(std::move(l));
  }
}

// A divergence is printed but not returned, so it does not change the run's exit status.
void RunRecord::Finish(eng::App& app) {
  if (recorder_) recorder_->Finish("quit");
  if (replayer_ && !replayer_->divergence().empty())
    std::fprintf(stderr, "dorv-lane: the replay no longer matches its record: %s\n", replayer_->divergence().c_str());
}

}  // namespace record
