// Analytics stand-in: JSON lines appended to a file, one locked write per line.
#include "sdk/analytics.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>

#include "engine/app/app.h"
#include "engine/base/log.h"
#include "engine/store/json.h"
#include "sdk/service.h"

namespace sdk::analytics {
namespace {

using sdk::RunServices;

std::mutex g_mutex;
std::string g_folder;

// The events one run of the app sent, owned by the run (sdk::RunServices): a run's state dump
// lists its own events only, as a run in a process of its own does.
struct SentLog {
  std::deque<Event> events;  // guarded by g_mutex
};
SentLog g_noRun;  // events sent while no app runs

// The log of the running app (any thread: the run's services are found under a lock).
std::shared_ptr<SentLog> CurrentLog() {
  static std::shared_ptr<SentLog> none(&g_noRun, [](SentLog*) {});
  if (auto run = RunServices::Current())
    if (auto log = run->Get<SentLog>([] { return std::make_shared<SentLog>(); })) return log;
  return none;
}

// The whole seconds give the date and time and the remainder the last three digits: 1500 becomes
// "1970-01-01T00:00:01.500Z".
std::string IsoTime(int64_t unixMillis) {
  std::time_t secs = std::time_t(unixMillis / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, int(unixMillis % 1000));
  return buf;
}

// The caller must hold g_mutex; it is not recursive, so taking it again here would deadlock. A
// folder that was set wins over the app's, and an empty result means there is neither.
std::string FolderLocked() {
  if (!g_folder.empty()) return g_folder;
  if (eng::App* app = eng::App::Current()) return app->dataDir;
  return {};
}

// Appends `line` under an exclusive lock, so a retry after a short write cannot be split by
// another process's line.
bool AppendLine(const std::string& path, const std::string& line) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    eng::log::Warn("analytics: cannot open ", path, ": ", std::strerror(errno));
    return false;
  }
  // A signal can interrupt the wait, so only EINTR asks for the lock again. Each call opens the
  // file anew, so the lock also keeps apart threads of this process.
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  bool ok = true;
  size_t done = 0;
  // write may take fewer bytes than offered: if 60 of 100 go out, the next round offers the 40
  // from offset 60.
  while (done < line.size()) {
    ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      eng::log::Warn("analytics: cannot write ", path, ": ", std::strerror(errno));
      ok = false;
      break;
    }
    done += size_t(n);
  }
  ::flock(fd, LOCK_UN);
  ::close(fd);
  return ok;
}

}  // namespace

std::string ToJsonLine(const Event& e, int64_t unixMillis) {
  eng::json::Json j = eng::json::Json::object();
  j["time"] = IsoTime(unixMillis);
  j["name"] = e.name;
  // An array of objects, not one object keyed by name, keeps the parameters' order and any
  // repeated names.
  eng::json::Json params = eng::json::Json::array();
  for (const Parameter& p : e.params) {
    eng::json::Json pj = eng::json::Json::object();
    pj["name"] = p.name;
    if (p.isText()) {
      pj["type"] = "string";
      pj["value"] = std::get<std::string>(p.value);
    } else {
      pj["type"] = "int";
      pj["value"] = std::get<int64_t>(p.value);
    }
    params.push_back(std::move(pj));
  }
  j["params"] = std::move(params);
  return eng::json::Dump(j);
}

void LogEvent(const std::string& name, const std::vector<Parameter>& params) {
  Event e{name, params};
  // A secret handed in by mistake (an access token as a parameter) is never sent or kept.
  for (Parameter& p : e.params)
    if (p.isText()) p.value = eng::log::Redact(std::get<std::string>(p.value));
  int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  std::string line = ToJsonLine(e, now) + "\n";
  std::string folder;
  std::shared_ptr<SentLog> log = CurrentLog();
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    folder = FolderLocked();
    log->events.push_back(std::move(e));
    while (log->events.size() > kMaxKept) log->events.pop_front();
  }
  if (folder.empty()) {
    eng::log::Warn("analytics: no data folder, event '", name, "' not written");
    return;
  }
  AppendLine(folder + "/analytics.jsonl", line);
}

void SetOutputFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_folder = folder;
}

std::string OutputPath() {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::string f = FolderLocked();
  return f.empty() ? f : f + "/analytics.jsonl";
}

std::vector<Event> SentEvents() {
  std::shared_ptr<SentLog> log = CurrentLog();
  std::lock_guard<std::mutex> lock(g_mutex);
  return {log->events.begin(), log->events.end()};
}

void ClearSentEvents() {
  std::shared_ptr<SentLog> log = CurrentLog();
  std::lock_guard<std::mutex> lock(g_mutex);
  log->events.clear();
}

}  // namespace sdk::analytics
