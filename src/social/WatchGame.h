#pragma once
// Watching a verified game from the leaderboard: the seam between the leaderboard screen and
// the executable that plays the game back. The screen downloads a record, asks Check whether
// this build can play it, and hands it over with Request: the player's run then ends as a quit
// ends it (the board saved, the game record's session closed), the executable plays the record
// in apps of its own (a fresh data folder, no service of the player's) and starts the player's
// game again afterwards. Main thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace watch {

struct Request {
  std::string record;  // the record's bytes
  std::string name;    // whose game it is, for the "Watching NAME" overlay
  int64_t postId = 0;
};

// What this build can say about a record before it is played: an empty text when it can be
// replayed here, otherwise the reason in plain words for the player. The executable installs
// the game record's checker; without one every record is refused ("not available").
using Checker = std::function<std::string(const std::string& record)>;
void SetChecker(Checker checker);
std::string Check(const std::string& record);
// True when a checker is installed (watching is possible in this program).
bool Available();

// Asks the running app to end the player's run and watch `request`. False, with nothing
// changed, when no app runs or a request is already waiting.
bool RequestWatch(Request request);
// The waiting request, taken once (the executable, after the player's run has ended).
std::optional<Request> TakeRequest();
bool Pending();

}  // namespace watch
