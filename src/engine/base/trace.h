#pragma once
// The event trace (--trace FILE): one JSON line per game event, with the game time ("t") and
// the unscaled time ("u") at which it happened, so tests and bug reports can read what the game
// did instead of bisecting over runs. Any folder records an event with one line:
//
//   eng::trace::Event("launch", {{"value", 8}, {"x", -0.035}});
//
// writes {"event":"launch","t":1.52,"u":1.52,"value":8,"x":-0.035}. Without a trace file an
// event costs a check of one flag. Lines are flushed as they are written, so a killed process
// leaves a complete trace up to its last event. Safe to call from any thread.
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace eng::trace {

using Fields = nlohmann::ordered_json;

// Starts writing to `path` (truncating it); an empty path stops. `clock` gives the game and
// unscaled times stamped on each line. False, with a log line, when the file cannot be written.
bool Open(const std::string& path, std::function<void(float& game, float& unscaled)> clock);
void Close();
bool Enabled();

// One line: the name, the two times, then the members of `fields` (an object) in order.
void Event(std::string_view name, const Fields& fields = Fields::object());

}  // namespace eng::trace
