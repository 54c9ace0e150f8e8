#pragma once
// The authored content of the game: registers the scene "main" (lane, camera, templates, screen
// layout) with the engine's scene registry, and offers what the executable's automation needs
// (benchmark boards, state dumps).
#include <functional>
#include <string>

#include "engine/app/app.h"
#include "engine/store/json.h"

namespace content {

// Registers the scene "main" (and any helper scenes) with eng::Scene::RegisterScene.
void RegisterScenes();
// Declares the look's settings (--camera-shake) for the command line and --help.
void RegisterLookSettings();
// Declares every game module's settings (the renderer's, the look's and each service
// stand-in's), before the command line is read, so that parsing and --help know them. One line
// per module. The game record's settings come on top, from the executable that links it.
void RegisterGameSettings();

// Lays out `count` numbered cubes of mixed values on the board of the running scene "main",
// resting in a heap (for benchmarks: --bench-cubes).
void LayOutBenchCubes(eng::Scene& scene, int count);

// The state dump: one JSON object. Sections are added by the game folders; each gets the
// object to fill (e.g. "cubes", "launcher", "score", "combo", "store", "popups", ...).
using DumpSection = std::function<void(eng::json::Json& out)>;
void AddDumpSection(const std::string& name, DumpSection fill);
eng::json::Json DumpState();
// The dump as text (two-space indent). Stored texts that are not valid UTF-8 are written with
// U+FFFD in place of the bad bytes; writing never fails on them.
std::string DumpStateText();
// Adds the "view" section: what a player sees and hears (cube labels, the combo display,
// floating texts, the open popups' texts, vibration pulses, plays per audio source).
void RegisterPlayerViewDump();
// Writes the dump to `path`; logs and returns false when the file cannot be written.
bool WriteStateDump(const std::string& path);
// Writes the dump to `path` when the run ends: at quit (after the board is saved) and at a
// script's kill (what was in memory then; nothing is saved).
void InstallStateDump(eng::App& app, const std::string& path);

}  // namespace content

namespace content {
// Draws the procedural art and synthesizes the sounds on worker threads while the window
// opens; the returned call waits for them (run it before the scene is built).
std::function<void()> PrewarmAssets();
}  // namespace content
