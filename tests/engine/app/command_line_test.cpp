// The command line: one table drives parsing, the checks and --help; --help lists the same rows
// as the README's settings table; a mistyped setting stops the game with status 2 and one line.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/app/app.h"

using namespace eng;

namespace {

// The status stays -1 unless the run ended with a normal exit, so a failed start can match neither
// the 0 nor the 2 that the tests expect.
struct GameRun {
  int status = -1;
  std::string out;
};

// Runs the game executable with `args`, stdout and stderr together.
GameRun RunGame(const std::string& args) {
  GameRun r;
  // The command goes through the shell, so an argument written as '' in a case reaches the game as
  // an empty string. Joining stderr to stdout lets the line counts below cover both.
  std::string cmd = std::string(DORV_LANE_EXE) + " " + args + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  int st = ::pclose(p);
  // pclose returns a wait status, not an exit code: a program that exits with 2 yields 2 only
  // after WEXITSTATUS.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// Brings README cells and help text to one form: "`--msaa  N` " becomes "--msaa N". Backticks go,
// each run of whitespace becomes one space, and the ends are trimmed.
std::string Squash(std::string s) {
  s = std::regex_replace(s, std::regex("`"), "");
  s = std::regex_replace(s, std::regex("\\s+"), " ");
  auto b = s.find_first_not_of(' ');
  auto e = s.find_last_not_of(' ');
  // A blank string has no first character to find, and substr with npos as its start would throw,
  // so it returns "" instead.
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

using Rows = std::vector<std::pair<std::string, std::string>>;

// The settings table of the README: the rows after the header "| setting | meaning |".
Rows ReadmeRows() {
  // A README that cannot be opened gives no lines and so no rows, which the comparing test reports
  // through its check for an empty table.
  std::ifstream f(std::string(DORV_SOURCE_DIR) + "/README.md");
  Rows rows;
  std::string line;
  bool in = false;
  while (std::getline(f, line)) {
    if (!in) {
      in = Squash(line) == "| setting | meaning |";
      continue;
    }
    // Before the first row such lines are skipped; after it, the first line not starting with '|'
    // ends the table, so later tables are not read.
    if (line.rfind("|", 0) != 0) {
      if (!rows.empty()) break;
      continue;
    }
    if (line.rfind("|---", 0) == 0 || line.rfind("| ---", 0) == 0) continue;
    // | `--name VALUE` | meaning |, a '|' inside a cell written as \|
    line = std::regex_replace(line, std::regex("\\\\\\|"), std::string(1, '\x01'));
    // Escaped pipes are \x01 by now, so these searches meet only cell borders. In "| `--a N` |
    // text |" the first border is at 0 and the second at 10, so the first cell is the 9 characters
    // from 1 on.
    auto second = line.find('|', 1);
    auto last = line.rfind('|');
    if (second == std::string::npos || last <= second) continue;
    auto cell = [](std::string c) {
      // Puts the pipe back only after the split, so the cell compares equal to the plain '|' in
      // the help text.
      std::replace(c.begin(), c.end(), '\x01', '|');
      return Squash(c);
    };
    rows.emplace_back(cell(line.substr(1, second - 1)), cell(line.substr(second + 1, last - second - 1)));
  }
  return rows;
}

// The rows of --help: "  --name VALUE   help", the help possibly wrapped onto indented lines.
Rows HelpRows(const std::string& help) {
  Rows rows;
  std::istringstream in(help);
  std::string line;
  bool options = false;
  while (std::getline(in, line)) {
    if (!options) {
      // Everything up to and including the "Options:" line is passed over, so usage text cannot be
      // taken for a row.
      options = line.rfind("Options:", 0) == 0;
      continue;
    }
    std::smatch m;
    // One space joins a name to its value, two or more start the help: "  --msaa N   text" gives
    // "--msaa N" and "text". A flag has no value part, and a row with its help on the next line
    // starts with empty text.
    if (std::regex_match(line, m, std::regex("\\s+(--\\S+(?: [^ -]\\S*)?)(?:\\s{2,}(.*))?"))) {
      rows.emplace_back(Squash(m[1]), Squash(m[2]));
    } else if (!rows.empty() && !Squash(line).empty()) {
      // A line that is not an option continues the row before it; squashing again removes the
      // indentation, so the wrap width does not affect the comparison.
      std::string& text = rows.back().second;
      text = Squash(text + " " + line);
    }
  }
  return rows;
}

TEST(CommandLine, HelpListsTheSameRowsAsTheReadmeTable) {
  GameRun r = RunGame("--help");
  ASSERT_EQ(r.status, 0) << r.out;
  Rows help = HelpRows(r.out);
  Rows readme = ReadmeRows();
  ASSERT_FALSE(readme.empty()) << "no settings table in the README";
  ASSERT_GT(help.size(), 10u) << r.out;
  // Runs to the longer list, so a row missing at the end of either side shows up as "(nothing)".
  for (size_t i = 0; i < std::max(help.size(), readme.size()); ++i) {
    std::string h = i < help.size() ? help[i].first + " | " + help[i].second : "(nothing)";
    std::string m = i < readme.size() ? readme[i].first + " | " + readme[i].second : "(nothing)";
    EXPECT_EQ(h, m) << "row " << i << ": --help and the README's settings table differ";
  }
  // Equal lists could both lack a setting, so these rows are required by name.
  for (const char* must : {"--msaa N", "--scene NAME", "--help", "--version"}) {
    bool found = false;
    for (auto& row : help) found |= row.first == must;
    EXPECT_TRUE(found) << must;
  }
}

TEST(CommandLine, MistypedSettingsStopWithStatusTwoAndOneLineNamingThem) {
  struct Case {
    const char* args;
    const char* names;
  };
  for (const Case& c : {Case{"--sed 5", "--sed"}, Case{"--seconds abc", "--seconds"},
                        Case{"--seconds", "--seconds"}, Case{"--width 0", "--width"},
                        Case{"--msaa 1.5", "--msaa"}, Case{"--headless --profile ../x", "--profile"},
                        Case{"stray", "stray"}}) {
    // The message must be exactly one line ending in a newline; a usage text or log line beside it
    // would fail the count.
    GameRun r = RunGame(std::string("--data-dir /nonexistent/never-made ") + c.args);
    EXPECT_EQ(r.status, 2) << c.args << ": " << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << c.args << ": " << r.out;
    EXPECT_NE(r.out.find(c.names), std::string::npos) << c.args << ": " << r.out;
  }
}

TEST(CommandLine, VersionPrintsTheVersion) {
  GameRun r = RunGame("--version");
  EXPECT_EQ(r.status, 0);
  // The match is exact and includes stderr, so any extra output fails it.
  EXPECT_EQ(r.out, std::string("dorv-lane ") + kVersion + "\n");
}

Settings Parse(std::vector<std::string> args) {
  // Stands in for the program name at argv[0]. It goes in before the pointers are taken, because
  // inserting moves the strings they point into.
  args.insert(args.begin(), "x");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  return ParseSettings(int(argv.size()), argv.data());
}

// These declarations affect this test process only; the help test starts the game executable, so
// they do not appear in its rows.
TEST(CommandLine, DeclaredSettingsAreCheckedAndKeptAsText) {
  DeclareSetting({"test-latency", "S", "seconds before a test service answers", SettingSpec::Kind::Float, 0, 10});
  DeclareSetting({"test-offline", "", "a test service never answers", SettingSpec::Kind::Flag});
  DeclareSetting({"test-count", "N", "how many", SettingSpec::Kind::Int, 1, 3});
  Settings ok = Parse({"--test-latency", "2.5", "--test-offline", "--test-count", "3"});
  EXPECT_TRUE(ok.errors.empty());
  EXPECT_EQ(ok.extra["test-latency"], "2.5");
  EXPECT_EQ(ok.extra["test-offline"], "1");
  EXPECT_EQ(ok.extra["test-count"], "3");
  // In order: above the maximum of 10, not a number, below the minimum of 1, and a fraction form
  // given to an Int.
  for (auto bad : std::vector<std::vector<std::string>>{
           {"--test-latency", "11"}, {"--test-latency", "x"}, {"--test-count", "0"}, {"--test-count", "2.0"}}) {
    Settings s = Parse(bad);
    ASSERT_EQ(s.errors.size(), 1u) << bad[0] << " " << bad[1];
    EXPECT_NE(s.errors[0].find(bad[0]), std::string::npos) << s.errors[0];
    // extra is keyed without the dashes, hence substr(2); a refused value must leave no entry
    // behind.
    EXPECT_EQ(s.extra.count(bad[0].substr(2)), 0u);
  }
  std::string help = SettingsHelp();
  EXPECT_NE(help.find("--test-latency S"), std::string::npos) << help;
  EXPECT_NE(help.find("seconds before a test service answers"), std::string::npos);
}

}  // namespace

namespace {

// Settings of a fixed shape (a word of a set, a date, an address, a path): a malformed value
// stops the game before it plays, with status 2 and one line naming the setting; a good one of
// each shape is taken.
TEST(CommandLine, WordsDatesAddressesAndPathsAreCheckedInTheTable) {
  // The process id keeps test processes running at the same time out of each other's folder.
  const std::string dir = ::testing::TempDir() + "/dorv-shape-" + std::to_string(::getpid());
  std::system(("mkdir -p " + dir).c_str());
  // The temporary stream closes at the end of this statement, so the script is on disk before any
  // run reads it.
  std::ofstream(dir + "/script.txt") << "at 0.1 tap 270 300\n";
  struct Case {
    std::string args;
    const char* name;
  };
  // Some values have the right pattern but are still wrong: 2030-02-30 is no calendar day, and
  // 99999 is above the highest port, 65535. The good run below takes 2028-02-29, since 2028 is a
  // leap year.
  const std::vector<Case> bad = {
      {"--social-login cancle", "--social-login"},
      {"--social-graph nope", "--social-graph"},
      {"--social-share x", "--social-share"},
      {"--camera-shake maybe", "--camera-shake"},
      {"--gl-thread maybe", "--gl-thread"},
      {"--antialias foo", "--antialias"},
      {"--backend-fail Nonsense", "--backend-fail"},
      {"--backend-fail SocialLogin,", "--backend-fail"},
      {"--firebase-status bogus", "--firebase-status"},
      {"--today tomorrow", "--today"},
      {"--today 2030-02-30", "--today"},
      {"--today 2030-13-01", "--today"},
      {"--backend localhost:8080", "--backend"},
      {"--backend http://127.0.0.1:99999", "--backend"},
      {"--backend http://127.0.0.1", "--backend"},
      {"--data-dir ''", "--data-dir"},
      {"--script " + dir, "--script"},
      {"--script " + dir + "/missing.txt", "--script"},
      {"--dump-state " + dir, "--dump-state"},
      {"--dump-state " + dir + "/script.txt/state.json", "--dump-state"},  // a file on its path
      {"--trace " + dir + "/script.txt/trace.jsonl", "--trace"},
  };
  for (const Case& c : bad) {
    // The short --seconds makes a wrongly accepted value end as a normal run with status 0, which
    // fails the check instead of hanging.
    GameRun r = RunGame("--headless --seconds 0.1 --data-dir " + dir + "/data " + c.args);
    EXPECT_EQ(r.status, 2) << c.args << ": " << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << c.args << ": " << r.out;
    EXPECT_NE(r.out.find(c.name), std::string::npos) << c.args << ": " << r.out;
  }
  // Good values of every shape are taken (the run plays and ends normally).
  GameRun ok = RunGame("--headless --seconds 0.1 --data-dir " + dir + "/data --social-login cancel "
                       "--social-graph error --social-share ok --camera-shake off --gl-thread auto --antialias edge "
                       "--backend-fail LoginWithFacebook,SocialGraph --firebase-status UnavailableMissing "
                       "--today 2028-02-29 --script " + dir + "/script.txt --dump-state " + dir + "/state.json "
                       "--trace " + dir + "/trace.jsonl");
  EXPECT_EQ(ok.status, 0) << ok.out;
  // A dump and a trace inside a data folder the run makes itself (the README's first examples).
  GameRun fresh = RunGame("--headless --seconds 0.1 --data-dir " + dir + "/fresh --dump-state " + dir +
                          "/fresh/state.json --trace " + dir + "/fresh/sub/trace.jsonl");
  EXPECT_EQ(fresh.status, 0) << fresh.out;
  EXPECT_TRUE(std::filesystem::exists(dir + "/fresh/state.json")) << fresh.out;
  EXPECT_TRUE(std::filesystem::exists(dir + "/fresh/sub/trace.jsonl")) << fresh.out;
  // The test starts no server, so an address of the right shape must be enough for a normal end.
  GameRun server = RunGame("--headless --seconds 0.1 --data-dir " + dir + "/data --backend http://127.0.0.1:9/ "
                           "--backend-timeout 0.2");
  EXPECT_EQ(server.status, 0) << server.out;
  // The checks above are all EXPECT, which do not leave the test, so this cleanup is reached even
  // after a failed one.
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
