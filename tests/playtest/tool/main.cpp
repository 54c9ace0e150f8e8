#include <algorithm>
// dorv-playtest: the random play test's program for long runs. Each case (one seed: several
// runs of the app in one data folder) runs in a child process of its own, so a crash or a
// sanitizer report ends that case only; the parent reports it with the case's seed and the
// script that replays it. At the end it prints the totals and every finding.
//
//   dorv-playtest [--cases N] [--first-seed S] [--app-runs K] [--seconds T] [--jobs J]
//                 [--out DIR] [--exe PATH] [--dump-dir DIR] [--window [--minutes M]]
//
// --dump-dir writes each run's state dump there, to compare with the repro's.
// --window plays one long run in a window (no kill), the form the memory measure uses.
// Exit status: 0 when nothing was found, 1 when something was, 2 for a bad command line.
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "player.h"

namespace fs = std::filesystem;

namespace {

struct Args {
  long cases = 20;
  uint64_t firstSeed = 1;
  int appRuns = 3;
  float seconds = 90.0f;
  int jobs = 1;
  std::string out = "playtest-out";
  std::string exe = "build-test/dorv-lane";
  bool window = false;
  float minutes = 10.0f;
  std::string dumpDir;  // each run's state dump (stateN.json) goes there; one case at a time
};

int Usage(const char* why) {
  std::fprintf(stderr, "dorv-playtest: %s\n", why);
  std::fprintf(stderr,
               "usage: dorv-playtest [--cases N] [--first-seed S] [--app-runs K] [--seconds T] [--jobs J]\n"
               "                     [--out DIR] [--exe PATH] [--dump-dir DIR] [--window [--minutes M]]\n");
  return 2;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The child's answer: totals on the first line, then one finding per line.
void WriteResult(const fs::path& p, const playtest::CaseResult& r) {
  std::ofstream f(p, std::ios::trunc);
  f << r.appRuns << ' ' << r.steps << ' ' << r.frames << ' ' << r.games << ' ' << r.recordBytes.size();
  for (uint64_t b : r.recordBytes) f << ' ' << b;
  f << '\n';
  for (auto& x : r.findings) {
    std::string d = x.detail;
    for (char& c : d)
      if (c == '\n' || c == '\t') c = ' ';
    f << x.check << '\t' << x.appRun << '\t' << x.at << '\t' << d << '\n';
  }
}

// The first lines of a sanitizer report or a crash in the child's error output.
std::string ReportHead(const std::string& err) {
  size_t at = err.find("ERROR: AddressSanitizer");
  if (at == std::string::npos) at = err.find("runtime error:");
  if (at == std::string::npos) at = err.find("ERROR: LeakSanitizer");
  if (at == std::string::npos) at = err.find("terminate called");
  if (at == std::string::npos) at = err.find("DORV_CHECK");
  if (at == std::string::npos) return "";
  size_t start = err.rfind('\n', at);
  start = start == std::string::npos ? 0 : start + 1;
  std::string head;
  std::istringstream in(err.substr(start));
  std::string line;
  for (int n = 0; n < 14 && std::getline(in, line); ++n) head += "      " + line + "\n";
  return head;
}

}  // namespace

int main(int argc, char** argv) {
  // One malloc arena, as the game's own main sets it (its memory is what the long runs measure).
  mallopt(M_ARENA_MAX, 1);
  Args a;
  for (int i = 1; i < argc; ++i) {
    std::string k = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        Usage(("missing value for " + k).c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    try {
      if (k == "--cases") a.cases = std::stol(value());
      else if (k == "--first-seed") a.firstSeed = std::stoull(value());
      else if (k == "--app-runs") a.appRuns = std::stoi(value());
      else if (k == "--seconds") a.seconds = std::stof(value());
      else if (k == "--jobs") a.jobs = std::stoi(value());
      else if (k == "--out") a.out = value();
      else if (k == "--exe") a.exe = value();
      else if (k == "--window") a.window = true;
      else if (k == "--minutes") a.minutes = std::stof(value());
      else if (k == "--dump-dir") a.dumpDir = value();
      else if (k == "--help") return Usage("the random play test"), 0;
      else return Usage(("unknown setting " + k).c_str());
    } catch (const std::exception&) {
      return Usage(("malformed value for " + k).c_str());
    }
  }
  if (a.cases < 1 || a.appRuns < 1 || a.seconds <= 0 || a.jobs < 1 || a.minutes <= 0)
    return Usage("values must be positive");
  std::error_code ec;
  fs::create_directories(a.out, ec);

  if (a.window) {
    playtest::Options o;
    o.appRuns = 1;
    o.windowed = true;
    o.allowKill = false;
    o.fixedLength = true;
    o.secondsPerRun = a.minutes * 60.0f;
    o.workDir = a.out;
    o.exe = a.exe;
    o.liveReproFile = (fs::path(a.out) / "window-repro.sh").string();
    playtest::CaseResult r = playtest::PlayCase(a.firstSeed, o);
    std::cout << playtest::Describe(r) << std::flush;
    return r.findings.empty() ? 0 : 1;
  }

  struct Child {
    uint64_t seed;
    fs::path result, repro, err;
  };
  std::map<pid_t, Child> running;
  uint64_t next = a.firstSeed, end = a.firstSeed + uint64_t(a.cases);
  long cases = 0, appRuns = 0, steps = 0, frames = 0, games = 0;
  std::map<std::string, long> byCheck;
  std::vector<std::string> reports;
  std::vector<uint64_t> recordBytes;  // every game record's size
  auto finish = [&](pid_t pid, int status) {
    Child c = running[pid];
    running.erase(pid);
    ++cases;
    std::string err = ReadFile(c.err);
    std::string head = ReportHead(err);
    bool crashed = !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ostringstream rep;
    std::istringstream res(ReadFile(c.result));
    long ar = 0, st = 0, fr = 0, ga = 0;
    size_t nb = 0;
    bool haveTotals = bool(res >> ar >> st >> fr >> ga >> nb);
    if (haveTotals) appRuns += ar, steps += st, frames += fr, games += ga;
    for (size_t i = 0; haveTotals && i < nb; ++i) {
      uint64_t b = 0;
      if (res >> b) recordBytes.push_back(b);
    }
    std::string line;
    std::getline(res, line);
    int found = 0;
    while (std::getline(res, line)) {
      std::istringstream ls(line);
      std::string check, run, at, detail;
      std::getline(ls, check, '\t');
      std::getline(ls, run, '\t');
      std::getline(ls, at, '\t');
      std::getline(ls, detail);
      ++byCheck[check];
      rep << "  [" << check << "] seed " << c.seed << " run " << run << " at " << at << " s: " << detail << "\n";
      ++found;
    }
    if (crashed || !head.empty()) {
      std::string how = WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                            : "exit status " + std::to_string(WEXITSTATUS(status));
      ++byCheck[head.empty() ? "crash" : "sanitizer"];
      rep << "  [" << (head.empty() ? "crash" : "sanitizer") << "] seed " << c.seed << ": " << how << "\n" << head;
      ++found;
    }
    if (found) {
      rep << "    replay: sh " << c.repro.string() << "\n";
      reports.push_back(rep.str());
      std::cout << rep.str() << std::flush;
    } else if (a.dumpDir.empty()) {
      fs::remove(c.repro, ec);
    }
    fs::remove(c.result, ec);
    if (!found || fs::file_size(c.err, ec) == 0) fs::remove(c.err, ec);
  };
  while (next < end || !running.empty()) {
    while (next < end && int(running.size()) < a.jobs) {
      uint64_t seed = next++;
      Child c{seed, fs::path(a.out) / ("result-" + std::to_string(seed) + ".txt"),
              fs::path(a.out) / ("repro-seed-" + std::to_string(seed) + ".sh"),
              fs::path(a.out) / ("stderr-" + std::to_string(seed) + ".txt")};
      std::fflush(nullptr);
      pid_t pid = ::fork();
      if (pid < 0) {
        std::perror("fork");
        return 2;
      }
      if (pid == 0) {
        if (!std::freopen(c.err.c_str(), "w", stderr)) std::_Exit(3);
        playtest::Options o;
        o.appRuns = a.appRuns;
        o.secondsPerRun = a.seconds;
        o.workDir = a.out;
        o.exe = a.exe;
        o.liveReproFile = c.repro.string();
        o.dumpDir = a.dumpDir;
        playtest::CaseResult r = playtest::PlayCase(seed, o);
        WriteResult(c.result, r);
        std::fflush(nullptr);
        std::_Exit(0);
      }
      running[pid] = c;
    }
    int status = 0;
    pid_t pid = ::wait(&status);
    if (pid > 0 && running.count(pid)) finish(pid, status);
  }
  std::cout << "random play test: " << cases << " cases, " << appRuns << " runs of the app, " << games << " games, "
            << steps << " steps, " << frames << " frames; findings:";
  if (byCheck.empty()) std::cout << " none";
  for (auto& [k, n] : byCheck) std::cout << " " << k << " " << n;
  std::cout << "\n";
  if (!recordBytes.empty()) {
    std::sort(recordBytes.begin(), recordBytes.end());
    std::cout << "game records: " << recordBytes.size() << ", median " << recordBytes[recordBytes.size() / 2]
              << " bytes, largest " << recordBytes.back() << " bytes\n";
  }
  return byCheck.empty() ? 0 : 1;
}
