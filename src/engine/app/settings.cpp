// The command line: one table of settings (the engine's own rows, then the rows game modules
// declare) drives parsing with CLI11, the checks of every value and the text of --help. The
// README's settings table lists the same rows in the same order (a test compares them).
#include <CLI/CLI.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "engine/app/app.h"

namespace eng {

#ifndef DORV_VERSION
// Turns the command line into a Settings value and produces the help text, both from one list of
// rows. Parser hands the rows to CLI11, which collects the values as text. ParseSettings then runs
// CheckValue on each value and passes good ones to the engine row's apply function, or stores them
// in Settings::extra for a declared row. Game modules must call DeclareSetting before
// ParseSettings or SettingsHelp, because each builds its Parser from the rows known at that
// moment. Problems are gathered in Settings::errors instead of being thrown.
#define DORV_VERSION "0.0.0"
#endif
const char* const kVersion = DORV_VERSION;

namespace {

using Kind = SettingSpec::Kind;
constexpr double kWhole = 99999;  // pixels, frames, cubes

// An engine row: its spec, whether it may be given more than once (each value counts), and what
// a checked value does to the settings. `apply` returns an error text, empty when all is well.
struct EngineRow {
  SettingSpec spec;
  bool repeatable = false;
  std::function<std::string(Settings&, const std::string&, double)> apply;
};

// Spells out the return type: a lambda that also returns an error string needs both returns to be
// std::string, which a plain {} would not give.
std::string Nothing() { return {}; }

// Splits at the first '=', so "a=b=c" gives key "a" and value "b=c". An empty key is an error, an
// empty value is not; key and val stay untouched on failure.
std::string SplitPair(const std::string& flag, const std::string& v, std::string& key, std::string& val) {
  auto eq = v.find('=');
  if (eq == std::string::npos || eq == 0) return flag + ": expected KEY=VALUE, got '" + v + "'";
  key = v.substr(0, eq);
  val = v.substr(eq + 1);
  return {};
}

const std::vector<EngineRow>& EngineRows() {
  static const std::vector<EngineRow> rows = [] {
    std::vector<EngineRow> r;
    auto add = [&r](SettingSpec spec, std::function<std::string(Settings&, const std::string&, double)> apply,
                    bool repeatable = false) {
      r.push_back({std::move(spec), repeatable, std::move(apply)});
    };
    add({"headless", "", "no window, no sound; a fixed frame time of 1/60 s, as fast as the machine allows",
         Kind::Flag},
        [](Settings& s, const std::string&, double) { s.headless = true; return Nothing(); });
    add({"data-dir", "DIR", "where the store and logs live", Kind::Text},
        [](Settings& s, const std::string& v, double) { s.dataDir = v; return Nothing(); });
    add({"print-data-dir", "", "print this player's data folder (with --data-dir, --profile) and exit", Kind::Flag},
        [](Settings& s, const std::string&, double) { s.printDataDir = true; return Nothing(); });
    add({"reset-data", "", "delete this player's data (store, saved board, logs; other profiles stay) and exit", Kind::Flag},
        [](Settings& s, const std::string&, double) { s.resetData = true; return Nothing(); });
    add({"profile", "NAME", "play as another player: a data folder of its own under profiles/NAME",
         Kind::Text},
        [](Settings& s, const std::string& v, double) {
          if (!IsValidProfileName(v)) return "--profile: 1 to 32 letters, digits, '-' or '_', got '" + v + "'";
          s.profile = v;
          return Nothing();
        });
    add({"seed", "N", "the random seed (same seed, same inputs: same game)", Kind::Text},
        [](Settings& s, const std::string& v, double) {
          char* end = nullptr;
          errno = 0;
          long long n = v.empty() ? 0 : std::strtoll(v.c_str(), &end, 10);
          if (v.empty() || errno != 0 || !end || *end != '\0') return "--seed: not a whole number: '" + v + "'";
          s.seed = uint64_t(n);
          s.seedGiven = true;
          return Nothing();
        });
    add({"seconds", "S",
         "stop after S seconds of game time; the run ends as a quit does (the board is saved)", Kind::Float,
         0, 1e9},
        [](Settings& s, const std::string&, double d) { s.seconds = float(d); return Nothing(); });
    add({"script", "FILE", "timed pointer and app events (README, \"Scripts\")", Kind::Text},
        [](Settings& s, const std::string& v, double) { s.script = v; return Nothing(); });
    add({"dump-state", "FILE", "when the run ends (or a script kills it), write the state as JSON (README, \"State dump\")",
         Kind::Text},
        [](Settings& s, const std::string& v, double) { s.dumpState = v; return Nothing(); });
    add({"trace", "FILE", "write one JSON line per game event, with game and unscaled time (README, \"Event trace\")", Kind::Text},
        [](Settings& s, const std::string& v, double) { s.trace = v; return Nothing(); });
    add({"assets", "DIR",
         "read the tuning record (gameplay_config.json) and the ready-made boards (boards.json) from DIR first, "
         "so a tuning change needs no rebuild",
         Kind::Text},
        [](Settings& s, const std::string& v, double) { s.assetsDir = v; return Nothing(); });
    add({"store-int", "KEY=N", "write an integer into the store before the scene loads (repeatable)",
         Kind::Text},
        [](Settings& s, const std::string& v, double) {
          std::string key, val;
          if (std::string e = SplitPair("--store-int", v, key, val); !e.empty()) return e;
          char* end = nullptr;
          errno = 0;
          long long n = val.empty() ? 0 : std::strtoll(val.c_str(), &end, 10);
          if (val.empty() || errno != 0 || !end || *end != '\0' || n < INT32_MIN || n > INT32_MAX)
            return "--store-int: not a 32-bit integer: '" + v + "'";
          s.storeInts.emplace_back(key, int32_t(n));
          return Nothing();
        },
        true);
    add({"store-text", "KEY=TEXT", "write a text into the store before the scene loads (repeatable)",
         Kind::Text},
        [](Settings& s, const std::string& v, double) {
          std::string key, val;
          if (std::string e = SplitPair("--store-text", v, key, val); !e.empty()) return e;
          s.storeTexts.emplace_back(key, val);
          return Nothing();
        },
        true);
    add({"screenshot", "FILE", "write the window to a PNG ...", Kind::Text},
        [](Settings& s, const std::string& v, double) { s.screenshot = v; return Nothing(); });
    add({"screenshot-at", "S", "... when game time reaches S seconds (default 1), then go on", Kind::Float,
         0, 1e9},
        [](Settings& s, const std::string&, double d) { s.screenshotAt = float(d); return Nothing(); });
    add({"show-fps", "", "frame-time overlay", Kind::Flag},
        [](Settings& s, const std::string&, double) { s.showFps = true; return Nothing(); });
    add({"safe-area-top", "N", "simulate a notch of N pixels at the top of the screen", Kind::Int, 0, kWhole},
        [](Settings& s, const std::string&, double d) { s.safeAreaTop = int(d); return Nothing(); });
    add({"width", "W", "window width in pixels (default 540)", Kind::Int, 1, kWhole},
        [](Settings& s, const std::string&, double d) { s.windowWidth = int(d); return Nothing(); });
    add({"height", "H", "window height in pixels (default 960)", Kind::Int, 1, kWhole},
        [](Settings& s, const std::string&, double d) { s.windowHeight = int(d); return Nothing(); });
    add({"scene", "NAME", "start another registered scene than \"main\"", Kind::Text},
        [](Settings& s, const std::string& v, double) { s.scene = v; return Nothing(); });
    add({"bench-frames", "N", "render N frames and print one JSON line of frame figures", Kind::Int, 0, kWhole},
        [](Settings& s, const std::string&, double d) { s.benchFrames = int(d); return Nothing(); });
    add({"bench-cubes", "C",
         "lay out C cubes on the board first (with --headless --seconds S: prints wall time and real-time "
         "factor)",
         Kind::Int, 0, kWhole},
        [](Settings& s, const std::string&, double d) { s.benchCubes = int(d); return Nothing(); });
    return r;
  }();
  return rows;
}

// A local static, so the list exists whenever the first declaration comes, even during static
// initialization.
std::vector<SettingSpec>& DeclaredList() {
  static std::vector<SettingSpec> list;
  return list;
}

bool IsEngineRow(const std::string& name) {
  for (const EngineRow& r : EngineRows())
    if (r.spec.name == name) return true;
  return false;
}

// Declared rows that do not clash with an engine row (the engine's wins).
std::vector<SettingSpec> GameRows() {
  std::vector<SettingSpec> out;
  // Handing CLI11 the same name twice makes it throw, so clashing rows are left out here. They
  // still appear in DeclaredSettings().
  for (const SettingSpec& s : DeclaredList())
    if (!IsEngineRow(s.name) && !s.name.empty()) out.push_back(s);
  return out;
}

std::string RangeText(const SettingSpec& s) {
  auto num = [&s](double d) {
    if (s.kind == Kind::Int) return std::to_string(static_cast<long long>(d));
    std::string t = std::to_string(d);
    while (!t.empty() && t.back() == '0') t.pop_back();
    // The zeros are trimmed up to the point and then the point itself: 0.500000 becomes 0.5, and
    // 10.000000 becomes 10, not 1.
    if (!t.empty() && t.back() == '.') t.pop_back();
    return t;
  };
  // The default limits of plus and minus 1e300 mean no bound, so the text then names just the
  // other limit.
  if (s.max >= 1e299) return "at least " + num(s.min);
  if (s.min <= -1e299) return "at most " + num(s.max);
  return num(s.min) + " to " + num(s.max);
}

// Checks a value against the row's kind and range; returns an error text (empty: fine) and the
// number read, for numeric kinds.
std::string CheckValue(const SettingSpec& s, const std::string& v, double& out) {
  out = 0;
  const std::string flag = "--" + s.name;
  if (s.kind == Kind::Int) {
    char* end = nullptr;
    errno = 0;
    long long n = v.empty() ? 0 : std::strtoll(v.c_str(), &end, 10);
    if (v.empty() || errno != 0 || !end || *end != '\0') return flag + ": not a whole number: '" + v + "'";
    out = double(n);
  } else if (s.kind == Kind::Float) {
    char* end = nullptr;
    errno = 0;
    double d = v.empty() ? 0 : std::strtod(v.c_str(), &end);
    // strtod also accepts "nan" and "inf"; isfinite turns them away, since a NaN would pass both
    // range comparisons below.
    if (v.empty() || errno != 0 || !end || *end != '\0' || !std::isfinite(d))
      return flag + ": not a number: '" + v + "'";
    out = d;
  } else {
    // Text and flags have no range; further checks of a text are left to apply.
    return {};
  }
  if (out < s.min || out > s.max) return flag + ": " + v + " is out of range (" + RangeText(s) + ")";
  return {};
}

// ---- values of a fixed shape: a word of a set, a date, an address, a path ----

std::string Lower(std::string v) {
  for (char& c : v) c = char(std::tolower(static_cast<unsigned char>(c)));
  return v;
}

std::string CheckWord(const std::string& flag, const std::string& v, std::vector<std::string> words,
                      bool anyCase = false) {
  const std::string given = anyCase ? Lower(v) : v;
  if (std::find(words.begin(), words.end(), given) != words.end()) return {};
  std::string list;
  for (size_t i = 0; i < words.size(); ++i) list += (i ? ", " : "") + words[i];
  return flag + ": '" + v + "' is not one of " + list;
}

// YYYY-MM-DD, a day that exists in the calendar.
std::string CheckDate(const std::string& flag, const std::string& v) {
  const std::string bad = flag + ": '" + v + "' is not a date like 2024-05-01";
  if (v.size() != 10 || v[4] != '-' || v[7] != '-') return bad;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!std::isdigit(static_cast<unsigned char>(v[i]))) return bad;
  const int y = std::atoi(v.substr(0, 4).c_str()), m = std::atoi(v.substr(5, 2).c_str()),
            d = std::atoi(v.substr(8, 2).c_str());
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1970 || m < 1 || m > 12) return bad;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  const int days = kDays[m - 1] + (m == 2 && leap ? 1 : 0);
  if (d < 1 || d > days) return flag + ": " + v + " is not a day of the calendar";
  return {};
}

// http://HOST:PORT (a trailing slash allowed), HOST of letters, digits, dots and dashes.
std::string CheckAddress(const std::string& flag, const std::string& v) {
  const std::string bad = flag + ": '" + v + "' is not an address like http://127.0.0.1:8080";
  const std::string scheme = "http://";
  if (v.rfind(scheme, 0) != 0) return bad;
  std::string rest = v.substr(scheme.size());
  while (!rest.empty() && rest.back() == '/') rest.pop_back();
  const size_t colon = rest.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 >= rest.size()) return bad;
  for (size_t i = 0; i < colon; ++i) {
    const char c = rest[i];
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-')) return bad;
  }
  const std::string port = rest.substr(colon + 1);
  if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return bad;
  const long p = std::atol(port.c_str());
  if (p < 1 || p > 65535) return flag + ": port " + port + " is out of range (1 to 65535)";
  return {};
}

// A file the run reads: it must exist and be a readable regular file.
std::string CheckReadableFile(const std::string& flag, const std::string& v) {
  struct stat st {};
  if (v.empty()) return flag + ": needs a file name";
  if (::stat(v.c_str(), &st) != 0) return flag + ": " + v + " does not exist";
  if (!S_ISREG(st.st_mode)) return flag + ": " + v + " is not a file";
  if (::access(v.c_str(), R_OK) != 0) return flag + ": " + v + " cannot be read";
  return {};
}

// A file the run writes: not a folder, and either writable or to be made in a folder that can
// be written. Folders on its path that do not exist yet are made when it is written (a dump
// inside the run's own --data-dir, which the game makes at start, is the usual case), so the
// nearest folder that exists must be one the game can write in.
std::string CheckWritableFile(const std::string& flag, const std::string& v) {
  struct stat st {};
  if (v.empty()) return flag + ": needs a file name";
  if (v.back() == '/') return flag + ": " + v + " is a folder";
  if (::stat(v.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return flag + ": " + v + " is a folder";
    if (::access(v.c_str(), W_OK) != 0) return flag + ": " + v + " cannot be written";
    return {};
  }
  std::string dir = v;
  for (;;) {
    const size_t slash = dir.find_last_of('/');
    dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
    if (::stat(dir.c_str(), &st) == 0) break;
    if (dir == "." || dir == "/") return flag + ": no folder of " + v + " exists";
  }
  if (!S_ISDIR(st.st_mode)) return flag + ": " + dir + " is not a folder";
  if (::access(dir.c_str(), W_OK) != 0) return flag + ": " + v + " cannot be written in " + dir;
  return {};
}

// The settings whose value has a fixed shape, by name: checked with the row's kind, so a
// malformed one stops the game with one line (exit status 2) instead of being read as some
// default. A setting not named here is only checked against its kind and range.
std::string CheckShape(const std::string& name, const std::string& v) {
  const std::string flag = "--" + name;
  if (name == "social-login" || name == "social-share") return CheckWord(flag, v, {"ok", "cancel", "error"});
  if (name == "social-graph") return CheckWord(flag, v, {"ok", "error"});
  if (name == "camera-shake") return CheckWord(flag, v, {"on", "off", "1", "0", "true", "false", "yes", "no"});
  if (name == "gl-thread") return CheckWord(flag, v, {"auto", "on", "off"});
  if (name == "antialias") return CheckWord(flag, v, {"auto", "msaa", "edge", "fxaa", "silhouette", "off"});
  if (name == "firebase-status") {
    std::string n = Lower(v);
    if (n.rfind("unavailable", 0) == 0 && n.size() > 11) n = n.substr(11);
    return CheckWord(flag, n, {"available", "missing", "disabled", "invalid", "permission", "updaterequired",
                               "updating", "other"})
                   .empty()
               ? std::string()
               : flag + ": '" + v + "' is not a status (available, missing, disabled, invalid, permission, " +
                     "updaterequired, updating or other)";
  }
  if (name == "backend-fail") {
    static const std::vector<std::string> kCalls = {
        "LoginWithFacebook", "UpdateUserTitleDisplayName", "UpdatePlayerStatistics", "GetLeaderboard",
        "GetFriendLeaderboard", "GetLeaderboardAroundPlayer", "SocialCreateAccount", "SocialLogin",
        "SocialCheckToken", "SocialRefreshToken", "SocialGraph", "SocialLogAppEvent", "GetRemoteConfig"};
    size_t pos = 0;
    do {
      const size_t comma = v.find(',', pos);
      const std::string call = v.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
      if (std::find(kCalls.begin(), kCalls.end(), call) == kCalls.end())
        return flag + ": '" + call + "' is not a call of the services (e.g. LoginWithFacebook,SocialGraph)";
      pos = comma == std::string::npos ? std::string::npos : comma + 1;
    } while (pos != std::string::npos);
    return {};
  }
  if (name == "today") return CheckDate(flag, v);
  if (name == "backend") return CheckAddress(flag, v);
  if (name == "data-dir") return v.empty() ? flag + ": needs a folder name" : std::string();
  if (name == "script") return CheckReadableFile(flag, v);
  if (name == "dump-state" || name == "trace") return CheckWritableFile(flag, v);
  return {};
}

// Builds the parser from the table. Values are taken as text and checked afterwards, so that
// every bad value is reported, not only the first.
struct Parser {
  CLI::App cli{"Dorv Lane, a 3D merge puzzle", "dorv-lane"};
  std::vector<SettingSpec> rows;                 // engine rows, then the game's
  std::vector<std::vector<std::string>> values;  // given values per row (flags: "1" per use)
  std::vector<int64_t> flagCounts;

  Parser() {
    // Unknown arguments are collected for remaining() instead of ending the parse, so
    // ParseSettings can name them.
    cli.allow_extras(true);
    cli.set_help_flag();
    cli.get_formatter()->column_width(34);
    for (const EngineRow& r : EngineRows()) rows.push_back(r.spec);
    for (const SettingSpec& s : GameRows()) rows.push_back(s);
    // Sized in full before the loop: CLI11 keeps references to the elements, and growing the
    // vectors later would leave those dangling.
    values.resize(rows.size());
    flagCounts.resize(rows.size(), 0);
    for (size_t i = 0; i < rows.size(); ++i) {
      const SettingSpec& s = rows[i];
      if (s.kind == Kind::Flag) {
        cli.add_flag("--" + s.name, flagCounts[i], s.help);
      } else {
        // expected(1) with allow_extra_args(false) ties one value to each use, so "--scene main x"
        // leaves x over. TakeAll keeps the values of repeated uses.
        cli.add_option("--" + s.name, values[i], s.help)
            ->type_name(s.valueName.empty() ? std::string("VALUE") : s.valueName)
            ->expected(1)
            ->allow_extra_args(false)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
      }
    }
    // Added after the rows so that --help and --version follow them in the help text.
    cli.set_help_flag("--help", "list every setting and exit");
    cli.set_version_flag("--version", std::string("dorv-lane ") + kVersion, "print the version and exit");
  }
};

}  // namespace

void DeclareSetting(SettingSpec spec) {
  for (SettingSpec& s : DeclaredList()) {
    if (s.name == spec.name) {
      // A replaced row keeps its place, so the order in --help does not change.
      s = std::move(spec);
      return;
    }
  }
  DeclaredList().push_back(std::move(spec));
}

const std::vector<SettingSpec>& DeclaredSettings() { return DeclaredList(); }

std::vector<SettingSpec> AllSettings() {
  std::vector<SettingSpec> out;
  for (const EngineRow& r : EngineRows()) out.push_back(r.spec);
  for (const SettingSpec& s : GameRows()) out.push_back(s);
  return out;
}

std::string SettingsHelp() {
  Parser p;
  return p.cli.help();
}

Settings ParseSettings(int argc, char** argv) {
  Settings s;
  Parser p;
  try {
    // "-h" is the old short form of --help; CLI11 would take it for an unknown short flag.
    for (int i = 1; i < argc; ++i)
      if (std::string(argv[i]) == "-h") throw CLI::CallForHelp();
    p.cli.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    s.showHelp = true;
    return s;
  } catch (const CLI::CallForVersion&) {
    s.showVersion = true;
    return s;
  } catch (const CLI::ParseError& e) {
    // A setting at the end without its value: "--seed: 1 required N missing".
    std::string what = e.what();
    if (what.find("required") != std::string::npos && what.find("missing") != std::string::npos) {
      auto colon = what.find(':');
      s.errors.push_back((colon == std::string::npos ? what : what.substr(0, colon)) + " needs a value");
    } else {
      s.errors.push_back(what);
    }
  }
  const std::vector<EngineRow>& engine = EngineRows();
  for (size_t i = 0; i < p.rows.size(); ++i) {
    const SettingSpec& spec = p.rows[i];
    std::vector<std::string> given = p.values[i];
    if (spec.kind == Kind::Flag && p.flagCounts[i] > 0) given.assign(1, "1");
    for (const std::string& v : given) {
      double number = 0;
      std::string error = CheckValue(spec, v, number);
      if (error.empty()) error = CheckShape(spec.name, v);
      if (error.empty() && i < engine.size()) error = engine[i].apply(s, v, number);
      else if (error.empty()) s.extra[spec.name] = v;
      if (!error.empty()) s.errors.push_back(error);
    }
  }
  // What CLI11 left over: unknown settings (with the value that followed them) and stray words.
  std::vector<std::string> rest = p.cli.remaining();
  for (size_t i = 0; i < rest.size(); ++i) {
    const std::string& a = rest[i];
    if (a.rfind("-", 0) == 0 && a.size() > 1) {
      std::string name = a.substr(0, a.find('='));
      s.errors.push_back("unknown setting " + name + " (dorv-lane --help lists them)");
      if (a.find('=') == std::string::npos && i + 1 < rest.size() && rest[i + 1].rfind("-", 0) != 0) ++i;
    } else {
      s.errors.push_back("unexpected argument '" + a + "'");
    }
  }
  return s;
}

}  // namespace eng
