// The random play test's player and its checks (see player.h).
#include "player.h"

#include "record/format.h"
#include "record/recorder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>

#include "ads/VideoLoadingPopup.h"
#include "content/content.h"
#include "core/DorvGun.h"
#include "core/GameplayData.h"
#include "core/Keyname.h"
#include "core/SaveGameplayData.h"
#include "engine/app/app.h"
#include "engine/audio/audio.h"
#include "engine/base/log.h"
#include "engine/gui/gui.h"
#include "engine/input/input.h"
#include "engine/render/renderer.h"
#include "engine/store/store.h"
#include "engine/time/time.h"
#include "sdk/admob/admob.h"
#include "sdk/backend/transport.h"
#include "sdk/facebook/facebook.h"
#include "sdk/vibrator.h"
#include "services/MyFireBaseRemoteConfig.h"
#include "ui/ManagerUI.h"
#include "ui/PopupController.h"
#include "ui/PopupManager.h"

namespace fs = std::filesystem;

namespace playtest {

void RegisterGameSettingsOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  content::RegisterGameSettings();
  content::RegisterScenes();
}

namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr float kStuckSeconds = 10.0f;   // no launch and no button response for this long: stuck
constexpr float kProbeAfter = 5.0f;      // from here on the player tries every button in turn
constexpr float kFlagGrace = 2.0f;       // isPopupShowed may lag the popups this long (fades)
constexpr float kScreenW = 540.0f, kScreenH = 960.0f;

using Rng = std::mt19937_64;

float Uniform(Rng& r, float a, float b) { return std::uniform_real_distribution<float>(a, b)(r); }
int Int(Rng& r, int a, int b) { return std::uniform_int_distribution<int>(a, b)(r); }
bool Chance(Rng& r, double p) { return std::uniform_real_distribution<double>(0, 1)(r) < p; }
template <class T>
const T& Pick(Rng& r, const std::vector<T>& v) { return v[size_t(Int(r, 0, int(v.size()) - 1))]; }

std::string Num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.2f", v);
  return b;
}
std::string Time5(float t) {
  char b[32];
  std::snprintf(b, sizeof b, "%.5f", double(t));
  return b;
}

// One run of the app: the settings drawn for it (as command-line words; the remote values
// file is written next to the data folder) and the script the player made.
struct RunPlan {
  std::vector<std::string> args;      // service settings, without data folder and seed
  std::string remoteConfigName;       // file name in the case folder, "" when none
  std::string remoteConfigText;
  uint64_t gameSeed = 1;
  std::string script;                 // the --script lines, filled while playing
};

RunPlan DrawRun(Rng& r, int index, const std::string& caseDir) {
  RunPlan p;
  p.gameSeed = r() % 1000000 + 1;
  auto add = [&](const std::string& k, const std::string& v) {
    p.args.push_back(k);
    p.args.push_back(v);
  };
  add("--ad-fill-rate", Pick<std::string>(r, {"1", "1", "1", "0.5", "0"}));
  add("--ad-show-failure-rate", Pick<std::string>(r, {"0", "0", "0", "0.3", "1"}));
  add("--ad-video-length", Pick<std::string>(r, {"1", "3", "5", "5", "8"}));
  add("--ad-latency", Pick<std::string>(r, {"0.1", "0.5", "0.5", "1.5"}));
  add("--ad-inter-close-delay", Pick<std::string>(r, {"0.5", "2", "2", "3"}));
  add("--social-login", Pick<std::string>(r, {"ok", "ok", "ok", "cancel", "error"}));
  add("--social-graph", Pick<std::string>(r, {"ok", "ok", "ok", "error"}));
  add("--social-share", Pick<std::string>(r, {"ok", "ok", "cancel", "error"}));
  add("--backend-latency", Pick<std::string>(r, {"0", "0.05", "0.3", "0.3", "1.5"}));
  add("--backend-failure-rate", Pick<std::string>(r, {"0", "0", "0", "0.2", "1"}));
  if (Chance(r, 0.2))
    add("--backend-fail", Pick<std::string>(r, {"LoginWithFacebook", "SocialGraph", "UpdatePlayerStatistics",
                                                "GetLeaderboard", "SocialLogin,GetLeaderboardAroundPlayer",
                                                "SocialCreateAccount"}));
  add("--firebase-status", Pick<std::string>(r, {"available", "available", "available", "available", "missing"}));
  add("--remote-config-failure-rate", Pick<std::string>(r, {"0", "0", "0", "0.5"}));
  add("--remote-config-fetch-limit", "0");
  add("--today", "2027-01-0" + std::to_string(2 + index % 7));  // a new day now and then
  if (index == 0 && Chance(r, 0.5)) {
    add("--store-int", "keyBombCount=" + std::to_string(Int(r, 0, 3)));
    add("--store-int", "keyHeartCount=" + std::to_string(Int(r, 0, 3)));
  }
  if (Chance(r, 0.8)) {
    std::ostringstream rc;
    rc << "{\"inter_frequency\":\"" << Pick<int>(r, {5, 10, 20, 40}) << "\","
       << "\"inter_video_frequency\":\"" << Pick<int>(r, {5, 10, 20}) << "\","
       << "\"first_time_show_inter\":\"" << Pick<int>(r, {2, 10, 30, 60}) << "\","
       << "\"popup_cube_timestep\":\"" << Pick<int>(r, {1, 5, 15, 30}) << "\","
       << "\"max_cube_value\":\"" << Pick<std::string>(r, {"6", "6", "7", "8", "9", "x"}) << "\"}";
    p.remoteConfigName = "remote_config_" + std::to_string(index + 1) + ".json";
    p.remoteConfigText = rc.str();
    add("--remote-config", caseDir + "/" + p.remoteConfigName);
  }
  return p;
}

// The board as a signature: score, launcher value and the sorted cube values (positions move).
std::string Signature(const GameplayData& d) {
  std::vector<int64_t> v;
  for (const CubeInfo& c : d.data) v.push_back(c.v);
  std::sort(v.begin(), v.end());
  std::ostringstream o;
  o << "score " << d.score << " gun " << d.gunValue << " cubes";
  for (int64_t x : v) o << ' ' << x;
  return o.str();
}

// The stored board's signature: "(empty)" when there is none, "(unreadable) ..." when it does not read.
std::string StoredSignature(const std::string& stored) {
  if (stored.empty()) return "(empty)";
  if (auto d = GameplayData::FromJson(stored)) return Signature(*d);
  return "(unreadable) " + eng::log::Clip(stored, 120);
}

// What the player does next, broken into timed parts.
struct Part {
  float at = 0;  // unscaled time
  enum Kind { Press, Drag, Release, Tap, Button, Type, Pause, Resume, Quit, Kill } kind = Tap;
  glm::vec2 p{0};
  std::string name;
};


class RunPlayer {
 public:
  RunPlayer(Rng& rng, const Options& o, RunPlan& plan, int runIndex, CaseResult& result,
            std::function<void()> persist)
      : rng_(rng), opt_(o), plan_(plan), run_(runIndex), result_(result), persist_(std::move(persist)) {
    // How this run ends: most often after a while of play, sometimes at once (the player
    // opens the app and leaves it again).
    if (opt_.fixedLength) {
      endAt_ = opt_.secondsPerRun;
    } else if (Chance(rng_, 0.08)) {
      endAt_ = Uniform(rng_, 0.1f, 0.9f);
      pauseBeforeEnd_ = Chance(rng_, 0.5);
    } else {
      endAt_ = Uniform(rng_, opt_.secondsPerRun * 0.3f, opt_.secondsPerRun);
    }
    endWithKill_ = opt_.allowKill && Chance(rng_, 0.5);
  }

  // Runs at a kill, at the moment a killed process would end (the data folder is copied).
  std::function<void()> onKill;

  bool killed() const { return killed_; }
  bool stuck() const { return stuck_; }
  const std::set<std::string>& shownBoards() const { return shown_; }

  // The preInputHook: runs at the start of every frame, where a script's events run.
  void OnFrame(eng::App& app) {
    app_ = &app;
    const float now = eng::GameClock().unscaledTime;
    ++result_.frames;
    for (glm::vec2 p : pendingUp_) eng::GameInput().PostUp(p);
    pendingUp_.clear();
    Observe(now);
    if (done_) return;
    if (opt_.onSecond && now >= nextSecond_) {
      nextSecond_ = now + 1.0f;
      opt_.onSecond(now);
    }
    // The end of the run comes first, wherever the player is.
    if (!ending_ && now >= endAt_) {
      ending_ = true;
      parts_.clear();
      float t = now;
      if (app.paused()) parts_.push_back({t, Part::Resume});
      if (pauseBeforeEnd_) parts_.push_back({t, Part::Pause});
      parts_.push_back({t, endWithKill_ ? Part::Kill : Part::Quit});
    }
    // However long the player idles, once nothing has happened for a while it tries.
    if (parts_.empty() && (now >= nextAt_ || now - lastProgress_ >= kProbeAfter + 0.4f * float(probe_))) Decide(now);
    while (!parts_.empty() && parts_.front().at <= now + kFrame * 0.5f) {
      Part part = parts_.front();
      parts_.pop_front();
      Perform(part, now);
      if (done_) return;
    }
  }

 private:
  void Line(float now, const std::string& what) {
    plan_.script += "at " + Time5(now) + " " + what + "\n";
    ++result_.steps;
    if (persist_) persist_();
  }

  void Find(const std::string& check, const std::string& detail) {
    if (reported_.count(check)) return;
    reported_.insert(check);
    result_.findings.push_back({check, detail, run_ + 1, eng::GameClock().unscaledTime});
  }

  // The buttons a finger could press now: active, interactable, named.
  std::vector<std::string> ActiveButtons(eng::Scene& scene) {
    std::set<std::string> names;
    for (eng::Button* b : scene.FindObjectsOfType<eng::Button>()) {
      eng::GameObject* o = b->gameObject();
      if (!b->interactable || o->name.empty() || o->isPendingDestroy() || !o->activeInHierarchy()) continue;
      names.insert(o->name);
      // Every button's clicks are counted: a click is the button responding.
      if (watched_.insert(b->id()).second) b->AddListener([this] { ++clicks_; });
    }
    return {names.begin(), names.end()};
  }

  void Observe(float now) {
    eng::Scene& scene = app_->scene;
    // A launch: the body waiting on the launcher left it.
    if (DorvGun* gun = DorvGun::instance) {
      eng::ObjRef cur = gun->currentDorv.get() ? gun->currentDorv.get()->ref() : eng::ObjRef{};
      if (hadGunBody_ && !(cur == lastGunBody_)) lastProgress_ = now, ++launches_;
      hadGunBody_ = gun->currentDorv.get() != nullptr;
      lastGunBody_ = cur;
    }
    if (clicks_ != lastClicks_) lastClicks_ = clicks_, lastProgress_ = now;
    if (app_->paused()) lastProgress_ = now;  // a paused app answers nothing, rightly
    ManagerUI* ui = ManagerUI::instance;
    if (ui && ui->isStarted && !wasStarted_) ++result_.games;
    wasStarted_ = ui && ui->isStarted;

    // The boards the game showed: from 0.5 s after each scene start (when the stored board is
    // back), what a save at this moment would store.
    if (SaveGameplayData* save = scene.FindObjectOfType<SaveGameplayData>()) {
      if (save->id() != saveId_) saveId_ = save->id(), sceneStart_ = eng::time::Now();
      if (eng::time::Now() >= sceneStart_ + SaveGameplayData::kLoadDelay + 2 * kFrame) {
        shown_.insert(save->isGameOver() ? std::string("(empty)") : Signature(save->Capture()));
      }
    }

    // The game clears the stored board itself when a game ends or restarts: no board to
    // resume is then what it shows the next start.
    if (app_->store && app_->store->GetString(Keyname::keyGamePlayData, "x").empty()) shown_.insert("(empty)");

    // isPopupShowed against the popups on screen; a full-screen ad or the video-loading
    // overlay over them leaves the flag as it was.
    if (ui && ui->popupManager) {
      std::string open;
      bool fading = false;
      for (int i = int(ScreenType::setting); i <= int(ScreenType::leaderboard); ++i) {
        eng::GameObject* o = ui->popupManager->CachedObj(ScreenType(i));
        if (!o || !o->activeInHierarchy()) continue;
        open += std::string(open.empty() ? "" : ",") + ScreenTypeName(ScreenType(i));
        if (auto* pc = o->GetComponent<PopupController>(); pc && pc->isHiding()) fading = true;
      }
      if (ui->isPopupShowed != !open.empty() && !fading) {
        if (flagSince_ < 0) flagSince_ = now;
        if (now - flagSince_ >= kFlagGrace)
          Find("popup-flag", "isPopupShowed is " + std::string(ui->isPopupShowed ? "true" : "false") +
                                 " but the popups on screen are [" + open + "] for " + Num(now - flagSince_) + " s");
      } else {
        flagSince_ = -1;
      }
    }

    // Never stuck.
    if (!ending_ && now - lastProgress_ >= kStuckSeconds) {
      std::vector<std::string> names = ActiveButtons(scene);
      std::string list;
      for (auto& n : names) list += (list.empty() ? "" : ",") + n;
      Find("stuck", "no launch and no button response for " + Num(now - lastProgress_) +
                        " s; active buttons [" + list + "], time scale " + Num(eng::time::Scale()) +
                        ", ad on screen " + sdk::admob::FullScreenOnScreen());
      stuck_ = true;
      parts_.clear();
      ending_ = true;
      parts_.push_back({now, Part::Quit});
    }
  }

  void Decide(float now) {
    eng::Scene& scene = app_->scene;
    std::vector<std::string> buttons = ActiveButtons(scene);
    if (std::getenv("DORV_PLAYTEST_DEBUG")) {
      std::fprintf(stderr, "decide at %.3f (last progress %.3f): %zu buttons\n", now, lastProgress_, buttons.size());
    }
    auto launch = [&](float t) {
      glm::vec2 a{Uniform(rng_, 60, 480), Uniform(rng_, 150, 700)};
      glm::vec2 b{Uniform(rng_, 20, 520), a.y + Uniform(rng_, -40, 40)};
      int frames = Int(rng_, 1, 12);
      parts_.push_back({t, Part::Press, a});
      parts_.push_back({t + kFrame * frames, Part::Drag, b});
      parts_.push_back({t + kFrame * (frames + Int(rng_, 1, 10)), Part::Release, b});
    };
    auto button = [&](float t, const std::string& name) {
      if (name == "btnSocialCreate") parts_.push_back({t, Part::Type, {}, "P" + std::to_string(Int(rng_, 1, 99))}),
                                     t += kFrame * 2;
      parts_.push_back({t, Part::Button, {}, name});
    };
    // A player who has seen nothing happen for a while tries every button, and a launch.
    if (now - lastProgress_ >= kProbeAfter) {
      if (probe_ % 3 == 2 || buttons.empty()) launch(now);
      else button(now, buttons[size_t(probe_) % buttons.size()]);
      ++probe_;
      nextAt_ = now + 0.4f;
      return;
    }
    probe_ = 0;
    int r = Int(rng_, 0, 99);
    if (r < 28) {
      launch(now);
    } else if (r < 40) {
      parts_.push_back({now, Part::Tap, {Uniform(rng_, 0, kScreenW), Uniform(rng_, 0, kScreenH)}});
    } else if (r < 45) {
      float t = now;
      parts_.push_back({t, Part::Press, {Uniform(rng_, 0, kScreenW), Uniform(rng_, 0, kScreenH)}});
      for (int i = 0; i < 3; ++i)
        parts_.push_back({t += kFrame * Int(rng_, 1, 6), Part::Drag, {Uniform(rng_, 0, kScreenW), Uniform(rng_, 0, kScreenH)}});
      parts_.push_back({t + kFrame * Int(rng_, 1, 6), Part::Release, {Uniform(rng_, 0, kScreenW), Uniform(rng_, 0, kScreenH)}});
    } else if (r < 84) {
      if (buttons.empty()) launch(now);
      else button(now, Pick(rng_, buttons));
    } else if (r < 87) {
      parts_.push_back({now, Part::Pause});
      parts_.push_back({now + Uniform(rng_, 0.2f, 3.0f), Part::Resume});
    } else if (r < 90) {
      nextAt_ = now + Uniform(rng_, 2.0f, 6.0f);
      return;
    }
    nextAt_ = now + Uniform(rng_, 0.05f, 1.2f);
  }

  void Perform(Part part, float now) {
    eng::App& app = *app_;
    // The point as the script line gives it back, so the replay posts the very same point.
    part.p = {std::strtof(Num(part.p.x).c_str(), nullptr), std::strtof(Num(part.p.y).c_str(), nullptr)};
    switch (part.kind) {
      case Part::Press:
        eng::GameInput().PostDown(part.p);
        Line(now, "press " + Num(part.p.x) + " " + Num(part.p.y));
        break;
      case Part::Drag:
        eng::GameInput().PostMove(part.p);
        Line(now, "drag " + Num(part.p.x) + " " + Num(part.p.y));
        break;
      case Part::Release:
        eng::GameInput().PostUp(part.p);
        Line(now, "release " + Num(part.p.x) + " " + Num(part.p.y));
        break;
      case Part::Tap:
        eng::GameInput().PostDown(part.p);
        pendingUp_.push_back(part.p);
        Line(now, "tap " + Num(part.p.x) + " " + Num(part.p.y));
        break;
      case Part::Button: {
        // As a script's button line: the middle of the button on screen, through the input.
        Line(now, "button " + part.name);
        eng::LayoutAll();
        if (eng::Button* b = eng::EventSystem::current().FindButton(part.name)) {
          glm::vec2 at{0};
          if (auto* rt = b->gameObject()->GetComponent<eng::RectTransform>()) {
            glm::vec2 c[4];
            rt->GetWorldCorners(c);
            at = (c[0] + c[2]) * 0.5f;
          } else {
            at = glm::vec2(b->transform().position());
          }
          eng::GameInput().PostDown(at);
          pendingUp_.push_back(at);
        }
        break;
      }
      case Part::Type:
        eng::GameInput().PostText(part.name);
        Line(now, "type " + part.name);
        break;
      case Part::Pause:
        Line(now, "pause");
        app.Pause();
        break;
      case Part::Resume:
        Line(now, "resume");
        app.Resume();
        break;
      case Part::Quit:
        Line(now, "quit");
        done_ = true;
        app.Quit();
        break;
      case Part::Kill:
        Line(now, "kill");
        done_ = true;
        killed_ = true;
        if (onKill) onKill();
        break;
    }
  }

  Rng& rng_;
  const Options& opt_;
  RunPlan& plan_;
  int run_;
  CaseResult& result_;
  std::function<void()> persist_;
  eng::App* app_ = nullptr;

  std::deque<Part> parts_;
  std::vector<glm::vec2> pendingUp_;
  float nextAt_ = 0.3f;
  float nextSecond_ = 0.0f;
  float endAt_ = 60.0f;
  bool pauseBeforeEnd_ = false;
  bool endWithKill_ = false;
  bool ending_ = false;
  bool done_ = false;
  bool killed_ = false;
  bool stuck_ = false;
  int probe_ = 0;

  std::set<uint64_t> watched_;
  long clicks_ = 0, lastClicks_ = 0;
  long launches_ = 0;
  eng::ObjRef lastGunBody_;
  bool hadGunBody_ = false;
  float lastProgress_ = 0.0f;
  bool wasStarted_ = false;
  uint64_t saveId_ = 0;
  float sceneStart_ = 0.0f;
  std::set<std::string> shown_;
  float flagSince_ = -1;
  std::set<std::string> reported_;
};

// The stored board of the data folder's store, read as the next start reads it.
std::string StoredBoard(const std::string& dataDir) {
  std::unique_ptr<eng::Store> s = eng::Store::Open(dataDir + "/store.db");
  return s ? s->GetString(Keyname::keyGamePlayData, "") : std::string();
}

std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Copies every file of the data folder but the embedded services' database (written by its
// own thread) and the logs: what a killed process leaves on disk is what is there now.
void Snapshot(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::remove_all(to, ec);
  fs::create_directories(to, ec);
  for (auto& e : fs::recursive_directory_iterator(from, ec)) {
    if (!e.is_regular_file()) continue;
    std::string name = e.path().filename().string();
    if (name.rfind("services.db", 0) == 0) continue;
    fs::path rel = fs::relative(e.path(), from);
    fs::create_directories((to / rel).parent_path(), ec);
    fs::copy_file(e.path(), to / rel, fs::copy_options::overwrite_existing, ec);
  }
}
void Restore(const fs::path& snap, const fs::path& into) {
  std::error_code ec;
  // Files the teardown made that a killed process would not have.
  for (auto& e : fs::recursive_directory_iterator(into, ec)) {
    if (!e.is_regular_file()) continue;
    std::string name = e.path().filename().string();
    if (name.rfind("services.db", 0) == 0) continue;
    if (!fs::exists(snap / fs::relative(e.path(), into))) fs::remove(e.path(), ec);
  }
  for (auto& e : fs::recursive_directory_iterator(snap, ec)) {
    if (!e.is_regular_file()) continue;
    fs::copy_file(e.path(), into / fs::relative(e.path(), snap), fs::copy_options::overwrite_existing, ec);
  }
  fs::remove_all(snap, ec);
}

// No token or secret in a file of the data folder, except the two files that keep them, which
// only the user may read.
void CheckSecrets(const fs::path& dataDir, std::vector<std::string>& out) {
  std::error_code ec;
  for (auto& e : fs::recursive_directory_iterator(dataDir, ec)) {
    if (!e.is_regular_file()) continue;
    std::string name = e.path().filename().string();
    if (name == "social_token.json" || name == "social_accounts.json") {
      struct stat st {};
      if (::stat(e.path().c_str(), &st) == 0 && (st.st_mode & 077))
        {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%03o", unsigned(st.st_mode & 0777));
        out.push_back(name + " is readable by others (mode " + mode + ")");
      }
      continue;
    }
    std::string text = ReadFile(e.path());
    if (eng::log::Redact(text) != text)
      out.push_back("a token or secret in " + fs::relative(e.path(), dataDir).string());
  }
}

std::string ShellQuote(const std::string& s) {
  std::string o = "'";
  for (char c : s) o += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return o + "'";
}

std::string Repro(uint64_t seed, const Options& o, const std::vector<RunPlan>& plans, const std::string& caseDir) {
  std::ostringstream s;
  s << "# random play test, seed " << seed << ": replay with the game (" << plans.size() << " runs of the app)\n";
  s << "D=$(mktemp -d /tmp/dorv-playtest-repro.XXXXXX)\n";
  for (size_t i = 0; i < plans.size(); ++i) {
    const RunPlan& p = plans[i];
    if (!p.remoteConfigName.empty())
      s << "cat > \"$D/" << p.remoteConfigName << "\" <<'EOF'\n" << p.remoteConfigText << "\nEOF\n";
    s << "cat > \"$D/run" << i + 1 << ".txt\" <<'EOF'\n" << p.script << "EOF\n";
    s << o.exe << " --headless --data-dir \"$D/data\" --seed " << p.gameSeed;
    for (size_t k = 0; k < p.args.size(); ++k) {
      std::string a = p.args[k];
      if (a.rfind(caseDir + "/", 0) == 0) a = "\"$D/" + a.substr(caseDir.size() + 1) + "\"";
      else if (!a.empty() && a[0] != '-') a = ShellQuote(a);
      s << " " << a;
    }
    s << " --script \"$D/run" << i + 1 << ".txt\" --dump-state \"$D/state" << i + 1 << ".json\"\n";
  }
  return s.str();
}

}  // namespace

CaseResult PlayCase(uint64_t seed, const Options& opt) {
  RegisterGameSettingsOnce();
  CaseResult result;
  result.seed = seed;
  Rng rng(seed * 0x9E3779B97F4A7C15ull + 17);
  fs::path root = opt.workDir.empty() ? fs::temp_directory_path() / "dorv-playtest" : fs::path(opt.workDir);
  fs::path caseDir = root / ("case-" + std::to_string(seed) + "-" + std::to_string(::getpid()));
  std::error_code ec;
  fs::remove_all(caseDir, ec);
  fs::create_directories(caseDir / "data", ec);
  const std::string dataDir = (caseDir / "data").string();

  std::vector<RunPlan> plans;
  auto persist = [&] {
    if (opt.liveReproFile.empty()) return;
    std::ofstream f(opt.liveReproFile, std::ios::trunc);
    f << Repro(seed, opt, plans, caseDir.string());
  };
  plans.reserve(size_t(opt.appRuns));
  bool lastKilled = false;
  std::set<std::string> lastShown;
  std::string boardAtStart;  // the stored board when the last run started
  for (int run = 0; run < opt.appRuns; ++run) {
    // The board a killed run left must be one that run showed, or the one it started from.
    if (lastKilled) {
      std::string stored = StoredBoard(dataDir);
      std::string sig = StoredSignature(stored);
      // The board the run started from, saved again (a pause just after its load, before the
      // player saw it, stores it with the cubes' poses moved a little) is that board too.
      bool ok = stored == boardAtStart || sig == StoredSignature(boardAtStart) || lastShown.count(sig);
      if (!ok) {
        std::string seen;
        int n = 0;
        for (auto& s : lastShown)
          if (n++ < 6) seen += "\n      " + s;
        result.findings.push_back({"kill-board", "after the kill of run " + std::to_string(run) +
                                                     " the store holds a board the game never showed: " + sig +
                                                     " (it showed " + std::to_string(lastShown.size()) +
                                                     " boards, e.g." + seen + ")",
                                   run, 0.0f});
      }
    }
    boardAtStart = StoredBoard(dataDir);

    plans.push_back(DrawRun(rng, run, caseDir.string()));
    RunPlan& plan = plans.back();
    if (!plan.remoteConfigName.empty()) {
      std::ofstream f(caseDir / plan.remoteConfigName, std::ios::trunc);
      f << plan.remoteConfigText;
    }
    std::vector<std::string> words{"dorv-playtest", "--data-dir", dataDir, "--seed", std::to_string(plan.gameSeed)};
    if (!opt.windowed) words.insert(words.begin() + 1, "--headless");
    for (auto& a : plan.args) words.push_back(a);
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    eng::Settings settings = eng::ParseSettings(int(argv.size()), argv.data());
    if (!settings.errors.empty()) {
      result.findings.push_back({"settings", "the drawn settings were refused: " + settings.errors.front(), run + 1, 0});
      break;
    }
    settings.fixedFrameTime = kFrame;
    if (!opt.dumpDir.empty()) settings.trace = opt.dumpDir + "/trace" + std::to_string(run + 1) + ".jsonl";
    persist();

    bool killed = false, stuck = false;
    {
      eng::log::SetQuiet(true);
      RunPlayer player(rng, opt, plan, run, result, persist);
      eng::App app(std::move(settings));
      player.onKill = [&] {
        for (auto& h : app.killHooks) h();
        Snapshot(dataDir, caseDir / "at-kill");
      };
      if (!opt.dumpDir.empty())
        content::InstallStateDump(app, opt.dumpDir + "/state" + std::to_string(run + 1) + ".json");
      eng::InstallScreenLayer(app);
      bool windowed = false;
      if (opt.windowed) {
        windowed = eng::InstallPresentation(app);
        if (windowed)
          app.endOfFrameHooks.push_back([opened = false]() mutable {
            if (opened) return;
            opened = true;
            sdk::Vibrator::StartControllers();
            eng::AudioDevice::Open();
          });
      }
      app.preInputHooks.push_back([&player, &app] { player.OnFrame(app); });
      // Every game is recorded, as the game's executable records it (the record sizes' figure).
      record::SetRecordClosedHook([&result](uint64_t bytes) { result.recordBytes.push_back(bytes); });
      std::unique_ptr<record::Recorder> recorder = record::Recorder::Start(app, {});
      app.scene.LoadSceneNow("main");
      ++result.appRuns;
      if (windowed) {
        // The platform pump drives the loop; a kill ends it like a quit.
        app.preInputHooks.push_back([&player, &app] {
          if (player.killed()) app.Quit();
        });
        app.Run();
      } else {
        while (!app.quitting() && !player.killed()) app.Frame(kFrame);
      }
      killed = player.killed();
      stuck = player.stuck();
      lastShown = player.shownBoards();
      if (windowed) eng::AudioDevice::Close();
      if (!killed) recorder->Finish("quit");
      recorder.reset();
      record::SetRecordClosedHook(nullptr);
    }
    eng::log::SetQuiet(false);
    if (killed) Restore(caseDir / "at-kill", dataDir);
    lastKilled = killed;
    std::vector<std::string> leaks;
    CheckSecrets(dataDir, leaks);
    for (auto& l : leaks) result.findings.push_back({"secret", l, run + 1, 0});
    if (stuck || !leaks.empty()) break;
  }
  // The last run's kill is checked too.
  if (lastKilled) {
    std::string stored = StoredBoard(dataDir);
    std::string sig = StoredSignature(stored);
    if (stored != boardAtStart && sig != StoredSignature(boardAtStart) && !lastShown.count(sig))
      result.findings.push_back({"kill-board", "after the last kill the store holds a board the game never showed: " + sig,
                                 result.appRuns, 0.0f});
  }
  // The last game's record, when its game did not end (an ended one was counted at its end).
  {
    record::ReadResult last = record::ReadRecordFile(dataDir + "/record/game.dlr");
    if (last.ok && !(last.sessions.back().end.is_object() && last.sessions.back().end.value("how", "") == "lose"))
      result.recordBytes.push_back(last.validBytes);
  }
  result.repro = Repro(seed, opt, plans, caseDir.string());
  persist();
  if (!opt.keepData) fs::remove_all(caseDir, ec);
  return result;
}

std::vector<std::string> SecretFindings(const std::string& dataDir) {
  std::vector<std::string> out;
  CheckSecrets(dataDir, out);
  return out;
}

std::string Describe(const CaseResult& r) {
  std::ostringstream o;
  o << "seed " << r.seed << ": " << r.appRuns << " runs of the app, " << r.games << " games, " << r.steps
    << " steps, " << r.frames << " frames, " << r.findings.size() << " findings\n";
  for (const Finding& f : r.findings)
    o << "  [" << f.check << "] run " << f.appRun << " at " << Num(f.at) << " s: " << f.detail << "\n";
  return o.str();
}

}  // namespace playtest
