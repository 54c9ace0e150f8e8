#pragma once
// Replays one session of a game record: the app is built from the session's header (seed,
// settings, store, files; ReplaySettings) and the observer feeds the recorded inputs back in at
// the seams, ignoring the platform's own (a windowed replay can be watched, not played). It
// notes where the run stops matching its record (an outside answer asked for that was not
// recorded, a recorded one never asked for).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/app/app.h"
#include "engine/app/run_observer.h"
#include "record/format.h"

namespace record {

// Settings for replaying `session` into `dataDir` (a fresh folder): the recorded ones, with the
// store's contents and the session's files written there. `headless` chooses how it is shown.
// False, with `error`, when the header lacks something needed.
bool ReplaySettings(const Session& session, const std::string& dataDir, bool headless, eng::Settings& out,
                    std::string& error);

class Replayer : public eng::RunObserver {
 public:
  explicit Replayer(Session session) : session_(std::move(session)) {}
  ~Replayer() override;
  // Installs the observer and hears of the games that begin and end in the replay.
  void Install();

  // A game's beginning or end seen in the replay, with the frame it happened in.
  struct GameEvent {
    bool ended = false;  // false: began
    bool fresh = false;  // began: a new game (not a saved board resumed)
    int64_t score = 0;   // ended: its score
    uint64_t frame = 0;
  };
  const std::vector<GameEvent>& gameEvents() const { return gameEvents_; }

  // Every recorded frame has run (or the record ended in a kill or crash: `killed`).
  bool done() const { return index_ >= session_.frames.size() || killed_; }
  bool killed() const { return killed_; }
  // The next frame is the one a kill cut short: a replay stops before it.
  bool nextFrameKilled() const { return index_ < session_.frames.size() && session_.frames[index_].killed; }
  uint64_t frame() const { return index_; }
  const std::string& divergence() const { return divergence_; }  // empty: matches so far
  const Session& session() const { return session_; }
  // In the executable: a record that ends without a quit (killed, crashed) ends the process as
  // the original did, after the app's kill hooks (the state dump).
  bool exitAtKill = false;

  float FrameTime(eng::App& app, float given) override;
  // The platform's own pause and resume do not reach a replay (a window losing focus while it is
  // watched); its quit does (closing the window ends the replay). The game's own pass.
  bool AppEvent(eng::App& app, AppEventKind kind, From from) override {
    return issuing_ || from == From::Inside || kind == AppEventKind::Quit;
  }
  void BeforeSample(eng::App& app, eng::Input& input) override;
  void FrameEnd(eng::App& app) override;
  void Answer(const char* service, const std::string& key, std::string& value) override;
  bool TakeArrival(const char* service, std::function<void()> apply) override;
  bool Decides(const char* service) const override { return arrivals_.count(service) > 0; }

 private:
  std::map<std::string, std::function<void()>> arrivals_;
  void Issue(eng::App& app, const record::AppEvent& e);
  void Diverged(const std::string& why);
  void EndWithoutQuit(eng::App& app);
  Session session_;
  uint64_t index_ = 0;
  size_t answerAt_ = 0;
  bool inFrame_ = false;
  bool issuing_ = false;  // the replay itself issues a recorded app event
  bool killed_ = false;
  std::string divergence_;
  std::vector<GameEvent> gameEvents_;
  int listenerId_ = 0;
};

}  // namespace record
