// Replaying a session of a game record.
#include "record/replay.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/GameSession.h"
#include "engine/base/main_queue.h"
#include "engine/base/log.h"

namespace record {

namespace {

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  return bool(f);
}

// Reads two digits a byte, high half first, in lower case only: "4a" gives 4 * 16 + 10 = 74. An
// odd length fails before `out` is touched; a bad digit fails with the bytes before it already in
// `out`. An empty string succeeds and leaves `out` empty.
bool Unhex(const std::string& h, std::string& out) {
  if (h.size() % 2) return false;
  out.clear();
  for (size_t i = 0; i < h.size(); i += 2) {
    auto nib = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    int a = nib(h[i]), b = nib(h[i + 1]);
    if (a < 0 || b < 0) return false;
    out.push_back(char(a * 16 + b));
  }
  return true;
}

}  // namespace

// Members read with at() are required: a missing one, or one of the wrong type, throws, and the
// catch below turns that into false with `error`. `out` may be partly filled by then, so it is
// only usable after true.
bool ReplaySettings(const Session& session, const std::string& dataDir, bool headless, eng::Settings& out,
                    std::string& error) {
  const nlohmann::json& h = session.header;
  try {
    // The format comes first, so that a header of another layout gets this message and not one
    // about a missing member.
    if (h.value("format", 0) != kFormatVersion) {
      error = "record format " + std::to_string(h.value("format", 0)) + ", this build reads " +
              std::to_string(kFormatVersion);
      return false;
    }
    out.headless = headless;
    out.dataDir = dataDir;
    // The seed is held as decimal text; stoull throws on text that is no number or is too large,
    // which also ends in the catch.
    out.seed = std::stoull(h.at("seed").get<std::string>());
    out.seedGiven = true;
    out.fixedFrameTime = h.at("frameTime").get<float>();
    out.windowWidth = h.at("width").get<int>();
    out.windowHeight = h.at("height").get<int>();
    out.safeAreaTop = h.at("safeAreaTop").get<int>();
    out.scene = h.at("scene").get<std::string>();
    out.benchCubes = h.value("benchCubes", 0);
    for (auto& [k, v] : h.at("extra").items()) out.extra[k] = v.get<std::string>();
    for (const auto& row : h.at("store")) {
      const std::string key = row.at("k").get<std::string>();
      // A row carries its value as "i" (a 32-bit integer), "s" (text as it is) or else "x" (hex,
      // which can hold bytes that JSON text cannot). A row with none of them throws at the last.
      if (row.contains("i")) {
        out.storeInts.emplace_back(key, row["i"].get<int32_t>());
      } else if (row.contains("s")) {
        out.storeTexts.emplace_back(key, row["s"].get<std::string>());
      } else {
        std::string bytes;
        if (!Unhex(row.at("x").get<std::string>(), bytes)) {
          error = "a stored text of the record is not readable";
          return false;
        }
        out.storeTexts.emplace_back(key, bytes);
      }
    }
    std::error_code ec;
    std::filesystem::create_directories(dataDir, ec);
    // Only fixed names are written, here and for the assets below; any other name in the header is
    // skipped, so a recorded name never picks the path.
    for (auto& [name, text] : h.at("files").items())
      if (name == "ads.json") WriteFile(dataDir + "/ads.json", text.get<std::string>());
    if (!h.at("assets").empty()) {
      const std::string dir = dataDir + "/record-assets";
      std::filesystem::create_directories(dir, ec);
      for (auto& [name, text] : h.at("assets").items())
        if (name == "gameplay_config.json" || name == "boards.json") WriteFile(dir + "/" + name, text.get<std::string>());
      out.assetsDir = dir;
    }
  } catch (const std::exception& e) {
    error = std::string("the session header is incomplete: ") + e.what();
    return false;
  }
  return true;
}

// The listener captures `this`, so it must be gone before the object is. The observer is cleared
// only if it is still this one, since another may have been set after it.
Replayer::~Replayer() {
  if (listenerId_) game_session::RemoveListener(listenerId_);
  if (eng::CurrentRunObserver() == this) eng::SetRunObserver(nullptr);
}

// A second call sets the observer again but adds no second listener, which would note each game
// twice.
void Replayer::Install() {
  eng::SetRunObserver(this);
  if (listenerId_) return;
  game_session::Listener l;
  l.began = [this](bool fresh) {
    gameEvents_.push_back({false, fresh, 0, index_});
    if (!fresh || !inFrame_ || done()) return;
    // The record marks where its game began (the frame number as the recorder counted it).
    std::string mark = std::to_string(index_);
    // `mark` goes in as the current frame and comes back as the recorded one: at frame 120 with
    // "118" recorded, the comparison below fails and reports it. When the record has no such
    // answer here, Answer reports that itself and leaves `mark` alone.
    Answer("game", "start", mark);
    if (mark != std::to_string(index_))
      Diverged("frame " + std::to_string(index_) + ": a game began here, the record has it begin at frame " + mark);
  };
  l.ended = [this](int64_t score) { gameEvents_.push_back({true, false, score, index_}); };
  listenerId_ = game_session::AddListener(std::move(l));
}

// Only the first mismatch is kept, as those after it may merely follow from it.
void Replayer::Diverged(const std::string& why) {
  if (divergence_.empty()) {
    divergence_ = why;
    eng::log::Warn("replay: the run no longer matches its record: ", why);
  }
}

// `issuing_` lets AppEvent pass the recorded pause or resume that it would otherwise hold back.
// The guard resets it on every way out, exceptions included.
void Replayer::Issue(eng::App& app, const record::AppEvent& e) {
  issuing_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{issuing_};
  switch (AppEventKind(e.kind)) {
    case AppEventKind::Pause: app.Pause(); break;
    case AppEventKind::Resume: app.Resume(); break;
    case AppEventKind::Quit: app.Quit(); break;
  }
}

// Opens a recorded frame and returns its time step in place of the given one. The answer cursor
// and `inFrame_` are set before the outside events are issued, so that answers asked for during
// those events come from this frame.
float Replayer::FrameTime(eng::App& app, float given) {
  if (done()) return given;
  const Frame& f = session_.frames[index_];
  answerAt_ = 0;
  inFrame_ = true;
  for (const record::AppEvent& e : f.events)
    if (From(e.from) == From::Outside) Issue(app, e);
  // A quit from outside (a signal) ends the frame before its clock moves: nothing else of it runs.
  if (app.quitting()) ++index_;
  return f.dt;
}

void Replayer::BeforeSample(eng::App& app, eng::Input& input) {
  if (done()) {
    input.SetQueued({});  // the player's own pointer does not reach a replay
    return;
  }
  const Frame& f = session_.frames[index_];
  for (const record::AppEvent& e : f.events)
    if (From(e.from) == From::Script) Issue(app, e);
  input.SetQueued(f.input);
  // An outside answer that arrives at a time of its own arrives in the frame the record has it.
  for (size_t i = answerAt_; i < f.answers.size(); ++i) {
    auto it = arrivals_.find(f.answers[i].service);
    if (it != arrivals_.end() && f.answers[i].key.empty()) eng::MainQueue().Post(it->second);
  }
  // The server's nonce for the game, taken into the random stream where the recorder took it.
  while (answerAt_ < f.answers.size() && f.answers[answerAt_].service == "game" && f.answers[answerAt_].key == "nonce")
    game_session::ApplyNonce(f.answers[answerAt_++].value);
  // Setting `killed_` makes done() true, so FrameEnd returns early: `index_` stays on the killed
  // frame and its unused answers are no divergence.
  if (f.killed) {
    killed_ = true;
    EndWithoutQuit(app);
  }
}

void Replayer::FrameEnd(eng::App& app) {
  inFrame_ = false;
  if (done()) return;
  const Frame& f = session_.frames[index_];
  if (answerAt_ < f.answers.size())
    Diverged("frame " + std::to_string(index_) + ": the recorded answer " + f.answers[answerAt_].service + "/" +
             f.answers[answerAt_].key + " was never asked for");
  ++index_;
  if (index_ < session_.frames.size()) return;
  // After the last frame, only a record that ended with "quit" quits the app. Any other ending, or
  // none, leaves the app running unless `exitAtKill` is set, and the caller has to watch done().
  if (session_.end.is_object() && session_.end.value("how", "") == "quit") {
    if (!app.quitting()) app.Quit();
  } else {
    EndWithoutQuit(app);
  }
}

void Replayer::EndWithoutQuit(eng::App& app) {
  if (!exitAtKill) return;
  eng::log::Info("replay: the record ends without a quit (killed or crashed) after frame ", index_);
  for (auto& h : app.killHooks) h();
  // _Exit runs no destructors or exit handlers and need not flush stdio, so the buffers are
  // written out first.
  std::fflush(nullptr);
  std::_Exit(0);
}

// Keeps `apply` until BeforeSample reaches a frame holding an answer of this service with an empty
// key. From then on Decides is true for the service; a second call replaces the first function.
bool Replayer::TakeArrival(const char* service, std::function<void()> apply) {
  // Only answers the record holds by themselves (the remote values: outcome "" and one per key).
  if (std::string(service) != "remote_config") return false;
  arrivals_[service] = std::move(apply);
  return true;
}

// Answers are matched strictly in order, against the one at the cursor only. If a frame holds A
// then B and the run asks for B first, that is a divergence, `value` keeps what the caller put in,
// and the cursor does not move.
void Replayer::Answer(const char* service, const std::string& key, std::string& value) {
  if (!inFrame_) {
    // Before the first frame (the scene's first load) the calendar is the one the record started on.
    if (std::string(service) == "calendar") value = session_.header.value("today", value);
    return;
  }
  if (done()) return;
  const Frame& f = session_.frames[index_];
  if (answerAt_ < f.answers.size() && f.answers[answerAt_].service == service && f.answers[answerAt_].key == key) {
    value = f.answers[answerAt_++].value;
    return;
  }
  Diverged("frame " + std::to_string(index_) + ": an answer of " + service + "/" + key +
           " was asked for that the record does not hold");
}

}  // namespace record
