#pragma once
// Watching another player's game inside the app: the record the leaderboard downloaded is played
// back in apps of its own, one per launch the record holds, each in a fresh data folder that is
// removed afterwards, with an overlay ("Watching NAME", a Back button). The watched game runs on
// its recorded inputs only: the player's pointer reaches the Back button and nothing else, and
// nothing of the watched game touches the player's store, game record or services (its services
// are embedded ones in its own folder, whatever the player's run used).
#include <functional>
#include <string>

#include "engine/app/app.h"
#include "social/WatchGame.h"

namespace record {

// Empty when this build can play `bytes` back, otherwise why not, in words for the player (a
// record of another build, one that cannot be read). Installed as the leaderboard's checker.
std::string WatchProblem(const std::string& bytes);

enum class WatchEnd {
  Finished,  // the watched game played to its end
  Back,      // the player went back
  Closed,    // the window was closed (or a quit came from outside): the program ends
  Failed,    // the record could not be played (logged); the player's game goes on
};
const char* WatchEndName(WatchEnd e);

struct WatchHooks {
  // A built app, before its scene loads: opens its window (false: it cannot be shown, the
  // watch fails). Unset: headless.
  std::function<bool(eng::App&)> present;
  // After the scene has loaded (a script's events for this app, say).
  std::function<void(eng::App&)> started;
  // After the app's loop, before it goes away.
  std::function<void(eng::App&)> ended;
};

// Plays `request`'s record: every launch it holds in turn, until the last ends, the player goes
// back or the window is closed. `player` gives how it is shown (headless or in a window); the
// rest of each app's settings are the record's. Returns how it ended.
WatchEnd RunWatch(const watch::Request& request, const eng::Settings& player, const WatchHooks& hooks = {});

// The Back button's object name. It is not a button of the screen layer (the watched game's
// recorded touches must land as they did): a player's press on it goes back, as does Enter.
// For scripts at 540 x 960: `tap 80 792`, or `key enter`.
constexpr const char* kWatchBackName = "btnWatchBack";

}  // namespace record
