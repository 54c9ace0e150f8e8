// The embedded services, their test driver, their settings and the transport factory.
#include "sdk/backend/embedded.h"

#include <mutex>
#include <random>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <unistd.h>

#include "engine/app/app.h"
#include "engine/app/run_observer.h"
#include "engine/base/log.h"

namespace sdk::backend {

using nlohmann::json;

// Runs the backend's services inside the game over a database file, and decides whether a run uses
// them or a server. MakeTransport turns the app's settings into EmbeddedOptions, or into an HTTP
// transport when an address is given. EmbeddedTransport answers from its service thread after the
// set latency, and EmbeddedDriver steps that transport by hand. Calls failed by setting, by chance
// or for want of a database get the status 0 answer built here.
Response UnreachableResponse(const std::string& why) {
  Response r = ErrorResponse(0, "ServiceUnavailable", why);
  r.status = 0;
  return r;
}

namespace {

// One JSON line appended in one write, so lines of two games sharing a folder never mix.
void AppendLine(const std::string& path, const std::string& line) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    eng::log::Warn("social: cannot write app events to ", path);
    return;
  }
  std::string out = line + "\n";
  // A short write counts as failed and is not continued, since the rest would be a second write
  // that another game's line could precede.
  if (::write(fd, out.data(), out.size()) != ssize_t(out.size())) {
    eng::log::Warn("social: an app event could not be written to ", path);
  }
  ::close(fd);
}

std::string FileUrl(const std::string& dir) {
  std::string abs = std::filesystem::absolute(dir).lexically_normal().string();
  if (abs.empty() || abs.back() != '/') abs += '/';
  return "file://" + abs;
}

}  // namespace

// dice_ reads the seed from options_, because the parameter has been moved from by then; options_
// must therefore be declared before dice_.
EmbeddedTransport::EmbeddedTransport(EmbeddedOptions options)
    : options_(std::move(options)), dice_(options_.net.seed) {
  thread_ = std::make_unique<ServiceThread>("backend-services");
  if (options_.manualClock) {
    thread_->UseManualClock();
    using namespace std::chrono;
    wallAtStart_ = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    clockAtStart_ = thread_->Now();
    ServiceThread* t = thread_.get();
    int64_t wall0 = wallAtStart_;
    double clock0 = clockAtStart_;
    // Service time is the wall time at the start plus the seconds the manual clock has moved
    // since: a start of 1000000 ms and an advance of 2.5 s give 1002500. The function holds a
    // plain pointer to the thread, so it must not be called once the transport is gone.
    options_.config.nowMillis = [t, wall0, clock0] {
      return wall0 + int64_t((t->Now() - clock0) * 1000.0);
    };
  }
  namespace fs = std::filesystem;
  std::error_code ec;
  // The error_code form reports a failure without throwing, so a folder that cannot be made does
  // not end the constructor here.
  fs::create_directories(options_.machineDir, ec);
  std::string pictures = (fs::path(options_.machineDir) / "pictures").string();
  // Only values the caller left empty are filled in. This, the clock and the event sink must be
  // set before Services is built from the config below.
  if (options_.config.pictureDir.empty()) options_.config.pictureDir = pictures;
  if (options_.config.pictureUrlBase.empty()) options_.config.pictureUrlBase = FileUrl(pictures);
  std::string events =
      (fs::path(options_.dataDir.empty() ? options_.machineDir : options_.dataDir) / "social_events.jsonl").string();
  if (!options_.config.appEventSink) {
    options_.config.appEventSink = [events](const nlohmann::ordered_json& e) { AppendLine(events, e.dump()); };
  }
  std::string dbPath = (fs::path(options_.machineDir) / "services.db").string();
  try {
    auto pool = std::make_shared<DbPool>([dbPath] { return OpenSqlite(dbPath); }, 1);
    services_ = std::make_unique<Services>(options_.config, pool);
  } catch (const std::exception& e) {
    // services_ stays null after this, and Call then answers each request with status 0.
    eng::log::Error("services: cannot use ", dbPath, " (", e.what(), "); online play is off this run");
  }
}

// Scheduled answers use `this`, so the thread is stopped before the members they read are
// destroyed.
EmbeddedTransport::~EmbeddedTransport() { Stop(); }

void EmbeddedTransport::Stop() { thread_->Stop(); }

void EmbeddedTransport::FailNext(const std::string& callName, int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counts add up: 2 and then 1 for the same name make its next three calls fail.
  failNext_[callName] += count;
}

void EmbeddedTransport::Call(const std::string& callName, const json& body, const std::string& credential,
                             std::function<void(Response)> done) {
  bool fail = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = failNext_.find(callName);
    if (it != failNext_.end() && it->second > 0) {
      fail = true;
      // The count drops when the call is made, not when its answer is delivered.
      if (--it->second == 0) failNext_.erase(it);
    }
  }
  // The outcome is drawn at call time, so it follows the order of calls and not of answers. A name
  // in failCalls skips the roll and leaves dice_ untouched, while a call failed only by FailNext
  // still rolls; changing this shifts the later outcomes of a seeded run.
  if (options_.failCalls.count(callName) || dice_.Fails(options_.net.failureRate)) fail = true;
  // The arguments are captured by value because the caller's references may be gone once the
  // latency has passed.
  thread_->Schedule(options_.net.latency, [this, fail, callName, body, credential, done = std::move(done)] {
    Response r;
    if (fail) {
      r = UnreachableResponse("The service did not answer");
    } else if (!services_) {
      r = UnreachableResponse("The service is not available");
    } else {
      r = services_->Handle(callName, body, credential);
    }
    if (done) done(std::move(r));
  });
}

EmbeddedDriver::EmbeddedDriver(const std::string& machineDir, ServicesConfig config, float latency)
    : latency_(latency) {
  EmbeddedOptions o;
  o.machineDir = machineDir;
  o.net.latency = latency;
  o.config = std::move(config);
  // Time moves only through Advance, so no test has to sleep.
  o.manualClock = true;
  transport_ = std::make_shared<EmbeddedTransport>(std::move(o));
}

Response EmbeddedDriver::CallNow(const std::string& callName, const json& body, const std::string& credential) {
  // Shared with the callback, which may still be held by the transport after this function has
  // returned without an answer.
  auto result = std::make_shared<std::pair<bool, Response>>();
  auto m = std::make_shared<std::mutex>();
  transport_->Call(callName, body, credential, [result, m](Response r) {
    std::lock_guard<std::mutex> lock(*m);
    result->first = true;
    result->second = std::move(r);
  });
  // Moves the clock by exactly the latency given to the transport, which makes the call just
  // scheduled due.
  Advance(latency_);
  std::lock_guard<std::mutex> lock(*m);
  if (!result->first) return UnreachableResponse("no answer");
  return result->second;
}

// --- settings and the factory ------------------------------------------------------------------

void RegisterBackendSettings() {
  using K = eng::SettingSpec::Kind;
  // MakeTransport looks these settings up by the same names and repeats their limits and defaults
  // (latency 0.3 within 0..60, for one), so a change here needs the same change there.
  eng::DeclareSetting({"backend", "URL",
                       "http://HOST:PORT: use the dorv-backend server instead of the services embedded in the game",
                       K::Text});
  eng::DeclareSetting({"backend-latency", "S", "seconds before an embedded service answers (default 0.3)",
                       K::Float, 0, 60});
  eng::DeclareSetting({"backend-failure-rate", "P",
                       "share 0..1 of embedded service calls that fail as if unreachable (default 0)",
                       K::Float, 0, 1});
  eng::DeclareSetting({"backend-fail", "CALLS",
                       "comma-separated calls (e.g. LoginWithFacebook,SocialGraph) that always fail", K::Text});
  eng::DeclareSetting({"backend-timeout", "S", "time limit of one request to the server (default 5)",
                       K::Float, 0.1, 600});
  eng::DeclareSetting({"backend-title-id", "ID",
                       std::string("the title id the embedded backend knows (default ") + kDefaultTitleId + ")",
                       K::Text});
}

namespace {

std::mutex gFactoryMutex;
std::shared_ptr<Transport> gOverride;

// A setting that is absent and one that is set to nothing both come back empty, and callers treat
// them alike.
std::string Extra(const eng::App& app, const std::string& key) {
  auto it = app.settings.extra.find(key);
  return it == app.settings.extra.end() ? std::string() : it->second;
}

float FloatSetting(const eng::App& app, const std::string& key, float fallback, float lo, float hi) {
  std::string v = Extra(app, key);
  if (v.empty()) return fallback;
  // std::stof throws on text that is no number and on values too large for a float; both end at
  // the warning below, as does a number outside the limits. With limits 0..60, "90" gives the
  // fallback.
  try {
    float f = std::stof(v);
    if (f >= lo && f <= hi) return f;
  } catch (...) {
  }
  eng::log::Warn("--", key, " ", v, " is not a number in ", lo, "..", hi, "; using ", fallback);
  return fallback;
}

// A transport that answers every call with status 0 (an unusable --backend address).
class DeadTransport final : public Transport {
 public:
  explicit DeadTransport(std::string why) : why_(std::move(why)), thread_("backend-offline") {}
  void Call(const std::string&, const json&, const std::string&, std::function<void(Response)> done) override {
    thread_.Schedule(0, [this, done = std::move(done)] {
      if (done) done(UnreachableResponse(why_));
    });
  }
  void Stop() override { thread_.Stop(); }

 private:
  // Declared before thread_ and so destroyed after it, because scheduled answers read this text.
  std::string why_;
  ServiceThread thread_;
};

}  // namespace

// Affects transports made from now on; a run that already has one keeps it. Null brings back the
// choice by settings.
void SetTransportOverride(std::shared_ptr<Transport> transport) {
  std::lock_guard<std::mutex> lock(gFactoryMutex);
  gOverride = std::move(transport);
}

std::shared_ptr<Transport> MakeTransport(const eng::App& app, RunServices* run) {
  std::lock_guard<std::mutex> lock(gFactoryMutex);
  // Returned before any frame hook is registered, so frames do not step an override or wait for
  // it.
  if (gOverride) return gOverride;
  // A headless run, or one recorded or replayed: the services follow the frame loop's clock.
  const bool headless = eng::ServicesFollowFrames(app);
  std::string url = Extra(app, "backend");
  float timeout = FloatSetting(app, "backend-timeout", 5.0f, 0.1f, 600.0f);
  if (!url.empty()) {
    if (url.rfind("http://", 0) != 0 || url.size() <= 7) {
      eng::log::Error("--backend ", url, " is not an http://HOST:PORT address; online play is off this run");
      // A bad address does not fall back to the embedded services: the run stays offline, and
      // callers still get answers.
      return std::make_shared<DeadTransport>("no usable backend address");
    }
    while (!url.empty() && url.back() == '/') url.pop_back();
    auto t = MakeHttpTransport(url, timeout);
    eng::log::Info("services: using the server at ", url);
    if (headless && run) {
      // A headless frame takes no real time: without waiting, the answer would land at a frame
      // that depends on the machine's speed. Each frame first waits for the answers of the
      // requests already sent (in wall time, within their time limit).
      std::weak_ptr<HttpTransport> weak = t;
      // The hook holds a weak pointer, so it does not keep the transport alive by itself.
      run->OnFrame([weak](float) {
        if (auto live = weak.lock()) live->WaitForAnswers();
      });
    }
    return t;
  }
  EmbeddedOptions o;
  o.machineDir = app.machineDir;
  o.dataDir = app.dataDir;
  o.net.latency = FloatSetting(app, "backend-latency", 0.3f, 0.0f, 60.0f);
  o.net.failureRate = FloatSetting(app, "backend-failure-rate", 0.0f, 0.0f, 1.0f);
  // Without a given seed the dice start from 1, so the same order of calls meets the same failures
  // in each run.
  o.net.seed = app.settings.seedGiven ? app.settings.seed : 1;
  std::string fails = Extra(app, "backend-fail");
  // Splits at commas and skips empty parts: "A,,B" yields "A" and "B". Spaces are kept, so "A, B"
  // yields " B", which matches no call named "B".
  for (size_t pos = 0; pos < fails.size();) {
    size_t comma = fails.find(',', pos);
    std::string call = fails.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    if (!call.empty()) o.failCalls.insert(call);
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  if (app.settings.seedGiven) {
    // A run with a seed: new account ids follow it, so the run repeats (they are no secrets;
    // tokens, tickets and device secrets stay the system's random).
    struct Ids {
      std::mutex mutex;
      std::mt19937_64 gen;
    };
    // Shared, so that copies of idSource draw from one sequence and do not each repeat the same
    // ids.
    auto ids = std::make_shared<Ids>();
    // The xor gives this generator a different seed from the dice, which take the plain one.
    ids->gen.seed(app.settings.seed ^ 0x1d5eed1d5eedULL);
    o.config.idSource = [ids] {
      std::lock_guard<std::mutex> lock(ids->mutex);
      return uint64_t(ids->gen());
    };
  }
  std::string title = Extra(app, "backend-title-id");
  if (!title.empty()) o.config.titleId = title;
  // The same values file the game's remote configuration reads (--remote-config FILE, or
  // remote_config.json in the machine's folder), so the embedded services and a server
  // started with that file answer alike.
  std::string rc = Extra(app, "remote-config");
  std::string folder = app.machineDir.empty() ? app.dataDir : app.machineDir;
  o.config.remoteConfigFile = rc.empty() ? (std::filesystem::path(folder) / "remote_config.json").string() : rc;
  // A headless run's services follow the frame loop's clock (answers after the latency in
  // frames' time, token expiry on the same clock), so the same seed and script repeat.
  const bool frameClock = headless && run;
  // A manual clock needs the frame hook below to move it. With no run to hook into, nothing would
  // advance it and no answer would come due, so the real clock is used then.
  o.manualClock = frameClock;
  auto t = std::make_shared<EmbeddedTransport>(std::move(o));
  if (frameClock) {
    std::weak_ptr<EmbeddedTransport> weak = t;
    // Each frame moves the services by its own length: with a latency of 0.5 s and frames of 0.25
    // s, an answer is due on the second frame after the call.
    run->OnFrame([weak](float seconds) {
      if (auto live = weak.lock()) live->thread().Advance(seconds);
    });
  }
  return t;
}

}  // namespace sdk::backend
