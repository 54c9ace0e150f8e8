// The verification workers (see verify_workers.h).
#include "server/verify_workers.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "backend/verify_queue.h"
#include "engine/base/log.h"
#include "record/format.h"

// Takes score posts from the database's queue, replays each record in a child process of the game
// executable for its build, and stores the outcome. Each thread loops in Run, which calls
// VerifyOne: claim a job, check build and length, replay, check player and nonce, post the score,
// finish the job. A verdict's `ran` separates an answer about the record, which is final, from
// trouble on this side, which leaves the post claimed for a later attempt. The threads share the
// stop flag and the counters, which mutex_ guards.
extern char** environ;

namespace server {

namespace {

// A record's text (its build id, in a verdict's detail) on one line of the log.
std::string OneLine(std::string text) {
  // The cast matters where char is signed: bytes from 0x80 up would be negative, fall below 0x20,
  // and UTF-8 text would turn into question marks. "a\nb" becomes "a?b".
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return text;
}

// Wall-clock time, because the claim times go to a database that several processes may share, and
// a steady clock has no common origin between machines.
int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

// Accepts 1 to 64 letters, digits, '-', '_' and '.', with no dot in front. That rules out "..",
// hidden files and path separators, so an id can also be a file name.
bool IsBuildId(const std::string& text) {
  if (text.empty() || text.size() > 64 || text[0] == '.') return false;
  for (char c : text)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') return false;
  return true;
}

// Maps each file name that is a build id to its path. An unsuitable entry is logged and skipped,
// without failing the call. If the folder cannot be opened the map is empty; if reading breaks off
// midway, the entries found so far are returned and `error` is set as well.
std::map<std::string, std::string> VerifiersInFolder(const std::string& dir, std::string* error) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  if (ec) {
    *error = "cannot read the folder " + dir + ": " + ec.message();
    return out;
  }
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    const std::string path = it->path().string();
    if (!IsBuildId(name)) {
      eng::log::Warn("verify: ", path, " is not named by a build id: left out");
    } else if (!fs::is_regular_file(it->path(), ec) || ::access(path.c_str(), X_OK) != 0) {
      eng::log::Warn("verify: ", path, " is not an executable file: left out");
    } else {
      out[name] = path;
    }
  }
  // A failed is_regular_file may also leave its code in `ec`, but the next successful increment
  // clears it, so what is left here comes from stepping through the folder.
  if (ec) *error = "cannot read the folder " + dir + ": " + ec.message();
  return out;
}

// A listed executable wins over `verifier`, even for this server's own build; an empty text means
// that no verifier is known.
std::string VerifierFor(const VerifyWorkersOptions& o, const std::string& build) {
  if (auto it = o.verifiers.find(build); it != o.verifiers.end()) return it->second;
  if (!o.verifier.empty() && build == record::BuildId()) return o.verifier;
  return "";
}

// Returns the distinct builds in the order they first appear: sessions of A, B, A give {A, B}. A
// session whose header names no build counts as the build "", which is different from the empty
// list of a record without readable sessions.
std::vector<std::string> RecordBuilds(const std::string& bytes) {
  record::ReadResult rec = record::ReadRecordBytes(bytes);
  std::vector<std::string> builds;
  for (const record::Session& s : rec.sessions) {
    const std::string b = s.header.is_object() ? s.header.value("build", "") : "";
    if (std::find(builds.begin(), builds.end(), b) == builds.end()) builds.push_back(b);
  }
  return builds;
}

namespace {

// Replays `record` with the executable `exe`.
VerifyVerdict RunExecutable(const VerifyWorkersOptions& o, const std::string& exe, const std::string& record,
                            int64_t expectScore, const std::string& tag, const std::atomic<bool>* stop,
                            const std::function<void()>& heartbeat) {
  namespace fs = std::filesystem;
  VerifyVerdict v;
  std::error_code ec;
  // `tag` must be unique among the runs in progress: the folder is wiped before use, so a shared
  // name would destroy another replay's files.
  const fs::path dir = fs::path(o.workDir.empty() ? fs::temp_directory_path().string() : o.workDir) / tag;
  fs::remove_all(dir, ec);
  fs::create_directories(dir, ec);
  const std::string file = (dir / "game.dlr").string(), out = (dir / "verdict.json").string();
  {
    std::ofstream f(file, std::ios::binary);
    f.write(record.data(), std::streamsize(record.size()));
    if (!f) {
      v.detail = "cannot write " + file;
      fs::remove_all(dir, ec);
      return v;
    }
  }
  // The replay's data folders go to the job's own folder; the verdict comes on standard output.
  std::vector<std::string> env;
  // The inherited TMPDIR is dropped, not just followed by a new one, because a lookup usually
  // finds the first of two entries with the same name.
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "TMPDIR=", 7) != 0) env.emplace_back(*e);
  env.push_back("TMPDIR=" + dir.string());
  // A leak report at exit would change the exit status, and only 0 and 1 count as a verdict below.
  // A setting already in the environment is kept.
  if (!std::getenv("ASAN_OPTIONS")) env.push_back("ASAN_OPTIONS=detect_leaks=0");
  std::vector<std::string> args = {exe, "--verify", file, "--expect-score", std::to_string(expectScore)};
  // These pointers refer to the strings in `args` and `env`, so neither vector may change until
  // the process is started. Both arrays must end in a null pointer.
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawn takes `exe` as a path, without a search through PATH, and returns the error number
  // itself instead of setting errno.
  int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    v.detail = "cannot run the verifier " + exe + ": " + std::strerror(rc);
    fs::remove_all(dir, ec);
    return v;
  }
  // Replays yield to the server's requests: on a busy machine the calls keep their latency and
  // the queue takes the wait.
  if (o.replayNice > 0) ::setpriority(PRIO_PROCESS, id_t(pid), o.replayNice);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(o.replayTimeoutMs);
  // Four beats per claim timeout, at least 100 ms apart: a timeout of 120000 ms renews the claim
  // about each 30 s, so one failed renewal does not yet lose the job to another worker.
  const auto beatEvery = std::chrono::milliseconds(std::max<int64_t>(100, o.claimTimeoutMs / 4));
  auto nextBeat = std::chrono::steady_clock::now() + beatEvery;
  for (;;) {
    pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) break;
    if (heartbeat && std::chrono::steady_clock::now() > nextBeat) {
      heartbeat();
      nextBeat = std::chrono::steady_clock::now() + beatEvery;
    }
    const bool late = std::chrono::steady_clock::now() > deadline;
    // The blocking wait after SIGKILL reaps the child, so no zombie stays behind and nothing
    // writes to the folder while it is removed. `ran` is not set on this path: a stop or a timeout
    // says nothing final about the record.
    if ((stop && stop->load()) || late) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      v.detail = late ? "the replay took longer than " + std::to_string(o.replayTimeoutMs / 1000) + " s" : "stopped";
      fs::remove_all(dir, ec);
      return v;
    }
    ::usleep(2000);
  }
  std::ifstream f(out);
  std::stringstream ss;
  ss << f.rdbuf();
  fs::remove_all(dir, ec);
  // The verifier exits with 0 or 1 when it has a verdict; another status or death by a signal
  // means it broke down, whatever it had printed.
  const bool exited = WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1);
  nlohmann::json j = nlohmann::json::parse(ss.str(), nullptr, false);
  if (!exited || j.is_discarded() || !j.is_object()) {
    v.detail = "the verifier ended without a verdict (status " + std::to_string(status) + ")";
    return v;
  }
  // From here on the result is a verdict on the record. The returns above leave `ran` unset and
  // explain themselves in `detail`.
  v.ran = true;
  // Both signs must agree: a JSON "ok" with exit status 1 is a refusal, with the reason "refused"
  // if the verifier gave none.
  v.ok = j.value("ok", false) && WEXITSTATUS(status) == 0;
  v.reason = j.value("reason", std::string(v.ok ? "" : "refused"));
  v.detail = j.value("detail", "");
  v.player = j.value("player", "");
  v.nonce = j.value("nonce", "");
  v.score = j.value("score", int64_t(0));
  v.frames = j.value("frames", int64_t(0));
  v.gameSeconds = j.value("gameSeconds", 0.0);
  return v;
}

// "other build" or "unknown build" when no listed verifier may replay `record` (and why, in
// `detail`); empty otherwise, with the build whose verifier replays it.
std::string BuildRefusal(const VerifyWorkersOptions& o, const std::string& record, std::string* build,
                         std::string* detail) {
  const std::vector<std::string> builds = RecordBuilds(record);
  // One executable replays one build, so a record with mixed sessions is refused without a run.
  // The ids are text from the record, so they are cut to 64 characters for the detail.
  if (builds.size() > 1) {
    *detail = "the game's sessions were played by builds " + builds[0].substr(0, 64) + " and " + builds[1].substr(0, 64);
    return "other build";
  }
  // Not a readable record: a listed verifier says why (the bad format or the damage).
  *build = builds.empty() ? record::BuildId() : builds[0];
  // An unreadable record names no build. If this server's own build has no verifier, the first
  // listed one takes it, so that the player is told of the damage instead of "unknown build".
  if (builds.empty() && VerifierFor(o, *build).empty() && !o.verifiers.empty()) *build = o.verifiers.begin()->first;
  if (VerifierFor(o, *build).empty()) {
    *detail = "no verifier for build '" + build->substr(0, 64) + "' here";
    return "unknown build";
  }
  return "";
}

}  // namespace

// Replays `record` with the verifier of its build.
VerifyVerdict RunVerifierStoppable(const VerifyWorkersOptions& o, const std::string& record, int64_t expectScore,
                                   const std::string& tag, const std::atomic<bool>* stop,
                                   const std::function<void()>& heartbeat = {}) {
  VerifyVerdict v;
  std::string build;
  v.reason = BuildRefusal(o, record, &build, &v.detail);
  if (!v.reason.empty()) {
    // A refusal for the build is a final answer although no process was started, hence `ran` is
    // set.
    v.ran = true;
    return v;
  }
  const std::string exe = VerifierFor(o, build);
  v = RunExecutable(o, exe, record, expectScore, tag, stop, heartbeat);
  if (v.ran && !v.ok && v.reason == "other build") {
    // The executable listed for this build is of another one: the operator's list is wrong.
    v.ran = false;
    v.detail = "the verifier listed for build " + build + " (" + exe + ") is of another build: " + v.detail;
  }
  return v;
}

// Blocks until the verdict or the replay's time limit: there is no stop flag and no claim to
// renew.
VerifyVerdict RunVerifier(const VerifyWorkersOptions& o, const std::string& record, int64_t expectScore,
                          const std::string& tag) {
  return RunVerifierStoppable(o, record, expectScore, tag, nullptr);
}

// Returns an empty text when `exe` is fit to verify `build`, otherwise the complaint. The probe is
// a lone session header with no play after it, so the right executable must answer "incomplete
// record"; "other build" shows a wrong entry in the list. It calls RunExecutable directly, because
// the build lookup would choose the executable by itself.
std::string CheckVerifier(const VerifyWorkersOptions& o, const std::string& exe, const std::string& build) {
  if (::access(exe.c_str(), X_OK) != 0) return "'" + exe + "' is not an executable file";
  const std::string probe = record::EncodeChunk(
      record::ChunkType::Session, nlohmann::json{{"format", record::kFormatVersion}, {"build", build}}.dump());
  // Numbers the probes of this process, so that checks running at once get separate folders.
  static std::atomic<int> checks{0};
  VerifyVerdict v = RunExecutable(o, exe, probe, 0, "check-" + std::to_string(::getpid()) + "-" + std::to_string(++checks),
                                  nullptr, {});
  if (!v.ran) return v.detail;
  if (v.reason == "other build") return "'" + exe + "' is not the verifier of build " + build + ": " + v.detail;
  if (v.reason != "incomplete record")
    return "'" + exe + "' answered a probe record with '" + v.reason + "' (" + v.detail + ")";
  return "";
}

// The threads start working before the constructor returns. `services` is held by reference and
// must outlive this object; zero threads is allowed and verifies nothing.
VerifyWorkers::VerifyWorkers(VerifyWorkersOptions o, std::shared_ptr<sdk::backend::DbPool> pool,
                             sdk::backend::Services& services)
    : o_(std::move(o)), pool_(std::move(pool)), services_(services) {
  for (int i = 0; i < o_.threads; ++i) threads_.emplace_back([this] { Run(); });
}

// A replay in progress sees the flag at its next poll, is killed, and its post stays claimed until
// the claim times out. The join is required: destroying a joinable std::thread ends the process.
VerifyWorkers::~VerifyWorkers() {
  stop_ = true;
  for (auto& t : threads_) t.join();
}

// Returns whether a job was claimed, not whether it was verified, so that Run goes straight on to
// the next one. The claim's connection is given back before the replay, which may take long.
bool VerifyWorkers::VerifyOne() {
  std::optional<sdk::backend::VerifyJob> job;
  {
    auto db = pool_->Take();
    job = sdk::backend::ClaimVerifyJob(*db, NowMs(), o_.claimTimeoutMs);
  }
  if (!job) return false;
  // Each final outcome passes through here. The database is written first, so if that throws, the
  // counters do not count a post that is still queued.
  auto finish = [&](bool accepted, const std::string& reason, const std::string& rawDetail, const VerifyVerdict& v) {
    const std::string detail = OneLine(rawDetail);
    auto db = pool_->Take();
    sdk::backend::FinishVerifyJob(*db, job->id, accepted, reason, detail, v.frames, v.gameSeconds, NowMs());
    std::lock_guard<std::mutex> lock(mutex_);
    if (accepted) {
      ++accepted_;
    } else {
      ++refused_[reason];
    }
    eng::log::Info("verify: post ", job->id, accepted ? " accepted" : " refused: " + reason,
                   detail.empty() ? "" : " (" + detail + ")");
  };
  VerifyVerdict none;
  // Stops a record that brings its verifier down each time from being replayed forever: with
  // maxAttempts 3, a job claimed with attempts at 4 is refused without a replay.
  if (job->attempts > o_.maxAttempts) {
    finish(false, "verifier failed", "the record's replay did not finish in " + std::to_string(o_.maxAttempts) +
                                         " attempts", none);
    return true;
  }
  {
    std::string build, detail;
    if (const std::string why = BuildRefusal(o_, job->record, &build, &detail); !why.empty()) {
      finish(false, why, detail, none);
      return true;
    }
  }
  // A bound on the work one post may cost, before it costs it: idle frames compress to almost
  // nothing, so a small record could otherwise hold days of play.
  {
    record::ReadResult rec = record::ReadRecordBytes(job->record);
    uint64_t frames = 0;
    for (const auto& session : rec.sessions) frames += session.frames.size();
    // A limit of 0 means none, and a record of exactly maxFrames frames still passes. The sum runs
    // over the record's sessions together.
    if (o_.maxFrames && frames > o_.maxFrames) {
      finish(false, "too long", std::to_string(frames) + " frames, at most " + std::to_string(o_.maxFrames), none);
      return true;
    }
  }
  const auto t0 = std::chrono::steady_clock::now();
  VerifyVerdict v = RunVerifierStoppable(o_, job->record, job->value,
                                         "post-" + std::to_string(job->id) + "-" + std::to_string(::getpid()), &stop_,
                                         [this, id = job->id] {
                                           // Nothing may be thrown from the heartbeat: an
                                           // exception would leave RunExecutable while its child
                                           // still runs, with nobody to wait for it. A missed
                                           // renewal is only logged.
                                           try {
                                             auto db = pool_->Take();
                                             sdk::backend::RenewVerifyClaim(*db, id, NowMs());
                                           } catch (const std::exception& e) {
                                             eng::log::Warn("verify: post ", id, ": the claim was not renewed: ", e.what());
                                           }
                                         });
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!v.ran) {
    // The server's fault, not the record's: the post stays claimed and is taken again later.
    eng::log::Warn("verify: post ", job->id, " not verified now: ", OneLine(v.detail));
    return true;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    replaySeconds_ += took;
    ++replays_;
  }
  std::string nonceDetail, nonceRefusal;
  // The nonce is taken only for a good replay by the right player, so a post refused for another
  // reason does not use it up. The block returns the connection before `finish` takes one; holding
  // two per thread could lock up a small pool.
  if (v.ok && v.player == job->player && o_.bindToPlayer) {
    auto db = pool_->Take();
    nonceRefusal = sdk::backend::TakeGameNonce(*db, v.nonce, job->player, job->id, &nonceDetail);
  }
  if (!v.ok) {
    finish(false, v.reason, v.detail, v);
  } else if (v.player != job->player) {
    finish(false, "other player", "the record was played by '" + v.player + "'", v);
  } else if (!nonceRefusal.empty()) {
    finish(false, nonceRefusal, nonceDetail, v);
  } else {
    // The score goes out before the job is finished: if the process dies in between, the job is
    // claimed again and the score posted twice without harm, while the other order could lose it.
    services_.PostVerifiedScore(job->player, job->statistic, job->value);  // the maximum stays: safe to repeat
    finish(true, "", "", v);
  }
  return true;
}

// Exceptions are caught here because one that escapes a thread ends the whole process. After one,
// `worked` is still false, so the thread pauses instead of hammering a failing database.
void VerifyWorkers::Run() {
  while (!stop_) {
    bool worked = false;
    try {
      worked = VerifyOne();
    } catch (const sdk::backend::DbUnavailable&) {
      // The pool has logged the outage; the post stays in the queue.
    } catch (const std::exception& e) {
      eng::log::Error("verify: ", e.what());
    }
    if (worked) continue;
    // Sleeps in slices of 10 ms so that a stop is noticed quickly. The wait is rounded up to whole
    // slices: a pollMs of 25 sleeps about 30 ms.
    for (int waited = 0; waited < o_.pollMs && !stop_; waited += 10) ::usleep(10000);
  }
}

// The lock makes the figures belong to one moment. They count this process's work only and start
// at zero with this object; a refusal reason gets its line after its first use. Sum divided by
// count is the mean replay time: 12.5 s over 5 replays is 2.5 s.
std::string VerifyWorkers::MetricsText() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string t;
  t += "# HELP dorv_verify_accepted_total Score posts whose record's replay ended with their score.\n";
  t += "# TYPE dorv_verify_accepted_total counter\n";
  t += "dorv_verify_accepted_total " + std::to_string(accepted_) + "\n";
  t += "# HELP dorv_verify_refused_total Score posts refused after their record's replay, by reason.\n";
  t += "# TYPE dorv_verify_refused_total counter\n";
  for (auto& [reason, n] : refused_) t += "dorv_verify_refused_total{reason=\"" + reason + "\"} " + std::to_string(n) + "\n";
  t += "# HELP dorv_verify_replay_seconds Time spent replaying records.\n";
  t += "# TYPE dorv_verify_replay_seconds summary\n";
  t += "dorv_verify_replay_seconds_sum " + std::to_string(replaySeconds_) + "\n";
  t += "dorv_verify_replay_seconds_count " + std::to_string(replays_) + "\n";
  return t;
}

}  // namespace server
