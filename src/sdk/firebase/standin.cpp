// The Firebase stand-in: dependency check, remote configuration with throttling, messaging with
// a per-install token; the settings that shape it; and Connect().
#include "sdk/firebase/standin.h"
#include "engine/app/run_observer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>

#include "engine/app/app.h"
#include "engine/base/log.h"
#include "engine/store/json.h"
#include "engine/time/time.h"
#include "backend/services.h"
#include "sdk/backend/client_transport.h"
#include "sdk/backend/transport.h"

namespace sdk::firebase {

namespace {

// The sliding window behind the fetch limit: RecordFetch drops times that lie at least this far
// back and adds it to a kept time to say when a refusal ends.
constexpr int64_t kHourMillis = 3600 * 1000;
// Random bytes per token. Each becomes two hex digits, so a token is 64 characters long; IsToken
// and NewToken both follow this number, and changing it makes tokens already on disk count as
// damaged.
constexpr size_t kTokenBytes = 32;

std::mutex g_installedMutex;
std::shared_ptr<Services> g_installed;

int64_t SystemMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The cast matters: std::tolower is undefined for a negative char, which a byte above 127 is where
// char is signed.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Adds a fetch at `now` to the install's history unless the last hour already holds `limit`
// of them (limit 0: no limit); the file is locked while it is read and rewritten, so two copies
// of the game on one machine count together. On a refusal, `*throttledEnd` is when the
// oldest counted fetch leaves the hour.
bool RecordFetch(const std::string& path, int64_t now, int limit, int64_t* throttledEnd) {
  // The file is created for the user alone, and O_NOFOLLOW makes the open fail on a symbolic link
  // instead of rewriting whatever it points to.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    eng::log::Warn("remote config: cannot keep the fetch history in ", path, ": ", std::strerror(errno));
    return true;  // the service would not know either; do not refuse on our own trouble
  }
  // Blocks until the other copy of the game is done; a signal that interrupts the wait only starts
  // it again. The lock has to span both the read and the rewrite, or two copies could each miss
  // the other's fetch.
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, size_t(n));
    // Bounds the memory an oversized file can take; a history kept by this function is far
    // smaller.
    if (text.size() > 1 << 20) break;
  }
  std::vector<int64_t> times;
  // An empty file is the normal first run, as the open above has just created it, so it gives no
  // warning.
  if (!text.empty()) {
    std::optional<eng::json::Json> j = eng::json::Parse(text);
    if (j && j->is_object() && j->contains("fetches") && (*j)["fetches"].is_array()) {
      for (const auto& t : (*j)["fetches"])
        if (t.is_number_integer()) times.push_back(t.get<int64_t>());
    } else {
      eng::log::Warn("remote config: fetch history ", path, " unreadable; starting it afresh");
    }
  }
  // Only the last hour counts (a time ahead of now, after the clock was set back, counts too
  // until the clock catches up, as the service keeps its own time).
  times.erase(std::remove_if(times.begin(), times.end(), [&](int64_t t) { return t <= now - kHourMillis; }),
              times.end());
  // The index below needs ascending order, which the file alone does not give: after the clock was
  // set back, a newer entry can hold a smaller time.
  std::sort(times.begin(), times.end());
  // With limit 5 and four times left in the window the fetch passes and becomes the fifth; with
  // five left it is refused.
  bool allowed = limit <= 0 || int(times.size()) < limit;
  // A place is free once fewer than `limit` times remain. With limit 5 and five times, that is
  // when times[0] expires; with seven times, as after the limit was lowered, times[2] has to
  // expire too, leaving four.
  if (!allowed) {
    *throttledEnd = times[times.size() - size_t(limit)] + kHourMillis;
  } else {
    // Only a fetch let through is counted, so retrying while throttled does not push the end
    // further away. It counts before its outcome is known: one that fails later has still used up
    // its place.
    times.push_back(now);
  }
  // The history is written back after a refusal as well, which drops the expired times from the
  // file.
  eng::json::Json out = eng::json::Json::object();
  out["fetches"] = times;
  std::string dumped = eng::json::Dump(out) + "\n";
  // The reads left the file offset at the old end. Without the seek, the write after the
  // truncation would start there and leave a run of zero bytes in front of the JSON.
  if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0 ||
      ::write(fd, dumped.data(), dumped.size()) != ssize_t(dumped.size())) {
    eng::log::Warn("remote config: cannot write the fetch history ", path, ": ", std::strerror(errno));
  }
  ::flock(fd, LOCK_UN);
  ::close(fd);
  return allowed;
}

// Accepts exactly what NewToken produces, lowercase hex digits only; ReadToken treats other
// contents as no token at all.
bool IsToken(const std::string& s) {
  if (s.size() != 2 * kTokenBytes) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string NewToken() {
  std::random_device rd;
  static const char* hex = "0123456789abcdef";
  std::string t;
  for (size_t i = 0; i < kTokenBytes; ++i) {
    // Uses the low eight bits of each draw, high half first: 0x3f becomes "3f". The masking also
    // keeps both indexes within the 16 digits.
    unsigned b = rd() & 0xffu;
    t += hex[b >> 4];
    t += hex[b & 15];
  }
  return t;
}

// Reads the token file; empty when absent or not a token. A file others can read is narrowed
// to the user first.
std::string ReadToken(const std::string& path) {
  // A symbolic link in place of the token file fails to open here and so reads as no token.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return {};
  struct stat st {};
  // 077 covers the group and other permission bits, so a mode such as 0644 is narrowed while 0600
  // passes untouched.
  if (::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0) {
    eng::log::Warn("messaging: ", path, " was readable by others; now only by its owner");
    ::fchmod(fd, 0600);
  }
  // Room for the 64 digits and a line end with plenty to spare; a longer file fills more of the
  // buffer and then fails the length check in IsToken.
  char buf[256];
  ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  if (n <= 0) return {};
  std::string t(buf, size_t(n));
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
  return IsToken(t) ? t : std::string();
}

// Looks up a number among the extra settings. An absent name gives `def` silently, while a bad
// value gives `def` with a warning, so a mistyped option does not stop the run.
float SettingFloat(const std::map<std::string, std::string>& extra, const std::string& name, float def,
                   float lo, float hi) {
  auto it = extra.find(name);
  if (it == extra.end()) return def;
  char* end = nullptr;
  double v = std::strtod(it->second.c_str(), &end);
  // Three refusals in one: no number at all (an empty text too), trailing characters as in "0.3s",
  // and a value out of range. The range test is written as a negation so that NaN, for which both
  // comparisons are false, is refused as well.
  if (end == it->second.c_str() || *end != '\0' || !(v >= lo && v <= hi)) {
    eng::log::Warn("--", name, " ", it->second, ": not a number from ", lo, " to ", hi, "; using ", def);
    return def;
  }
  return float(v);
}

}  // namespace

const char* ToString(DependencyStatus s) {
  switch (s) {
    case DependencyStatus::Available: return "Available";
    case DependencyStatus::UnavailableDisabled: return "UnavailableDisabled";
    case DependencyStatus::UnavailableInvalid: return "UnavailableInvalid";
    case DependencyStatus::UnavailableMissing: return "UnavailableMissing";
    case DependencyStatus::UnavailablePermission: return "UnavailablePermission";
    case DependencyStatus::UnavailableUpdaterequired: return "UnavailableUpdaterequired";
    case DependencyStatus::UnavailableUpdating: return "UnavailableUpdating";
    case DependencyStatus::UnavailableOther: return "UnavailableOther";
  }
  // Reached only by a value outside the enumeration; the switch has no default, so a compiler can
  // still warn when a new status is not handled.
  return "UnavailableOther";
}

// Matches without regard to case, by the full name or by the part after "unavailable". `*out` is
// written only on a match, so the caller's default survives an unknown name.
bool ParseDependencyStatus(std::string_view name, DependencyStatus* out) {
  std::string n = Lower(name);
  // Relies on the enumeration running without gaps from 0 to UnavailableOther; a status added
  // after that one would not be found.
  for (int i = 0; i <= int(DependencyStatus::UnavailableOther); ++i) {
    auto s = DependencyStatus(i);
    std::string full = Lower(ToString(s));
    // "unavailable" is 11 characters long, so "unavailablemissing" gives "missing"; "available"
    // does not begin with it and keeps its full name.
    std::string shortName = full.rfind("unavailable", 0) == 0 ? full.substr(11) : full;
    if (n == full || n == shortName) {
      *out = s;
      return true;
    }
  }
  return false;
}

std::string FormatLocalTime(int64_t unixMillis) {
  std::time_t secs = std::time_t(unixMillis / 1000);
  std::tm tm{};
  // The _r form fills the caller's own struct. RunFetch formats times on the service thread, where
  // the shared buffer of plain localtime could be overwritten by another thread.
  localtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// ---- the stand-in ----

struct StandIn::Subscribers {
  std::mutex mutex;
  // Ids start at 1 and only count up, so an id is not handed out again after Unsubscribe, and a
  // call already posted for the old id finds nothing.
  uint64_t nextId = 1;
  struct Handlers {
    std::function<void(const TokenReceivedEventArgs&)> onToken;
    std::function<void(const FirebaseMessage&)> onMessage;
  };
  std::map<uint64_t, Handlers> byId;

  // On the main thread: the handlers of `id`, if it is still registered.
  bool Find(uint64_t id, Handlers* out) {
    // The handlers are copied out and the lock is released on return, so the caller runs them
    // unlocked and a handler may itself call Subscribe or Unsubscribe without deadlock.
    std::lock_guard<std::mutex> lock(mutex);
    auto it = byId.find(id);
    if (it == byId.end()) return false;
    *out = it->second;
    return true;
  }
};

struct StandIn::Alive {
  std::mutex mutex;
  StandIn* self = nullptr;
};

// Members are built in the order they are declared, and the service thread is declared last, so
// the state its jobs use exists before it does.
StandIn::StandIn(StandInOptions options)
    : options_(std::move(options)),
      dice_(options_.service.seed),
      subscribers_(std::make_shared<Subscribers>()),
      alive_(std::make_shared<Alive>()),
      thread_(std::make_unique<ServiceThread>("firebase")) {
  alive_->self = this;
}

StandIn::~StandIn() { Stop(); }

void StandIn::Stop() {
  {
    // The lock is released before the thread is stopped. A source may answer from within a service
    // job, which then waits for this mutex; holding it while Stop waits for that job would block
    // both.
    std::lock_guard<std::mutex> lock(alive_->mutex);
    alive_->self = nullptr;
  }
  // Jobs capture a plain `this`, which holds only because the destructor comes through here before
  // the members go away.
  thread_->Stop();
}

// The returned source holds a share of the transport, so the transport lives as long as the source
// does. Each path through the reply calls `answer` exactly once, as a fetch stays pending until it
// is answered.
ValuesSource BackendValues(std::shared_ptr<sdk::backend::Transport> transport) {
  return [transport](ValuesAnswer answer) {
    transport->Call("GetRemoteConfig", nlohmann::json::object(), "", [answer](sdk::backend::Response r) {
      if (!r.ok()) {
        // Status 0 stands for no reply at all. Otherwise the text gives the code, and the server's
        // own message if it sent one: "the server answered 503 (busy)".
        std::string why = r.status == 0 ? "the server could not be reached"
                                        : "the server answered " + std::to_string(r.status);
        if (r.body.is_object() && r.body.contains("ErrorMessage") && r.body["ErrorMessage"].is_string()) {
          why += " (" + r.body["ErrorMessage"].get<std::string>() + ")";
        }
        answer(false, {}, why);
        return;
      }
      auto it = r.body.find("Values");
      if (it == r.body.end() || !it->is_object()) {
        answer(false, {}, "the server's answer holds no values");
        return;
      }
      std::map<std::string, std::string> values;
      for (auto& [k, v] : it->items()) {
        // Values are handed on as text: a string without its quotes, null as empty, and anything
        // else as its JSON text, so 5 becomes "5" and true becomes "true".
        values[k] = v.is_string() ? v.get<std::string>() : v.is_null() ? std::string() : v.dump();
      }
      answer(true, std::move(values), "");
    });
  };
}

std::string StandIn::valuesPath() const {
  return options_.valuesFile.empty() ? options_.installDir + "/remote_config.json" : options_.valuesFile;
}
std::string StandIn::historyPath() const { return options_.installDir + "/remote_config_fetches.json"; }
std::string StandIn::tokenPath() const { return options_.installDir + "/messaging_token"; }

void StandIn::SetWallClock(std::function<int64_t()> nowMillis) {
  std::lock_guard<std::mutex> lock(mutex_);
  wallClock_ = std::move(nowMillis);
}

int64_t StandIn::NowMillis() const {
  std::function<int64_t()> clock;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied under the lock and called outside it, so a replacement clock can call back into this
    // object without deadlock. For the same reason, callers must not hold mutex_, which is not
    // recursive.
    clock = wallClock_;
  }
  return clock ? clock() : SystemMillis();
}

void StandIn::SetDependencyStatus(DependencyStatus status) {
  std::lock_guard<std::mutex> lock(mutex_);
  options_.dependencyStatus = status;
}

void StandIn::FailNextFetch(TaskStatus how) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Read when a fetch runs, not when it is asked for, so a fetch still waiting out its latency
  // takes this ending.
  nextFailure_ = how;
}

void StandIn::CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> done) {
  thread_->Schedule(options_.service.latency, [this, done = std::move(done)] {
    DependencyStatus status;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Read after the latency, so a status set in the meantime is the one answered.
      status = options_.dependencyStatus;
    }
    if (done) done(status);
  });
}

void StandIn::FetchAsync(double cacheExpirationSeconds, std::function<void(TaskStatus)> done) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counted at the request rather than in the job, so Info() says Pending from the moment
    // FetchAsync returns. It is a count because fetches may overlap.
    ++inFlight_;
  }
  thread_->Schedule(options_.service.latency, [this, cacheExpirationSeconds, done = std::move(done)]() mutable {
    RunFetch(cacheExpirationSeconds, std::move(done));
  });
}

// Closes one fetch counted in FetchAsync; each ending in RunFetch and TakeValues calls it once. It
// comes before `done`, so a callback that asks Info() sees the result instead of its own fetch as
// pending. It takes mutex_ itself, so the caller must have let go of it.
void StandIn::EndFetch(LastFetchStatus status, FetchFailureReason reason) {
  std::lock_guard<std::mutex> lock(mutex_);
  --inFlight_;
  info_.lastFetchStatus = status;
  info_.lastFetchFailureReason = reason;
}

// Decides a fetch on the service thread, in this order: a driven ending, values still fresh, the
// hourly limit, a drawn failure, then the real read. The first two come before RecordFetch and so
// use up none of the hourly limit.
void StandIn::RunFetch(double cacheExpirationSeconds, std::function<void(TaskStatus)> done) {
  // Refers to `done` instead of copying it, so it must not be used once `done` has been moved into
  // the source's answer below.
  auto finish = [&done](TaskStatus status) {
    if (done) done(status);
  };
  const int64_t now = NowMillis();
  TaskStatus forced;
  bool fresh;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    forced = nextFailure_;
    // Cleared in the same locked step that reads it, so a driven ending applies to one fetch only.
    nextFailure_ = TaskStatus::Completed;
    // With an expiration of 3600 seconds, values fetched ten minutes ago are fresh: 600000 <
    // 3600000 milliseconds. haveFetched_ lives only in memory, so the first fetch after a launch
    // goes past this test.
    fresh = haveFetched_ && cacheExpirationSeconds > 0 &&
            double(now - lastSuccessMillis_) < cacheExpirationSeconds * 1000.0;
  }
  if (forced != TaskStatus::Completed) {
    eng::log::Warn("remote config: fetch ", forced == TaskStatus::Canceled ? "cancelled" : "failed", " (driven)");
    EndFetch(LastFetchStatus::Failure, FetchFailureReason::Error);
    return finish(forced);
  }
  if (fresh) {  // the fetched values are young enough: no request
    EndFetch(LastFetchStatus::Success, FetchFailureReason::Invalid);
    return finish(TaskStatus::Completed);
  }
  int64_t throttledEnd = 0;
  if (!RecordFetch(historyPath(), now, options_.fetchesPerHour, &throttledEnd)) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      info_.throttledEndTimeMillis = throttledEnd;
    }
    eng::log::Warn("remote config: fetch throttled until ", FormatLocalTime(throttledEnd), " (more than ",
                   options_.fetchesPerHour, " fetches within an hour)");
    EndFetch(LastFetchStatus::Failure, FetchFailureReason::Throttled);
    return finish(TaskStatus::Faulted);
  }
  // The dice are used only here, on the service thread, and so need no lock. A fetch that ends
  // earlier draws nothing, which leaves the sequence of the seed where it was.
  if (dice_.Fails(options_.service.failureRate)) {
    eng::log::Warn("remote config: fetch failed (network)");
    EndFetch(LastFetchStatus::Failure, FetchFailureReason::Error);
    return finish(TaskStatus::Faulted);
  }
  if (options_.source) {
    // The server answers on a thread of its own; the answer comes back to this service's
    // thread (so, with a manual clock, at the next step) unless the stand-in is gone by then.
    std::shared_ptr<Alive> alive = alive_;
    options_.source([alive, now, done = std::move(done)](bool ok, std::map<std::string, std::string> values,
                                                          std::string why) mutable {
      // Held until the job is scheduled, so Stop() cannot clear `self` and go on to tear down the
      // thread between the check and the use.
      std::lock_guard<std::mutex> lock(alive->mutex);
      StandIn* self = alive->self;
      // The answer is dropped whole: `done` is not called for this fetch.
      if (!self) return;
      // The plain `self` is enough inside the job, as Stop() drops the jobs not yet run. `now` is
      // still the time the request started, so the age of the values includes the server's delay.
      self->thread_->Schedule(0.0f, [self, ok, now, values = std::move(values), why = std::move(why),
                                     done = std::move(done)]() mutable {
        TaskStatus status = self->TakeValues(ok, std::move(values), why, "the server", now);
        if (done) done(status);
      });
    });
    // The fetch remains pending after this return; TakeValues ends it once the answer is back.
    return;
  }
  std::map<std::string, std::string> values;
  std::string why;
  const std::string path = valuesPath();
  bool ok = sdk::backend::ReadRemoteConfigFile(path, &values, &why);
  finish(TakeValues(ok, std::move(values), ok ? "" : "cannot read " + path + ": " + why, path, now));
}

// The common end of a file read and a server answer. It returns the status for the caller to pass
// to `done`, after the state is up to date. A failure leaves the earlier fetched values and their
// time as they were.
TaskStatus StandIn::TakeValues(bool ok, std::map<std::string, std::string> values, const std::string& why,
                               const std::string& from, int64_t now) {
  if (!ok) {
    eng::log::Warn("remote config: fetch failed: ", why);
    EndFetch(LastFetchStatus::Failure, FetchFailureReason::Error);
    return TaskStatus::Faulted;
  }
  eng::log::Info("remote config: fetched ", values.size(), " values from ", from);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Goes to fetched_ only; GetValue reads active_, so the game sees no change until it
    // activates.
    fetched_ = std::move(values);
    haveFetched_ = true;
    lastSuccessMillis_ = now;
    info_.fetchTimeMillis = now;
  }
  EndFetch(LastFetchStatus::Success, FetchFailureReason::Invalid);
  return TaskStatus::Completed;
}

void StandIn::ActivateAsync(std::function<void(bool)> done) {
  thread_->Schedule(0.0f, [this, done = std::move(done)] {
    bool activated;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // True only if the active values really change: activating the same fetch twice answers true
      // and then false, and a first fetch that brought an empty set answers false.
      activated = haveFetched_ && fetched_ != active_;
      if (haveFetched_) active_ = fetched_;
    }
    if (done) done(activated);
  });
}

std::string StandIn::GetValue(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = active_.find(key);
  // A key that is absent and a key whose value is empty look the same to the caller.
  return it == active_.end() ? std::string() : it->second;
}

ConfigInfo StandIn::Info() const {
  std::lock_guard<std::mutex> lock(mutex_);
  ConfigInfo info = info_;
  // Laid over the copy only: info_ keeps the result of the last fetch that ended, while the
  // failure reason and times returned are still the earlier ones.
  if (inFlight_ > 0) info.lastFetchStatus = LastFetchStatus::Pending;
  return info;
}

// Returns the stored token if there is a valid one, else makes one and returns it only once it is
// on disk. A token that could not be kept is not handed out, since the next launch would come up
// with a different one.
std::string StandIn::EnsureToken() {
  const std::string path = tokenPath();
  std::string token = ReadToken(path);
  if (!token.empty()) return token;
  struct stat st {};
  // True when something is at the path although ReadToken found no token in it. lstat does not
  // follow links, so a dangling symbolic link counts too.
  const bool damaged = ::lstat(path.c_str(), &st) == 0;
  if (damaged) eng::log::Warn("messaging: ", path, " holds no token; making a new one");
  // Made once: written to a private temporary file, then linked into place, so two copies
  // starting together agree on the one that landed first.
  token = NewToken();
  // The process id keeps two copies of the game from writing into the same temporary file.
  std::string tmp = path + ".tmp-" + std::to_string(::getpid());
  // The mode given here applies only if the file is created; the fchmod below sets it for one left
  // over from an earlier run too.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    eng::log::Warn("messaging: cannot keep the registration token in ", path, ": ", std::strerror(errno));
    return {};
  }
  ::fchmod(fd, 0600);
  std::string line = token + "\n";
  // A short write counts as failure, and fsync comes before the file gets its final name, so that
  // name does not appear with contents that have yet to reach the disk.
  bool ok = ::write(fd, line.data(), line.size()) == ssize_t(line.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (ok && damaged) {
    // rename replaces what is there, as a damaged file must be; link refuses an existing name,
    // which is what lets the first of two copies win.
    ok = ::rename(tmp.c_str(), path.c_str()) == 0;
  } else if (ok && ::link(tmp.c_str(), path.c_str()) != 0) {
    if (errno == EEXIST) {
      ::unlink(tmp.c_str());
      // Another copy linked its token since the first read. That one is the install's token now,
      // and the one made here is discarded.
      std::string other = ReadToken(path);
      if (!other.empty()) return other;
    }
    ok = false;
  }
  ::unlink(tmp.c_str());
  if (!ok) {
    eng::log::Warn("messaging: cannot keep the registration token in ", path, ": ", std::strerror(errno));
    return {};
  }
  eng::log::Info("messaging: registration token made for this install");
  return token;
}

uint64_t StandIn::Subscribe(std::function<void(const TokenReceivedEventArgs&)> onTokenReceived,
                            std::function<void(const FirebaseMessage&)> onMessageReceived) {
  uint64_t id;
  {
    // The handlers are registered before the job is scheduled, so Find() can see them even if the
    // token is ready at once.
    std::lock_guard<std::mutex> lock(subscribers_->mutex);
    id = subscribers_->nextId++;
    subscribers_->byId[id] = {std::move(onTokenReceived), std::move(onMessageReceived)};
  }
  std::shared_ptr<Subscribers> subs = subscribers_;
  thread_->Schedule(options_.service.latency, [this, subs, id] {
    std::string token = EnsureToken();
    if (token.empty()) return;
    // The job makes the token on the service thread and the handler runs on the main thread.
    // Find() runs there, just before the call, so an Unsubscribe in between still takes effect.
    PostToGame([subs, id, token] {
      Subscribers::Handlers h;
      if (subs->Find(id, &h) && h.onToken) h.onToken(TokenReceivedEventArgs{token});
    });
  });
  if (!options_.messageFrom.empty()) SendMessage(options_.messageFrom);
  return id;
}

void StandIn::Unsubscribe(uint64_t id) {
  std::lock_guard<std::mutex> lock(subscribers_->mutex);
  subscribers_->byId.erase(id);
}

void StandIn::SendMessage(const std::string& from, std::map<std::string, std::string> data) {
  std::shared_ptr<Subscribers> subs = subscribers_;
  // A message follows the token of a registration made at the same time.
  thread_->Schedule(2.0f * options_.service.latency, [subs, from, data = std::move(data)] {
    std::vector<uint64_t> ids;
    {
      std::lock_guard<std::mutex> lock(subs->mutex);
      // The receivers are picked when the message is due, so a handler registered during the wait
      // gets it too. Only ids are gathered, and Find() looks each one up again on the main thread.
      for (auto& [id, h] : subs->byId) ids.push_back(id);
    }
    FirebaseMessage msg{from, data};
    for (uint64_t id : ids) {
      PostToGame([subs, id, msg] {
        Subscribers::Handlers h;
        if (subs->Find(id, &h) && h.onMessage) h.onMessage(msg);
      });
    }
  });
}

// ---- settings and the connection ----

void RegisterSettings() {
  using K = eng::SettingSpec::Kind;
  eng::DeclareSetting({"firebase-status", "NAME",
                       "answer of the Firebase dependency check: available (default), missing, disabled, "
                       "invalid, permission, updaterequired, updating or other",
                       K::Text});
  eng::DeclareSetting({"firebase-latency", "S", "seconds from a Firebase request to its answer (default 0.3)",
                       K::Float, 0.0, 60.0});
  eng::DeclareSetting({"remote-config", "FILE",
                       "remote configuration values (default: remote_config.json in the data folder); "
                       "with --backend the server's values are used instead", K::Text});
  eng::DeclareSetting({"remote-config-failure-rate", "R", "share of remote-config fetches that fail, 0..1 (default 0)",
                       K::Float, 0.0, 1.0});
  eng::DeclareSetting({"remote-config-fetch-limit", "N",
                       "fetches per hour and install before the service throttles (default 5; 0: no limit)", K::Int,
                       0.0, 1000000.0});
  eng::DeclareSetting({"messaging-message", "SENDER", "deliver one message from SENDER after the registration token",
                       K::Text});
}

StandInOptions OptionsFromSettings() {
  StandInOptions o;
  eng::App* app = eng::App::Current();
  // Without a running app there are no folders or settings to read, so the plain defaults are
  // returned.
  if (!app) return o;
  const auto& extra = app->settings.extra;
  // The fetch history and the registration token belong to this install (one per profile); the
  // values file is the machine's, the one the embedded services answer from too.
  o.installDir = app->dataDir.empty() ? app->machineDir : app->dataDir;
  const std::string machine = app->machineDir.empty() ? app->dataDir : app->machineDir;
  o.valuesFile = machine + "/remote_config.json";
  if (auto it = extra.find("remote-config"); it != extra.end()) o.valuesFile = it->second;
  // Against a dorv-backend server the values come from the server, through the same transport
  // as the social and backend calls.
  if (auto it = extra.find("backend"); it != extra.end() && !it->second.empty()) {
    // Once a source is set, RunFetch does not open the values file, so a file named with
    // --remote-config has no effect alongside a server.
    o.source = BackendValues(sdk::backend::CurrentTransport());
  }
  o.service.latency = SettingFloat(extra, "firebase-latency", 0.3f, 0.0f, 60.0f);
  o.service.failureRate = SettingFloat(extra, "remote-config-failure-rate", 0.0f, 0.0f, 1.0f);
  // Without a given seed the dice still start from a fixed one, so drawn failures repeat from run
  // to run.
  o.service.seed = app->settings.seedGiven ? app->settings.seed : 1;
  // A server is its own judge of how often it is asked: the limit is the embedded service's.
  o.fetchesPerHour = o.source ? 0 : int(SettingFloat(extra, "remote-config-fetch-limit", 5.0f, 0.0f, 1e6f));
  if (auto it = extra.find("firebase-status"); it != extra.end()) {
    if (!ParseDependencyStatus(it->second, &o.dependencyStatus))
      eng::log::Warn("--firebase-status ", it->second, ": not a status name; the services are available");
  }
  if (auto it = extra.find("messaging-message"); it != extra.end()) o.messageFrom = it->second;
  return o;
}

void InstallConnection(std::shared_ptr<Services> services) {
  std::lock_guard<std::mutex> lock(g_installedMutex);
  g_installed = std::move(services);
}

std::shared_ptr<Services> Connect() {
  {
    std::lock_guard<std::mutex> lock(g_installedMutex);
    if (g_installed) return g_installed;
  }
  eng::App* app = eng::App::Current();
  if (!app) {
    eng::log::Error("firebase: no app running; no connection");
    return nullptr;
  }
  // One stand-in per run of the app, owned by the run: a scene reload connects to the same one,
  // and the run's end stops it.
  std::shared_ptr<RunServices> run = RunServices::Of(*app);
  return run->Get<StandIn>([app, &run] {
    auto standIn = std::make_shared<StandIn>(OptionsFromSettings());
    if (eng::ServicesFollowFrames(*app)) {
      // A headless run has no real time to wait on: the services' clock follows the frames, so
      // a run with the same seed and inputs gets its answers at the same frames.
      standIn->thread().UseManualClock(/*stepOnly=*/true);
      std::weak_ptr<StandIn> weak = standIn;
      run->OnFrame([weak](float seconds) {
        if (auto s = weak.lock()) s->thread().Advance(seconds);
      });
    }
    return standIn;
  });
}

}  // namespace sdk::firebase
