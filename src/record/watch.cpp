// Watching a downloaded game record in the app.
#include "record/watch.h"

#include <filesystem>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "content/content.h"
#include "content/popup_kit.h"
#include "engine/base/log.h"
#include "engine/gui/gui.h"
#include "engine/input/input.h"
#include "engine/time/time.h"
#include "record/format.h"
#include "record/replay.h"

namespace record {

namespace {

// The overlay: a band across the top with "Watching NAME" and a Back button. Nothing of it takes
// the GUI's presses (no raycast target, no button): the watched game's recorded touches must
// land as they did, and the player's own touches never reach the game; the observer below reads
// the player's presses on Back itself.
struct Overlay {
  eng::RectTransform* back = nullptr;
};

Overlay BuildOverlay(eng::Scene& s, const std::string& name) {
  using namespace content::kit;
  Overlay o;
  eng::GameObject* canvasObj = s.CreateObject("WatchOverlay");
  canvasObj->dontDestroyOnLoad = true;  // a replay of the watched game reloads its scene
  canvasObj->AddComponent<eng::Canvas>()->sortOrder = 2000;  // above the ads and dialogs of the watched game
  // A pill just under the heads-up display (which ends 270 units below the top), clear of the
  // score, the items and the combo display: Back on its left, the player's name beside it.
  eng::GameObject* band = Rect(s, "WatchBand", canvasObj, {0.0f, -335.0f}, {1000.0f, 110.0f}, {0.5f, 1.0f});
  AddImage(band, {0.153f, 0.188f, 0.353f, 0.85f}, nullptr, 55.0f)->raycastTarget = false;
  eng::GameObject* back = Rect(s, kWatchBackName, band, {-380.0f, 0.0f}, {200.0f, 86.0f});
  AddImage(back, kWhite, nullptr, 43.0f)->raycastTarget = false;
  eng::GameObject* backText = Rect(s, "Text", back, {0.0f, 0.0f}, {180.0f, 80.0f});
  AddText(backText, "Back", 46, kInk, true)->raycastTarget = false;
  o.back = back->GetComponent<eng::RectTransform>();
  eng::GameObject* title = Rect(s, "WatchTitle", band, {110.0f, 0.0f}, {720.0f, 90.0f});
  eng::Text* t = AddText(title, "Watching " + name, 48, kWhite, true, eng::Text::Align::MiddleLeft);
  t->raycastTarget = false;
  t->bestFit = true;
  return o;
}

// Feeds the recorded inputs (the replayer) and takes the player's own presses for Back.
class WatchObserver : public eng::RunObserver {
 public:
  explicit WatchObserver(Replayer& r) : replayer_(r) {}
  eng::RectTransform* back = nullptr;
  bool wentBack = false, closed = false, ended = false;

  float FrameTime(eng::App& app, float given) override {
    Delegating d{delegating_};
    return replayer_.FrameTime(app, given);
  }
  // A quit the replay issues (the watched game's own, as recorded) ends the watched launch; one
  // from outside it (the window closed, a signal, the player's script) ends the program.
  bool AppEvent(eng::App& app, AppEventKind kind, From from) override {
    if (kind == AppEventKind::Quit && from != From::Inside && !delegating_ && !quittingOurselves_) closed = true;
    return replayer_.AppEvent(app, kind, from);
  }
  void BeforeSample(eng::App& app, eng::Input& input) override {
    const eng::Input::Queued mine = input.queued();
    for (const auto& [kind, point] : mine.pointer)
      if (kind == 0 && back && back->gameObject()->activeInHierarchy() && back->ContainsScreenPoint(point))
        wentBack = true;
    if (mine.enter) wentBack = true;  // Enter (or a script's `key enter`) goes back too
    Delegating d{delegating_};
    replayer_.BeforeSample(app, input);
  }
  void FrameEnd(eng::App& app) override {
    {
      Delegating d{delegating_};
      replayer_.FrameEnd(app);
    }
    if (app.quitting()) return;
    if (wentBack || replayer_.done()) {
      ended = !wentBack;
      quittingOurselves_ = true;
      app.Quit();
    }
  }
  void Answer(const char* service, const std::string& key, std::string& value) override {
    replayer_.Answer(service, key, value);
  }
  // The answers the record holds by themselves (the remote values) arrive where it has them.
  bool TakeArrival(const char* service, std::function<void()> apply) override {
    return replayer_.TakeArrival(service, std::move(apply));
  }
  bool Decides(const char* service) const override { return replayer_.Decides(service); }
  bool ServicesFollowFrames() const override { return replayer_.ServicesFollowFrames(); }

 private:
  struct Delegating {
    bool& flag;
    explicit Delegating(bool& f) : flag(f) { flag = true; }
    ~Delegating() { flag = false; }
  };
  Replayer& replayer_;
  bool delegating_ = false;
  bool quittingOurselves_ = false;
};

// A fresh folder for one watch: dorv-watch-PID-N in the temp folder. The folders a killed game
// left (its process is gone) are removed first.
std::string WatchDir() {
  namespace fs = std::filesystem;
  static int counter = 0;
  const fs::path temp = fs::temp_directory_path();
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(temp, ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("dorv-watch-", 0) != 0) continue;
    char* end = nullptr;
    const long pid = std::strtol(name.c_str() + 11, &end, 10);
    if (pid <= 0 || !end || *end != '-' || pid == ::getpid()) continue;
    if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;  // its game still runs
    std::error_code rm;
    fs::remove_all(e.path(), rm);
    eng::log::Info("watch: removed ", e.path().string(), ", left by a game that ended without cleaning up");
  }
  return (temp / ("dorv-watch-" + std::to_string(::getpid()) + "-" + std::to_string(++counter))).string();
}

}  // namespace

const char* WatchEndName(WatchEnd e) {
  switch (e) {
    case WatchEnd::Finished: return "finished";
    case WatchEnd::Back: return "back";
    case WatchEnd::Closed: return "closed";
    case WatchEnd::Failed: return "failed";
  }
  return "?";
}

std::string WatchProblem(const std::string& bytes) {
  ReadResult rec = ReadRecordBytes(bytes);
  if (!rec.ok || rec.sessions.empty()) {
    eng::log::Warn("watch: the downloaded record cannot be read: ", rec.error);
    return "This game's record cannot be read,\nso it cannot be watched.";
  }
  for (const Session& s : rec.sessions) {
    if (s.header.value("format", 0) != kFormatVersion || s.header.value("build", "") != BuildId()) {
      eng::log::Info("watch: the record was written by build ", s.header.value("build", ""), " (format ",
                     s.header.value("format", 0), "); this is ", BuildId());
      return "This game was played on another version of Dorv Lane,\nso it cannot be replayed here.";
    }
  }
  if (rec.damaged) {
    eng::log::Warn("watch: the downloaded record is damaged: ", rec.error);
    return "This game's record is damaged,\nso it cannot be watched.";
  }
  return {};
}

WatchEnd RunWatch(const watch::Request& request, const eng::Settings& player, const WatchHooks& hooks) {
  namespace fs = std::filesystem;
  if (const std::string why = WatchProblem(request.record); !why.empty()) {
    eng::log::Warn("watch: ", why);
    return WatchEnd::Failed;
  }
  ReadResult rec = ReadRecordBytes(request.record);
  const std::string base = WatchDir();
  std::error_code ec;
  fs::remove_all(base, ec);
  struct RemoveAtEnd {
    std::string dir;
    ~RemoveAtEnd() {
      std::error_code e;
      fs::remove_all(dir, e);
    }
  } removeAtEnd{base};
  eng::log::Info("watch: ", request.name, "'s game, ", rec.sessions.size(), " launch(es), in ", base);
  for (size_t i = 0; i < rec.sessions.size(); ++i) {
    const Session& session = rec.sessions[i];
    eng::Settings settings;
    std::string error;
    if (!ReplaySettings(session, base + "/launch-" + std::to_string(i), player.headless, settings, error)) {
      eng::log::Warn("watch: launch ", i, " of the record cannot be played: ", error);
      return WatchEnd::Failed;
    }
    if (!eng::Scene::HasScene(settings.scene)) {
      eng::log::Warn("watch: the record plays the scene '", settings.scene, "', which this build lacks");
      return WatchEnd::Failed;
    }
    settings.showFps = player.showFps;
    Replayer replayer(session);  // exitAtKill stays off: a record cut short ends the watch, not the app
    WatchObserver observer(replayer);
    WatchEnd end = WatchEnd::Finished;
    {
      eng::App app(std::move(settings));
      eng::InstallScreenLayer(app);
      if (!app.settings.headless) {
        if (!hooks.present || !hooks.present(app)) {
          eng::log::Warn("watch: the watched game cannot be shown in a window");
          return WatchEnd::Failed;
        }
      }
      eng::SetRunObserver(&observer);
      app.scene.LoadSceneNow(app.settings.scene);
      if (app.settings.benchCubes > 0) {
        app.preInputHooks.push_back([&app, laid = false, cubes = app.settings.benchCubes]() mutable {
          if (!laid && eng::GameClock().time >= 0.6f) {
            laid = true;
            content::LayOutBenchCubes(app.scene, cubes);
          }
        });
      }
      observer.back = BuildOverlay(app.scene, request.name.empty() ? std::string("a player") : request.name).back;
      if (hooks.started) hooks.started(app);
      if (app.settings.headless) {
        while (!app.quitting()) app.Frame(app.settings.fixedFrameTime);
      } else {
        app.Run();
      }
      if (hooks.ended) hooks.ended(app);
      if (!replayer.divergence().empty())
        eng::log::Warn("watch: the watched game no longer matches its record: ", replayer.divergence());
      eng::log::Info("watch: launch ", i, " ended after ", replayer.frame(), " of ", session.frames.size(),
                     " frames (", observer.wentBack ? "back" : observer.closed ? "window closed" : "its end", ")");
      if (observer.wentBack) end = WatchEnd::Back;
      if (observer.closed) end = WatchEnd::Closed;
      eng::SetRunObserver(nullptr);
    }
    if (end != WatchEnd::Finished) return end;
  }
  return WatchEnd::Finished;
}

}  // namespace record
