// Remote configuration: dependency check, fetch, apply of the five values, their cache in the
// store, messaging log lines, the play-day count and the start-up events.
#include "services/MyFireBaseRemoteConfig.h"
#include "engine/app/run_observer.h"

#include <cctype>
#include <ctime>

#include "ads/AdsManager.h"
#include "core/DorvGun.h"
#include "core/GameData.h"
#include "engine/app/app.h"
#include "engine/base/log.h"
#include "engine/base/main_queue.h"
#include "sdk/service.h"
#include "services/FirebaseEventManager.h"
#include "ui/ManagerUI.h"

namespace {

using sdk::firebase::DependencyStatus;
using sdk::firebase::LastFetchStatus;
using sdk::firebase::TaskStatus;
using Self = eng::Ref<MyFireBaseRemoteConfig>;

// The keys in the order they are applied, with their targets.
struct Target {
  const char* key;
  // A pointer to member, so this one static table serves any component while ApplyAll reads that
  // component's own default text through this->*.
  std::string MyFireBaseRemoteConfig::*defaultSetting;
  // Only a label: Awake copies it into the row, and the state dump prints it as "target".
  const char* name;
  // A plain function pointer, so the lambdas in the table must capture nothing. They look their
  // target up at the moment a value arrives, not when the table is built.
  void (*apply)(int32_t);
};

// Awake makes one row per entry and ApplyAll walks the entries top to bottom, so this order is
// also the order of the setter calls and of the posted store writes.
const Target kTargets[] = {
    {MyFireBaseRemoteConfig::KEYNAME_CONFIG_INTER_TIMESTEP, &MyFireBaseRemoteConfig::defaultConfig_inter_timestep,
     "AdsManager.SetInterTimeStep", [](int32_t v) { Singleton<AdsManager>::instance()->SetInterTimeStep(v); }},
    {MyFireBaseRemoteConfig::KEYNAME_CONFIG_VIDEO_INTER_TIMESTEP,
     &MyFireBaseRemoteConfig::defaultConfig_video_inter_timestep, "AdsManager.SetInterVideoTimeStep",
     [](int32_t v) { Singleton<AdsManager>::instance()->SetInterVideoTimeStep(v); }},
    {MyFireBaseRemoteConfig::KEYNAME_CONFIG_LEVEL_START_INTER, &MyFireBaseRemoteConfig::defaultConfig_level_start_inter,
     "AdsManager.SetLevelStartInter", [](int32_t v) { Singleton<AdsManager>::instance()->SetLevelStartInter(v); }},
    {MyFireBaseRemoteConfig::KEYNAME_CONFIG_POPUP_CUBE_TIMESTEP,
     &MyFireBaseRemoteConfig::defaultConfig_popup_cube_timestep, "ManagerUI.SetTimeStepPopupCubeCreated",
     [](int32_t v) {
       // The screen may not exist when the value arrives, so the pointer is tested at call time. A
       // fetched text is still posted to the store by ReadConfigText, whatever happens here.
       if (ManagerUI::instance) ManagerUI::instance->SetTimeStepPopupCubeCreated(v);
       else eng::log::Warn("remote config: no game screen for ", MyFireBaseRemoteConfig::KEYNAME_CONFIG_POPUP_CUBE_TIMESTEP);
     }},
    {MyFireBaseRemoteConfig::KEYNAME_CONFIG_MAX_CUBE_VALUE, &MyFireBaseRemoteConfig::defaultConfig_max_cube_value,
     "DorvGun.SetMaxCubeValue",
     [](int32_t v) {
       // Same rule as for the popup interval: without a launcher the cap is not delivered, and
       // only the warning tells of it.
       if (DorvGun::instance) DorvGun::instance->SetMaxCubeValue(v);
       else eng::log::Warn("remote config: no launcher for ", MyFireBaseRemoteConfig::KEYNAME_CONFIG_MAX_CUBE_VALUE);
     }},
};

// The range from tab to carriage return covers codes 9 to 13, which takes in line feed, vertical
// tab and form feed. Written out so that the result does not depend on the locale.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool IsDate(const std::string& s) {
  // yyyy-MM-dd with a real month and day
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  // These are the eight digit positions, leaving out the dashes at 4 and 7. They must be checked
  // before std::stoi below, which throws on text that is not a number. The cast is needed because
  // isdigit is undefined for negative char values.
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  int m = std::stoi(s.substr(5, 2)), d = std::stoi(s.substr(8, 2));
  // For "2024-13-01" m is 13, so the text is refused and Today falls back to the calendar.
  return m >= 1 && m <= 12 && d >= 1 && d <= 31;
}

}  // namespace

// ---- parsing and the calendar ----

bool MyFireBaseRemoteConfig::TryParseInt32(const std::string& text, int32_t* out) {
  // b and e close in on the text between the white space. A blank or empty text ends with b == e
  // and is refused further down.
  size_t b = 0, e = text.size();
  while (b < e && IsSpace(text[b])) ++b;
  while (e > b && IsSpace(text[e - 1])) --e;
  bool negative = false;
  // At most one sign is consumed, so in "+-5" the minus reaches the digit loop and fails there. A
  // lone sign leaves b == e.
  if (b < e && (text[b] == '+' || text[b] == '-')) negative = text[b++] == '-';
  if (b == e) return false;
  int64_t v = 0;
  for (size_t i = b; i < e; ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    // The limit is one above INT32_MAX because the sign is not applied yet: "-2147483648" needs
    // the magnitude 2147483648. The unsigned text "2147483648" also gets past here and is refused
    // by the range check after the loop.
    if (v > int64_t(INT32_MAX) + 1) return false;  // stops long digit runs from overflowing
  }
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  *out = int32_t(v);
  // *out is written on success only, so a caller's initial value survives a refused text.
  return true;
}

std::string MyFireBaseRemoteConfig::Today() {
  if (eng::App* app = eng::App::Current()) {
    auto it = app->settings.extra.find("today");
    if (it != app->settings.extra.end()) {
      if (IsDate(it->second)) return it->second;
      eng::log::Warn("--today ", it->second, ": not a date like 2024-05-01; using the calendar");
    }
  }
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  std::string today = buf;
  eng::AnswerSeam("calendar", "today", today);  // the calendar comes from outside: recorded and replayed
  return today;
}

void MyFireBaseRemoteConfig::RegisterSettings() {
  sdk::firebase::RegisterSettings();
  // Declared as plain text, so nothing is checked here; Today tests the form each time it reads
  // the setting.
  eng::DeclareSetting({"today", "YYYY-MM-DD", "the local date the game takes as today (to try a change of day)",
                       eng::SettingSpec::Kind::Text});
}

// ---- lifecycle ----

MyFireBaseRemoteConfig::~MyFireBaseRemoteConfig() {
  // The handlers are removed while the services are still held, since Unsubscribe goes through
  // them. firebase_ is null when Awake could not connect, and then there are no subscriptions
  // either.
  if (firebase_) {
    for (uint64_t id : subscriptions_) firebase_->messaging().Unsubscribe(id);
  }
  firebase_.reset();
}

// The start-up chain begins here: rows, play day, connection, then the dependency check, whose
// answer leads through OnDependencies to the fetch and the apply step. The rows come first so that
// the dump lists every key even when the chain stops early.
void MyFireBaseRemoteConfig::Awake() {
  rows_.clear();
  for (const Target& t : kTargets) {
    Row r;
    r.key = t.key;
    r.target = t.name;
    rows_.push_back(std::move(r));
  }

  // A day of play is counted at every start (and scene load) on a date not counted yet, before
  // the user-active event reads it.
  GameData::CountPlayDay(Today());

  firebase_ = sdk::firebase::Connect();
  // Without services the chain ends: no apply step is posted, so the targets keep their own
  // values, and the start-up events are not sent.
  if (!firebase_) {
    state_ = "no services";
    return;
  }
  Self self(this);
  firebase_->app().CheckAndFixDependenciesAsync([self](DependencyStatus status) {
    // The answer is moved to the game's thread before the component is looked up, because
    // OnDependencies changes state_ and starts the fetch. If the component is gone by then, get()
    // gives null and the answer is dropped.
    sdk::PostToGame([self, status] {
      if (MyFireBaseRemoteConfig* c = self.get()) c->OnDependencies(status);
    });
  });
}

void MyFireBaseRemoteConfig::Start() { firebaseEvent = FirebaseEventManager::instance(); }

void MyFireBaseRemoteConfig::OnDependencies(DependencyStatus status) {
  if (status != DependencyStatus::Available) {
    state_ = std::string("unavailable: ") + sdk::firebase::ToString(status);
    eng::log::Error("Could not resolve all Firebase dependencies: ", sdk::firebase::ToString(status));
    return;
  }
  state_ = "fetching";
  Self self(this);
  // When the values arrive is an outside event too: a replay applies them in the frame its
  // record has them in (the outcome and values come from the record through the seam).
  eng::ReplayTakesArrival("remote_config", [self] {
    if (MyFireBaseRemoteConfig* c = self.get()) c->ApplyAll(false);
  });
  FetchDataConfig([self](bool isSuccess) { PostApplyStep(self, isSuccess); });
  eng::MainQueue().Post([self] {
    if (MyFireBaseRemoteConfig* c = self.get()) c->FirstOpenAndUserActive();
  });
}

void MyFireBaseRemoteConfig::FirstOpenAndUserActive() {
  FirebaseEventManager* events = FirebaseEventManager::instance();
  if (!events) eng::log::Warn("remote config: no analytics logger in the scene; start-up events not sent");
  // The flag is set only together with the event. A launch without a logger leaves it unset, so a
  // later launch can still send the first-open event.
  if (!GameData::playedGame() && events) {
    events->LogEvent(analytics_events::campaign_first_open);
    GameData::playedGame(true);
  }
  const int32_t sessions = GameData::playSessionCount();
  // Stops at INT32_MAX instead of overflowing. A stored 4 becomes 5, and 5 is both stored and
  // sent; the count goes up even when there is no logger.
  const int32_t session = sessions < INT32_MAX ? sessions + 1 : sessions;
  GameData::playSessionCount(session);
  if (events)
    events->LogEvent(analytics_events::general_user_active, analytics_events::day, int64_t(GameData::playDayCount()),
                     analytics_events::session, int64_t(session));
}

// ---- fetching ----

void MyFireBaseRemoteConfig::FetchDataConfig(std::function<void(bool)> completionHandler) {
  // Without services the handler is never called, so a caller must not wait for it.
  if (!firebase_) return;
  sdk::firebase::RemoteConfig* rc = &firebase_->remoteConfig();
  // The completion runs on the service's thread (which outlives every job it runs): it only
  // activates, logs and hands over to the handler, which posts.
  rc->FetchAsync(0.0, [rc, completionHandler](TaskStatus status) {
    // The handler is told of the failure without waiting for the activation: an apply step with
    // false reads the store or the defaults, not the active remote values.
    if (status != TaskStatus::Completed) {
      if (completionHandler) completionHandler(false);
      eng::log::Info("Faild.");
      rc->ActivateAsync(nullptr);
      return;
    }
    // The apply step is posted only once the new values are active, so it reads them.
    rc->ActivateAsync([completionHandler](bool) {
      eng::log::Info("Completed.");
      if (completionHandler) completionHandler(true);
    });
  });
  // The token stays out of the log: it identifies this install to the messaging service.
  subscriptions_.push_back(firebase_->messaging().Subscribe(
      [](const sdk::firebase::TokenReceivedEventArgs&) { eng::log::Info("Received Registration Token: "); },
      [](const sdk::firebase::FirebaseMessage& m) { eng::log::Info("Received a new message from: ", m.from); }));
}

void MyFireBaseRemoteConfig::FetchFireBase() { FetchDataAsync(); }

void MyFireBaseRemoteConfig::FetchDataAsync() {
  eng::log::Info("Fetching data...");
  if (!firebase_) return;
  Self self(this);
  firebase_->remoteConfig().FetchAsync(0.0, [self](TaskStatus status) {
    // Unlike in FetchDataConfig, the whole outcome is moved to the game's thread, because
    // FetchComplete uses the component's members.
    sdk::PostToGame([self, status] {
      if (MyFireBaseRemoteConfig* c = self.get()) c->FetchComplete(status);
    });
  });
}

void MyFireBaseRemoteConfig::FetchComplete(TaskStatus status) {
  // The task status only picks this log line. What gets applied is decided below by the last fetch
  // status the service reports.
  if (status == TaskStatus::Canceled) eng::log::Info("Fetch canceled.");
  else if (status == TaskStatus::Faulted) eng::log::Info("Fetch encountered an error.");
  else eng::log::Info("Fetch completed successfully!");

  // No null test is needed: FetchDataAsync has already returned if there were no services.
  sdk::firebase::RemoteConfig& rc = firebase_->remoteConfig();
  const sdk::firebase::ConfigInfo info = rc.Info();
  Self self(this);
  switch (info.lastFetchStatus) {
    case LastFetchStatus::Success:
      eng::log::Info("Remote data loaded and ready (last fetch time ",
                     sdk::firebase::FormatLocalTime(info.fetchTimeMillis), ").");
      // Applied once the activation is done, so the apply step reads the new values.
      rc.ActivateAsync([self](bool) { PostApplyStep(self, true); });
      break;
    case LastFetchStatus::Failure:
      switch (info.lastFetchFailureReason) {
        case sdk::firebase::FetchFailureReason::Throttled:
          eng::log::Info("Fetch throttled until ", sdk::firebase::FormatLocalTime(info.throttledEndTimeMillis));
          break;
        case sdk::firebase::FetchFailureReason::Error:
          eng::log::Info("Fetch failed for unknown reason");
          break;
        default:
          break;
      }
      // UpdateData posts again, so the stored texts are applied two queue steps after this one.
      eng::MainQueue().Post([self] {
        if (MyFireBaseRemoteConfig* c = self.get()) c->UpdateData(false);
      });
      break;
    // A fetch still under way has no new values to offer, so this case applies the stored texts or
    // defaults just as a failure does.
    case LastFetchStatus::Pending:
      eng::log::Info("Latest Fetch call still pending.");
      eng::MainQueue().Post([self] {
        if (MyFireBaseRemoteConfig* c = self.get()) c->UpdateData(false);
      });
      break;
  }
}

// ---- applying ----

void MyFireBaseRemoteConfig::UpdateData(bool isSuccess) { PostApplyStep(Self(this), isSuccess); }

void MyFireBaseRemoteConfig::PostApplyStep(eng::Ref<MyFireBaseRemoteConfig> self, bool isSuccess) {
  if (eng::ReplayDecides("remote_config")) return;  // a replay applies the values where its record has them
  // Dropped when the component is gone by the time it runs (a scene load).
  eng::MainQueue().Post([self, isSuccess] {
    if (MyFireBaseRemoteConfig* c = self.get()) c->ApplyAll(isSuccess);
  });
}

void MyFireBaseRemoteConfig::ApplyAll(bool isSuccess) {
  // The fetch's outcome and its values come from outside the build: they pass the run's seam.
  std::string fetched = isSuccess ? "1" : "0";
  eng::AnswerSeam("remote_config", "", fetched);
  isSuccess = fetched == "1";
  for (const Target& t : kTargets) TryParseIntData(isSuccess, t.key, this->*t.defaultSetting, t.apply);
  state_ = "applied";
}

std::string MyFireBaseRemoteConfig::ReadConfigText(bool isSuccess, const std::string& key,
                                                   const std::string& defaultValue, std::string* source) {
  if (isSuccess) {
    std::string text = firebase_ ? firebase_->remoteConfig().GetValue(key) : std::string();
    eng::AnswerSeam("remote_config", key, text);
    // Stored after the whole apply step, in key order (each write is one more posted step).
    eng::MainQueue().Post([key, text] { GameData::SetString(key, text); });
    *source = "remote";
    return text;
  }
  if (GameData::HasKey(key)) {
    *source = "cache";
    return GameData::GetString(key, defaultValue);
  }
  *source = "default";
  return defaultValue;
}

std::string MyFireBaseRemoteConfig::GetConfigValue(bool isSuccess, const std::string& key,
                                                   const std::string& defaultValue) {
  // The source is dropped, but the call is not a pure read: with isSuccess it also posts the write
  // to the store.
  std::string source;
  return ReadConfigText(isSuccess, key, defaultValue, &source);
}

void MyFireBaseRemoteConfig::TryParseIntData(bool isSuccess, const std::string& keyConfig,
                                             const std::string& defaultData,
                                             const std::function<void(int32_t)>& onComplete) {
  std::string source;
  const std::string text = ReadConfigText(isSuccess, keyConfig, defaultData, &source);
  Row* row = nullptr;
  // A key outside the table finds no row. Its value is still handed to onComplete, only nothing is
  // recorded for the dump.
  for (Row& r : rows_)
    if (r.key == keyConfig) row = &r;
  int32_t value = 0;
  // Zero counts as no value. " 45 " gives 45, while "0", "2.5" and an empty text leave the target
  // alone.
  const bool use = TryParseInt32(text, &value) && value != 0;
  if (use && onComplete) onComplete(value);
  if (row) {
    row->text = text;
    row->source = source;
    row->applied = use;
    // value and everApplied change only when a number was handed over. After 45 and then "abc",
    // the row holds the text "abc", applied false and still the value 45.
    if (use) {
      row->value = value;
      row->everApplied = true;
    }
  }
}

// ---- state dump ----

eng::json::Json RemoteConfigDump() {
  eng::json::Json out = eng::json::Json::object();
  MyFireBaseRemoteConfig* c = eng::CurrentScene().FindObjectOfType<MyFireBaseRemoteConfig>(true);
  if (!c) {
    out["state"] = "absent";
    return out;
  }
  out["state"] = c->state();
  eng::json::Json values = eng::json::Json::object();
  for (const MyFireBaseRemoteConfig::Row& r : c->rows()) {
    eng::json::Json v = eng::json::Json::object();
    v["target"] = r.target;
    // unchanged: the text was no number (or 0), so the target kept the value it had
    v["source"] = r.source == "none" || r.applied ? r.source : std::string("unchanged");
    // Null until a first value was handed over, so the dump can tell "never set" from a number.
    v["value"] = r.everApplied ? eng::json::Json(r.value) : eng::json::Json();
    // readFrom keeps the true origin even where "source" says "unchanged". Both fields are left
    // out before the first apply step.
    if (r.source != "none") {
      v["text"] = r.text;
      v["readFrom"] = r.source;
    }
    values[r.key] = std::move(v);
  }
  out["values"] = std::move(values);
  return out;
}
