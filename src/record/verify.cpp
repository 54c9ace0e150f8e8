// The verifier: replays every session of a record headless and checks its score.
#include "record/verify.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "content/content.h"
#include "core/Keyname.h"
#include "core/ScoreManager.h"
#include "engine/app/app.h"
#include "engine/base/log.h"
#include "engine/gui/gui.h"
#include "engine/store/store.h"
#include "engine/time/time.h"
#include "record/format.h"
#include "record/replay.h"

namespace record {

namespace {

// Works on a copy of the result so far, so a refusal still carries the score, frames and items
// gathered before it.
VerifyResult Refuse(VerifyResult r, const char* reason, std::string detail) {
  r.ok = false;
  r.reason = reason;
  r.detail = std::move(detail);
  return r;
}

// Empty when no row has the board's key. VerifyRecordBytes uses the text both to tell a saved
// start and to chain each session to the one before.
std::string StartBoard(const Session& s) {
  for (const auto& row : s.header.value("store", nlohmann::json::array()))
    if (row.value("k", "") == Keyname::keyGamePlayData) return row.value("s", "");
  return "";
}

// Falls back to `def` when the row is missing or holds no integer. Callers pass 3, the same
// default ReplaySession reads the final counts with, so an unset count reads alike at both ends.
int32_t StartInt(const Session& s, const char* key, int32_t def) {
  for (const auto& row : s.header.value("store", nlohmann::json::array()))
    if (row.value("k", "") == key && row.contains("i") && row["i"].is_number_integer()) return row["i"].get<int32_t>();
  return def;
}

// What makes a record's first launch something other than a new game of the shipped tuning.
std::string UnfairStart(const Session& s) {
  if (s.header.value("benchCubes", 0) != 0) return "the record starts with laid-out benchmark cubes";
  if (!s.header.value("assets", nlohmann::json::object()).empty()) return "the record plays another tuning (--assets)";
  if (s.header.value("scene", "") != "main") return "the record plays another scene than \"main\"";
  // A saved board is not judged here: whether it rules the record out depends on the games the
  // replay sees begin.
  return "";
}

// With `error` set the session never ran and the other fields keep their defaults; with
// `divergence` set it ran, and they describe the run as far as it got.
struct SessionOutcome {
  int32_t bombs = 0, hearts = 0;
  int64_t score = 0;
  uint64_t frames = 0;
  double gameSeconds = 0;
  std::string savedBoard;
  std::string divergence;
  std::string error;
  std::vector<Replayer::GameEvent> games;
};

SessionOutcome ReplaySession(const Session& session, const std::string& dir) {
  SessionOutcome out;
  eng::Settings settings;
  if (!ReplaySettings(session, dir, true, settings, out.error)) return out;
  // Registration happens once per process, however many sessions are replayed, and has to come
  // before the HasScene check below.
  static bool scenes = false;
  if (!scenes) {
    content::RegisterScenes();
    scenes = true;
  }
  if (!eng::Scene::HasScene(settings.scene)) {
    out.error = "the record's scene '" + settings.scene + "' is not in this build";
    return out;
  }
  // Declared outside the app's block so that it outlives the app: the app may still call its
  // observer while it is being torn down.
  Replayer replayer(session);
  {
    eng::App app(std::move(settings));
    eng::InstallScreenLayer(app);
    // Must come before the scene loads: the load may ask for the calendar, which the replayer
    // answers from the header, and a game that begins during it has to be noted.
    replayer.Install();
    app.scene.LoadSceneNow(app.settings.scene);
    if (app.settings.benchCubes > 0) {
      const int cubes = app.settings.benchCubes;
      bool laid = false;
      app.preInputHooks.push_back([&app, &laid, cubes] {
        if (!laid && eng::GameClock().time >= 0.6f) {
          laid = true;
          content::LayOutBenchCubes(app.scene, cubes);
        }
      });
    }
    while (!app.quitting() && !replayer.done() && !replayer.nextFrameKilled()) app.Frame(app.settings.fixedFrameTime);
    // The loop stops before a killed frame, yet that frame is counted. With 100 frames of which
    // the last was killed, frame() is 99 and this gives 100, matching the record's size in the
    // caller's check.
    out.frames = replayer.frame() + (replayer.nextFrameKilled() ? 1 : 0);
    out.score = ScoreManager::instance ? ScoreManager::instance->currentScore : 0;
    out.gameSeconds = eng::GameClock().time;
    // The store is reached through the app, so its values are copied out before the block ends and
    // the app goes away.
    out.savedBoard = app.store ? app.store->GetString(Keyname::keyGamePlayData, "") : "";
    out.bombs = app.store ? app.store->GetInt(Keyname::keyBombCount, 3) : 0;
    out.hearts = app.store ? app.store->GetInt(Keyname::keyHeartCount, 3) : 0;
    out.divergence = replayer.divergence();
    out.games = replayer.gameEvents();
  }
  return out;
}

}  // namespace

nlohmann::json VerifyResult::ToJson() const {
  return {{"ok", ok},         {"reason", reason},     {"detail", detail},   {"score", score},
          {"claimedScore", claimedScore}, {"frames", frames}, {"sessions", sessions}, {"gameSeconds", gameSeconds},
          {"remoteValues", remoteValues}, {"startItems", startItems}, {"endItems", endItems}, {"player", player},
          {"nonce", nonce}};
}

// Works from cheap to costly: the record's form, build and length first, then a replay of each
// session in order, then a judgement of which game counts. The first failure decides the reason,
// so moving a check changes what callers are told.
VerifyResult VerifyRecordBytes(const std::string& bytes, const VerifyOptions& options) {
  namespace fs = std::filesystem;
  VerifyResult r;
  ReadResult rec = ReadRecordBytes(bytes);
  if (!rec.ok) return Refuse(r, rec.damaged ? "edited or damaged data" : "bad format", rec.error);
  if (rec.damaged) return Refuse(r, "edited or damaged data", rec.error);
  if (rec.truncated && !options.allowIncomplete) return Refuse(r, "incomplete record", rec.error);
  for (const Session& s : rec.sessions) {
    for (const Frame& f : s.frames)
      for (const Answer& a : f.answers)
        if (a.service == "remote_config" && !a.key.empty()) r.remoteValues[a.key] = a.value;
    if (s.header.value("format", 0) != kFormatVersion)
      return Refuse(r, "bad format", "record format " + std::to_string(s.header.value("format", 0)));
    const std::string build = s.header.value("build", "");
    // A replay repeats a game only if the same code runs on the same inputs, so a record of
    // another build is refused before anything is simulated.
    if (build != BuildId()) return Refuse(r, "other build", "written by build " + build + ", this is " + BuildId());
  }
  if (!rec.sessions.back().end.is_object() && !options.allowIncomplete)
    return Refuse(r, "incomplete record", "the last session has no end (the app was killed or still runs)");

  // The limit is on the sum over the sessions: 600 and 500 frames exceed a limit of 1000, while
  // exactly 1000 pass.
  uint64_t total = 0;
  for (const Session& s : rec.sessions) total += s.frames.size();
  if (options.maxFrames && total > options.maxFrames)
    return Refuse(r, "too long", std::to_string(total) + " frames, at most " + std::to_string(options.maxFrames));
  r.player = rec.sessions.back().end.is_object() ? rec.sessions.back().end.value("player", "") : "";
  // The server's nonce of the record's game: the first one after the record's last game start
  // (a record that begins with the launch's earlier games holds theirs before it).
  for (const Session& s : rec.sessions)
    for (const Frame& f : s.frames)
      for (const Answer& a : f.answers) {
        if (a.service != "game") continue;
        // Each start forgets the nonce before it, and only the first one after it is kept: start,
        // A, start, B, C leaves B.
        if (a.key == "start") r.nonce.clear();
        else if (a.key == "nonce" && r.nonce.empty()) r.nonce = a.value;
      }
  // Not a refusal yet, since a new game may begin later in the record. It is looked at again when
  // a replay diverges and once all of them are done.
  const bool savedStart = !StartBoard(rec.sessions.front()).empty();
  if (const std::string why = UnfairStart(rec.sessions.front()); !why.empty())
    return Refuse(r, "not a new game", why);
  // The items a game starts with are the player's, kept from earlier games: the verdict shows
  // them (and the items left at the end) for a server that keeps account of them.
  r.startItems = {{"bomb", StartInt(rec.sessions.front(), Keyname::keyBombCount, 3)},
                  {"heart", StartInt(rec.sessions.front(), Keyname::keyHeartCount, 3)}};

  static int counter = 0;
  // The process id keeps worker processes apart and the counter keeps calls within one process
  // apart. An id can come round again, so a folder of the same name is removed before use.
  const fs::path base = fs::path(options.workDir.empty() ? fs::temp_directory_path().string() : options.workDir) /
                        ("dorv-verify-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
  std::error_code ec;
  fs::remove_all(base, ec);
  std::string lastBoard;
  // The games that began and ended in the replay, every session in order.
  struct Seen {
    Replayer::GameEvent e;
    size_t session;
  };
  std::vector<Seen> games;
  for (size_t i = 0; i < rec.sessions.size(); ++i) {
    const Session& s = rec.sessions[i];
    // `lastBoard` comes from the replay of the session before, not from the record, so a board
    // altered between two launches shows up here, before the session is run.
    if (i > 0 && StartBoard(s) != lastBoard) {
      fs::remove_all(base, ec);
      return Refuse(r, "diverged", "session " + std::to_string(i) + " does not start from the board session " +
                                       std::to_string(i - 1) + " left");
    }
    SessionOutcome o = ReplaySession(s, (base / ("session-" + std::to_string(i))).string());
    // Filled in before the checks below, so that a refusal shows how far the replay got. Frames
    // add up over the sessions, while score and game time are those of the latest one.
    r.sessions = int(i + 1);
    r.frames += o.frames;
    r.score = o.score;
    r.gameSeconds = o.gameSeconds;
    if (!o.error.empty()) {
      fs::remove_all(base, ec);
      return Refuse(r, "bad format", o.error);
    }
    // Looked at before the frame count and the score, because a run that left its record can be
    // wrong in those too, and the divergence is the more useful thing to report.
    if (!o.divergence.empty()) {
      fs::remove_all(base, ec);
      bool fresh = false;
      for (const auto& e : o.games) fresh |= !e.ended && e.fresh;
      // A first launch from a saved board in which no new game began: it is no new game.
      if (i == 0 && savedStart && !fresh)
        return Refuse(r, "not a new game", "the record starts from a saved board, not from a new game (" +
                                               o.divergence + ")");
      return Refuse(r, "diverged", "session " + std::to_string(i) + ": " + o.divergence);
    }
    // Catches a replay that stopped early without a divergence, for instance when the app quit
    // after 900 of 1000 frames.
    if (o.frames != s.frames.size()) {
      fs::remove_all(base, ec);
      return Refuse(r, "diverged", "session " + std::to_string(i) + " ended after " + std::to_string(o.frames) +
                                       " of its " + std::to_string(s.frames.size()) + " frames");
    }
    if (s.end.is_object()) {
      // An end without a score counts as -1, which no replayed score of zero or more can equal.
      const int64_t claimed = s.end.value("score", int64_t(-1));
      r.claimedScore = claimed;
      // The end states its own frame count, which must agree with the frames actually held.
      if (s.end.value("frames", uint64_t(0)) != s.frames.size()) {
        fs::remove_all(base, ec);
        return Refuse(r, "edited or damaged data", "session " + std::to_string(i) + " says it has " +
                                                       std::to_string(s.end.value("frames", uint64_t(0))) +
                                                       " frames but holds " + std::to_string(s.frames.size()));
      }
      if (claimed != o.score) {
        fs::remove_all(base, ec);
        return Refuse(r, "score mismatch", "session " + std::to_string(i) + " claims " + std::to_string(claimed) +
                                               ", the replay ends with " + std::to_string(o.score));
      }
    }
    lastBoard = o.savedBoard;
    r.endItems = {{"bomb", o.bombs}, {"heart", o.hearts}};
    // The session's number is kept with each event because frame numbers start again at 0 in every
    // session.
    for (const auto& e : o.games) games.push_back({e, i});
  }
  fs::remove_all(base, ec);
  // The game that counts is the last new game that began in the replay: it must be the one that
  // ends there. A record that starts from a saved board counts only when a new game began later
  // in it (a record of a launch's second game starts from the launch's own start).
  {
    // Finds the last new game as an index into `games`. For began, ended, began, ended, with both
    // games new, it is 2, so only the event at index 3 counts as an end below.
    int lastFresh = -1;
    for (size_t k = 0; k < games.size(); ++k)
      if (!games[k].e.ended && games[k].e.fresh) lastFresh = int(k);
    if (lastFresh < 0) {
      if (savedStart) return Refuse(r, "not a new game", "the record starts from a saved board, not from a new game");
    }
    std::vector<Seen> ends;
    // When no new game began and the start was not a saved board, `lastFresh` is -1 and the search
    // covers the whole list from 0.
    for (size_t k = size_t(lastFresh + 1); k < games.size(); ++k)
      if (games[k].e.ended) ends.push_back(games[k]);
    const nlohmann::json& end = rec.sessions.back().end;
    const bool lose = end.is_object() && end.value("how", "") == "lose";
    // No new game begins after `lastFresh`, so a second end there cannot belong to the game being
    // judged.
    if (ends.size() > 1)
      return Refuse(r, "diverged", std::to_string(ends.size()) + " games ended after the record's game began");
    if (lose) {
      // Events carry the frame index before FrameEnd advances it, so an end in the last of 500
      // frames has 499. Sessions count from 0 too, hence the + 1 below.
      const uint64_t last = rec.sessions.back().frames.empty() ? 0 : rec.sessions.back().frames.size() - 1;
      if (ends.empty() || ends[0].session + 1 != rec.sessions.size() || ends[0].e.frame != last)
        return Refuse(r, "diverged", "the record says its game ended in its last frame; the replay's game did not");
      // The score reported when the game ended has to equal the one read from ScoreManager after
      // the last frame.
      if (ends[0].e.score != r.score)
        return Refuse(r, "score mismatch", "the replay's game ended with " + std::to_string(ends[0].e.score));
    }
  }
  // The caller's expected score is compared last, so a record with a fault of its own is refused
  // for that reason first.
  if (options.expectScore && *options.expectScore != r.score)
    return Refuse(r, "score mismatch", "expected " + std::to_string(*options.expectScore) + ", the replay ends with " +
                                           std::to_string(r.score));
  r.ok = true;
  return r;
}

// Reads in binary so that the bytes reach the checks unchanged. A file that cannot be opened gives
// an ordinary refusal, not an exception.
VerifyResult VerifyRecordFile(const std::string& path, const VerifyOptions& options) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    VerifyResult r;
    return Refuse(r, "bad format", "cannot read " + path);
  }
  std::stringstream ss;
  ss << f.rdbuf();
  return VerifyRecordBytes(ss.str(), options);
}

}  // namespace record
