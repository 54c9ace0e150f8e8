// The command line: one table of settings (the engine's own rows, then the rows game modules
// declare) drives parsing with CLI11, the checks of every value and the text of --help. The
// README's settings table lists the same rows in the same order (a test compares them).
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "engine/app/app.h"

namespace eng {

#ifndef DORV_VERSION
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

std::string Nothing() { return {}; }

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
  for (const SettingSpec& s : DeclaredList())
    if (!IsEngineRow(s.name) && !s.name.empty()) out.push_back(s);
  return out;
}

std::string RangeText(const SettingSpec& s) {
  auto num = [&s](double d) {
    if (s.kind == Kind::Int) return std::to_string(static_cast<long long>(d));
    std::string t = std::to_string(d);
    while (!t.empty() && t.back() == '0') t.pop_back();
    if (!t.empty() && t.back() == '.') t.pop_back();
    return t;
  };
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
    if (v.empty() || errno != 0 || !end || *end != '\0' || !std::isfinite(d))
      return flag + ": not a number: '" + v + "'";
    out = d;
  } else {
    return {};
  }
  if (out < s.min || out > s.max) return flag + ": " + v + " is out of range (" + RangeText(s) + ")";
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
    cli.allow_extras(true);
    cli.set_help_flag();
    cli.get_formatter()->column_width(34);
    for (const EngineRow& r : EngineRows()) rows.push_back(r.spec);
    for (const SettingSpec& s : GameRows()) rows.push_back(s);
    values.resize(rows.size());
    flagCounts.resize(rows.size(), 0);
    for (size_t i = 0; i < rows.size(); ++i) {
      const SettingSpec& s = rows[i];
      if (s.kind == Kind::Flag) {
        cli.add_flag("--" + s.name, flagCounts[i], s.help);
      } else {
        cli.add_option("--" + s.name, values[i], s.help)
            ->type_name(s.valueName.empty() ? std::string("VALUE") : s.valueName)
            ->expected(1)
            ->allow_extra_args(false)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
      }
    }
    cli.set_help_flag("--help", "list every setting and exit");
    cli.set_version_flag("--version", std::string("dorv-lane ") + kVersion, "print the version and exit");
  }
};

}  // namespace

void DeclareSetting(SettingSpec spec) {
  for (SettingSpec& s : DeclaredList()) {
    if (s.name == spec.name) {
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
