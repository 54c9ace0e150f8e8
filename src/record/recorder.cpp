// The game record's writer.
#include "record/recorder.h"

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

#include "core/GameSession.h"
#include "core/Keyname.h"
#include "core/ScoreManager.h"
#include "engine/app/app.h"
#include "engine/base/log.h"
#include "engine/store/store.h"
#include "services/MyFireBaseRemoteConfig.h"
#include "social/FacebookAndPlayFabManager.h"
#include "social/ScorePost.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace record {

namespace {

// Not owned here: the caller of Start holds the recorder, and its destructor clears this pointer.
// The crash handlers and the app's hooks read it to learn whether a recorder is still there.
Recorder* g_recorder = nullptr;
std::function<void(uint64_t)> g_closedHook;

// file_size returns a huge value on failure, so the hook is called only when ec is clear. The size
// is read from disk, so callers have written the last chunk first.
void RecordClosed(const std::string& path) {
  if (!g_closedHook) return;
  std::error_code ec;
  const uintmax_t n = std::filesystem::file_size(path, ec);
  if (!ec) g_closedHook(uint64_t(n));
}

// Settings that name this run's own files or its way of being run: not part of the game.
bool IsRunOnly(const std::string& name) {
  static const char* const kRunOnly[] = {"record", "replay", "verify", "expect-score", "no-record",
                                         "backend", "remote-config", "game-nonce"};
  for (const char* n : kRunOnly)
    if (name == n) return true;
  return false;
}

// Tests by trying: dump throws on bytes that are not valid UTF-8. Start dumps the whole header, so
// one such string let in would throw there.
bool IsUtf8Text(const std::string& s) {
  try {
    (void)nlohmann::json(s).dump();
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

// Two digits a byte, high half first: byte 10 gives "0a". The unsigned char keeps bytes above 127
// from becoming negative indexes into the digits.
std::string Hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) out += d[c >> 4], out += d[c & 15];
  return out;
}

// Leaves out untouched and returns false when the file cannot be opened; an empty file gives true
// and an empty string.
bool ReadText(const std::string& path, std::string& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::stringstream ss;
  ss << f.rdbuf();
  out = ss.str();
  return true;
}

// After the flush the default action is put back and the signal raised again, so the process still
// dies of the signal it got.
void OnFatalSignal(int sig) {
  if (g_recorder) g_recorder->FlushOnCrash();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// Installed once per process. The handlers look up g_recorder when they run, so a later recorder
// is covered without another install.
void InstallCrashFlush() {
  static bool done = false;
  if (done) return;
  done = true;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) std::signal(sig, OnFatalSignal);
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_set_death_callback([] {
    if (g_recorder) g_recorder->FlushOnCrash();
  });
#endif
}

int64_t CurrentScore() { return ScoreManager::instance ? ScoreManager::instance->currentScore : 0; }

}  // namespace

std::string GameRecordPath(const std::string& dataDir) { return dataDir + "/record/game.dlr"; }
Recorder* CurrentRecorder() { return g_recorder; }
void SetRecordClosedHook(std::function<void(uint64_t bytes)> hook) { g_closedHook = std::move(hook); }

nlohmann::json SessionHeader(eng::App& app, int sessionIndex) {
  using nlohmann::json;
  const eng::Settings& s = app.settings;
  json h = json::object();
  h["format"] = kFormatVersion;
  h["build"] = BuildId();
  h["version"] = eng::kVersion;
  h["session"] = sessionIndex;
  // Kept as text, so a reader that holds JSON numbers as doubles cannot round a seed above 2^53.
  h["seed"] = std::to_string(app.seed);
  h["headless"] = s.headless;
  h["frameTime"] = s.fixedFrameTime;
  h["width"] = s.windowWidth;
  h["height"] = s.windowHeight;
  h["safeAreaTop"] = s.safeAreaTop;
  h["scene"] = s.scene;
  h["benchCubes"] = s.benchCubes;
  h["today"] = MyFireBaseRemoteConfig::Today();
  json extra = json::object();
  // A value that is not UTF-8 keeps its name with an empty string, since dump would throw on the
  // bytes themselves.
  for (const auto& [k, v] : s.extra)
    if (!IsRunOnly(k)) extra[k] = IsUtf8Text(v) ? v : std::string();
  h["extra"] = extra;
  json store = json::array();
  if (app.store) {
    // The field name tells the value's form: "i" an integer, "s" text, "x" the hex of bytes that
    // are not UTF-8. An entry whose key is not UTF-8 is left out.
    for (const eng::Store::Entry& e : app.store->All()) {
      json row = {{"k", e.key}};
      if (e.isInt) row["i"] = e.i;
      else if (IsUtf8Text(e.s)) row["s"] = e.s;
      else row["x"] = Hex(e.s);
      if (IsUtf8Text(e.key)) store.push_back(std::move(row));
    }
  }
  h["store"] = std::move(store);
  json files = json::object();
  std::string text;
  if (ReadText(app.dataDir + "/ads.json", text) && IsUtf8Text(text)) files["ads.json"] = text;
  h["files"] = std::move(files);
  json assets = json::object();
  if (!s.assetsDir.empty())
    for (const char* name : {"gameplay_config.json", "boards.json"})
      if (ReadText(s.assetsDir + "/" + name, text) && IsUtf8Text(text)) assets[name] = text;
  h["assets"] = std::move(assets);
  return h;
}

namespace {

// Whether a record's inputs already hold a game's start or the server's nonce.
void ScanNotes(const ReadResult& r, bool& started, bool& nonce) {
  // Goes through all launches in the file, since a resumed game may have begun several sessions
  // ago. The flags are only ever set here, so the caller must start them as false.
  for (const Session& s : r.sessions)
    for (const Frame& f : s.frames)
      for (const Answer& a : f.answers) {
        if (a.service == "game" && a.key == "start") started = true;
        if (a.service == "game" && a.key == "nonce") nonce = true;
      }
}

// With O_APPEND each write lands at the file's current end, after the chunks a resumed record
// already holds. Returns -1 with errno set on failure.
int OpenAppend(const std::string& path, bool truncate) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (truncate ? O_TRUNC : 0), 0600);
}

}  // namespace

std::unique_ptr<Recorder> Recorder::Start(eng::App& app, Options options) {
  namespace fs = std::filesystem;
  std::unique_ptr<Recorder> r(new Recorder());
  r->app_ = &app;
  r->windowed_ = !app.settings.headless;
  int sessionIndex = 0;
  std::error_code ec;
  if (options.gameRecord) {
    const std::string dir = app.dataDir + "/record";
    fs::create_directories(dir, ec);
    r->gamePath_ = GameRecordPath(app.dataDir);
    const std::string saved = app.store ? app.store->GetString(Keyname::keyGamePlayData, "") : "";
    bool resume = false;
    if (!saved.empty() && fs::exists(r->gamePath_)) {
      ReadResult old = ReadRecordFile(r->gamePath_);
      // Only "lose" closes a record to further sessions. One that ended with "quit" or "kill", or
      // has no end chunk, may still be resumed.
      const bool ended = old.ok && old.sessions.back().end.is_object() && old.sessions.back().end.value("how", "") == "lose";
      if (old.ok && old.sessions.back().header.value("build", "") == BuildId() && !old.damaged && !ended) {
        resume = true;
        // Sessions count from 0, so a file that holds two (0 and 1) gets this launch as 2.
        sessionIndex = int(old.sessions.size());
        ScanNotes(old, r->gameStarted_, r->hasNonce_);
        // New chunks are appended at the file's end, and the reader stops at a torn chunk, so
        // anything written behind one would be lost. If the cut fails, a new record is started
        // instead.
        fs::resize_file(r->gamePath_, old.validBytes, ec);  // a torn last chunk goes
        if (ec) resume = false;
      } else {
        eng::log::Info("game record: ", r->gamePath_, " is not this build's, not readable or of an ended game (",
                       old.error, "); the resumed game starts a new record");
      }
    }
    // Reset here as well because ScanNotes may have set both before the cut failed.
    if (!resume) {
      r->gameStarted_ = r->hasNonce_ = false;
      if (fs::exists(r->gamePath_)) fs::rename(r->gamePath_, dir + "/previous.dlr", ec);
    }
    r->gameFd_ = OpenAppend(r->gamePath_, !resume);
    if (r->gameFd_ < 0) eng::log::Error("game record: cannot write ", r->gamePath_, ": ", std::strerror(errno));
    r->gameOpen_ = r->gameFd_ >= 0;
    if (resume) eng::log::Info("game record: the resumed game goes on in ", r->gamePath_, " (session ", sessionIndex, ")");
  }
  if (!options.extraFile.empty()) {
    r->extraFd_ = ::open(options.extraFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (r->extraFd_ < 0) eng::log::Error("--record: cannot write ", options.extraFile, ": ", std::strerror(errno));
  }
  // Kept for the whole launch: OnGameBegan writes the same start again when a second game gets its
  // own record.
  r->header_ = SessionHeader(app, sessionIndex);
  r->Write(EncodeChunk(ChunkType::Session, r->header_.dump()));
  Recorder* raw = r.get();
  // The hook stays in the app's list after the recorder is gone; the comparison with g_recorder
  // then turns it off before raw is used. A deferred quit is carried out by FrameEnd, while a
  // second quit in the same frame finishes at once.
  app.quitHooks.push_back([raw] {
    if (g_recorder != raw) return;
    // A quit inside a frame that goes on to its end is finished there, with that frame.
    if (raw->inFrame_ && raw->endPending_.empty() && !raw->signalQuit_) raw->endPending_ = "quit";
    else raw->Finish("quit");
  });
  app.killHooks.push_back([raw] {
    if (g_recorder == raw) raw->Finish("kill");
  });
  {
    game_session::Listener l;
    l.began = [raw](bool fresh) { raw->OnGameBegan(fresh); };
    if (options.gameRecord) l.ended = [raw](int64_t score) {
      if (raw->finished_ || !raw->gameOpen_) return;
      score_post::GameEnding(score);  // a post asked for now waits for the record
      // EndGame writes only complete frames, so running it now would leave the frame that lost the
      // game out of the record.
      if (raw->inFrame_) raw->endGamePending_ = score;  // written with this frame, at its end
      else raw->EndGame(score);
    };
    r->listenerId_ = game_session::AddListener(std::move(l));
  }
  g_recorder = raw;
  // The observer goes in after the Session chunk is written, so no frame can come ahead of its
  // header in the file.
  eng::SetRunObserver(raw);
  InstallCrashFlush();
  if (options.gameRecord) score_post::SetRecording(true);
  return r;
}

Recorder::~Recorder() {
  // Must come before the files are closed, since it may still write frames and the end chunk. It
  // does nothing if the session was finished earlier.
  Finish("quit");
  if (!gamePath_.empty()) score_post::SetRecording(false);
  if (listenerId_) game_session::RemoveListener(listenerId_);
  if (gameFd_ >= 0) ::close(gameFd_);
  if (extraFd_ >= 0) ::close(extraFd_);
  if (g_recorder == this) g_recorder = nullptr;
}

namespace {
// write may take fewer bytes than asked: if 60 of 100 go out, the next turn starts at byte 60 with
// the last 40. An interrupted call is repeated; another error is logged and the rest of the chunk
// given up.
void WriteAll(int fd, const std::string& chunk) {
  size_t at = 0;
  while (at < chunk.size()) {
    ssize_t n = ::write(fd, chunk.data() + at, chunk.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      eng::log::Error("game record: a write failed: ", std::strerror(errno));
      break;
    }
    at += size_t(n);
  }
}
}  // namespace

// Once the game has ended, WriteGame drops the chunk and only the --record copy goes on.
void Recorder::Write(const std::string& chunk) {
  if (chunk.empty()) return;
  WriteGame(chunk);
  if (extraFd_ >= 0) WriteAll(extraFd_, chunk);
}

void Recorder::WriteGame(const std::string& chunk) {
  if (chunk.empty() || !gameOpen_ || gameFd_ < 0) return;
  WriteAll(gameFd_, chunk);
}

void Recorder::Flush(bool sync) {
  if (!pending_.empty()) {
    // framesWritten_ is the number of the chunk's first frame: after one chunk of 120 frames the
    // next starts at 120. It must therefore move on only after the encoding.
    std::string chunk = EncodeChunk(ChunkType::Frames, EncodeFrames(framesWritten_, pending_));
    Write(chunk);
    // Kept in memory for the rest of the launch, because OnGameBegan copies these chunks into a
    // new game's record.
    frameChunks_.push_back(std::move(chunk));
    framesWritten_ += pending_.size();
    pending_.clear();
  }
  if (sync) {
    if (gameOpen_ && gameFd_ >= 0) ::fdatasync(gameFd_);
    if (extraFd_ >= 0) ::fdatasync(extraFd_);
  }
}

void Recorder::OnGameBegan(bool fresh) {
  // The start mark is an answer of the open frame, so without one there is nowhere to put it.
  if (finished_ || !inFrame_) return;
  if (!fresh) return;  // a saved board resumed: the same game goes on in the same record
  // The launch's first new game skips this block and uses the file Start opened. It is entered
  // when that file already holds a game's start, or takes no chunks because its game ended or it
  // could not be opened.
  if (!gamePath_.empty() && (gameStarted_ || !gameOpen_)) {
    // Another game began in this launch: its own record, from the launch's start.
    namespace fs = std::filesystem;
    // Puts all complete frames into frameChunks_ before they are copied. The open frame is not
    // among them; it reaches the new file later, with the start mark in it.
    Flush(false);
    if (gameFd_ >= 0) {
      if (gameOpen_) ::fdatasync(gameFd_);
      ::close(gameFd_);
    }
    if (gameOpen_) RecordClosed(gamePath_);  // a game that never ended (an ended one was counted)
    std::error_code ec;
    fs::rename(gamePath_, fs::path(gamePath_).parent_path() / "previous.dlr", ec);
    gameFd_ = OpenAppend(gamePath_, true);
    gameOpen_ = gameFd_ >= 0;
    if (!gameOpen_) {
      eng::log::Error("game record: cannot write ", gamePath_, ": ", std::strerror(errno));
      return;
    }
    nlohmann::json header = header_;
    // This session is the first in the new file, even if the launch was session 2 of a resumed
    // one. header_ itself keeps its number.
    header["session"] = 0;
    WriteGame(EncodeChunk(ChunkType::Session, header.dump()));
    // WriteGame and not Write, since the --record copy already has these frames.
    for (const std::string& c : frameChunks_) WriteGame(c);
    // A nonce belongs to one game, so MaybeAskNonce must be free to ask for the new game's own.
    hasNonce_ = nonceAsked_ = false;
    eng::log::Info("game record: a new game, a new record in ", gamePath_, " (from this launch's start, frame ",
                   framesDone_, ")");
  }
  gameStarted_ = true;
  // The open frame is not counted yet, so this is its own index from 0: after 250 complete frames
  // the mark is "250". A named string is needed because Answer takes a non-const reference.
  std::string mark = std::to_string(framesDone_);
  Answer("game", "start", mark);
}

void Recorder::EndGame(int64_t score) {
  if (finished_ || !gameOpen_) return;
  Flush(false);
  std::string player;
  if (FacebookAndPlayFabManager::HasInstance()) player = FacebookAndPlayFabManager::Instance()->PlayFabUserId();
  // The count covers this launch only, not earlier sessions of a resumed file.
  nlohmann::json end = {{"how", "lose"}, {"frames", framesDone_}, {"score", score}, {"player", player}};
  WriteGame(EncodeChunk(ChunkType::End, end.dump()));
  ::fdatasync(gameFd_);
  // Later frames of the launch now stay out of this file, though its descriptor stays open until a
  // new game or the destructor closes it.
  gameOpen_ = false;
  RecordClosed(gamePath_);
  std::string bytes;
  // The file is read back because it may hold sessions of earlier launches, which are not in
  // memory.
  if (!ReadText(gamePath_, bytes)) {
    eng::log::Error("game record: cannot read back ", gamePath_, "; the game's score is posted without it");
    bytes.clear();
  }
  eng::log::Info("game record: the game ended with ", score, " after ", framesDone_, " frames (", bytes.size(),
                 " bytes)");
  score_post::RecordReady(std::move(bytes), hasNonce_);
}

// Tried at each frame's end until the player is logged in, then asked once per game. BeforeSample
// picks up the answer.
void Recorder::MaybeAskNonce() {
  if (nonceAsked_ || hasNonce_ || !gameOpen_ || !game_session::InProgress()) return;
  if (!FacebookAndPlayFabManager::HasInstance() || !FacebookAndPlayFabManager::Instance()->IsLoggedOnPlayFab()) return;
  nonceAsked_ = true;
  score_post::RequestGameNonce();
}

void Recorder::FlushOnCrash() {
  if (finished_) return;
  if (inFrame_) {
    // Clearing inFrame_ keeps a second call, such as a signal after the sanitizer callback, from
    // adding the frame twice.
    pending_.push_back(current_);
    inFrame_ = false;
  }
  Flush(true);
}

void Recorder::Finish(const std::string& how) {
  if (finished_) return;
  if (inFrame_) {
    // A frame cut short: by a quit from outside (a signal) before its clock moved, or by a kill
    // before its pointer was sampled.
    current_.killed = how == "kill";
    pending_.push_back(std::move(current_));
    ++framesDone_;
    inFrame_ = false;
  }
  Flush(false);
  // The backend's id of the player logged in at the end (empty: not logged in), so a server can
  // see whose game a record claims to be.
  std::string player;
  if (FacebookAndPlayFabManager::HasInstance()) player = FacebookAndPlayFabManager::Instance()->PlayFabUserId();
  nlohmann::json end = {{"how", how}, {"frames", framesDone_}, {"score", CurrentScore()}, {"player", player}};
  Write(EncodeChunk(ChunkType::End, end.dump()));
  if (gameOpen_ && gameFd_ >= 0) ::fdatasync(gameFd_);
  if (extraFd_ >= 0) ::fdatasync(extraFd_);
  finished_ = true;
  // Another observer may have been installed since, and that one is left in place.
  if (eng::CurrentRunObserver() == this) eng::SetRunObserver(nullptr);
}

float Recorder::FrameTime(eng::App& app, float given) {
  if (finished_) return given;
  // A windowed frame time is rounded to the record's tick, so it codes in a byte or two.
  if (windowed_ && given >= 0.0f && given < 1e5f) {
    // Rounding the running total rather than each time keeps errors from adding up. Two frames of
    // 0.0167 s total 16.7 and then 33.4 ticks, rounded to 17 and 33, so the frames get 17 and 16
    // ticks. Negative, NaN and huge times skip this and leave the totals alone.
    wallSeconds_ += double(given);
    const int64_t total = std::llround(wallSeconds_ * kTicksPerSecond);
    given = TicksToSeconds(total - ticksApplied_);
    ticksApplied_ = total;
  }
  current_ = Frame{};
  current_.dt = given;
  // Events that came between frames belong to the frame that starts now. The clear makes the
  // moved-from list surely empty.
  current_.events = std::move(nextEvents_);
  nextEvents_.clear();
  inFrame_ = true;
  signalQuit_ = false;
  return given;
}

bool Recorder::AppEvent(eng::App& app, AppEventKind kind, From from) {
  if (finished_ || from == From::Inside) return true;  // the game's own (a full-screen ad) replays by itself
  record::AppEvent e{uint8_t(kind), uint8_t(from)};
  if (inFrame_) current_.events.push_back(e);
  else nextEvents_.push_back(e);
  // Makes the quit hook finish at once instead of waiting for this frame's end.
  if (kind == AppEventKind::Quit && from == From::Outside && inFrame_) signalQuit_ = true;
  if (kind == AppEventKind::Pause) Flush(true);  // the app may not come back
  return true;
}

void Recorder::BeforeSample(eng::App& app, eng::Input& input) {
  if (finished_ || !inFrame_) return;
  current_.input = input.queued();
  // The server's nonce for this game, taken into the game's random stream here, at the start of
  // the frame, where a replay takes it in again.
  const std::string nonce = game_session::TakePendingNonce();
  // The nonce is recorded and applied together, and at most once per game, so the record matches
  // what the random stream took in. One that arrives with no game in progress is dropped.
  if (!nonce.empty() && gameOpen_ && game_session::InProgress() && !hasNonce_) {
    current_.answers.push_back({"game", "nonce", nonce});
    game_session::ApplyNonce(nonce);
    hasNonce_ = true;
  }
}

void Recorder::FrameEnd(eng::App& app) {
  if (finished_ || !inFrame_) return;
  pending_.push_back(std::move(current_));
  current_ = Frame{};
  ++framesDone_;
  inFrame_ = false;
  // -1 means no end is waiting, so a game lost with score 0 still counts. This runs after the
  // frame is stored and counted, so the end chunk follows the losing frame.
  if (endGamePending_ >= 0) {
    const int64_t score = endGamePending_;
    endGamePending_ = -1;
    EndGame(score);
  }
  MaybeAskNonce();
  if (!endPending_.empty()) {
    // The frame is already stored and inFrame_ is false, so Finish does not add it again.
    Finish(endPending_);
    return;
  }
  if (pending_.size() >= kFlushFrames) Flush(false);
}

// Answers outside a frame are not recorded. The value is copied and left unchanged, and a null
// service is stored as an empty name.
void Recorder::Answer(const char* service, const std::string& key, std::string& value) {
  if (finished_ || !inFrame_) return;
  current_.answers.push_back({service ? service : "", key, value});
}

}  // namespace record
