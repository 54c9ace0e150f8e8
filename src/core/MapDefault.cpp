// Ready-made boards asset.
#include "core/MapDefault.h"

#include "engine/base/log.h"
#include "engine/store/json.h"

// Reads the list of ready-made boards and brings both accepted entry forms to JSON text, so an
// entry can later be parsed like a saved board.
std::optional<MapDefault> MapDefault::FromJson(const std::string& text) {
  auto parsed = eng::json::Parse(text);
  if (!parsed || !parsed->is_object() || !parsed->contains("listMapDefault") ||
      !(*parsed)["listMapDefault"].is_array()) {
    eng::log::Warn("MapDefault: not a list of ready-made boards");
    return std::nullopt;
  }
  MapDefault m;
  for (const auto& e : (*parsed)["listMapDefault"]) {
    // A string is taken without being parsed, so a bad board inside it is found only when that
    // entry is used.
    if (e.is_string()) m.listMapDefault.push_back(e.get<std::string>());
    else if (e.is_object()) m.listMapDefault.push_back(eng::json::Dump(e));
    else eng::log::Warn("MapDefault: skipped an entry that is not a board");
  }
  // This also covers a list whose entries were all skipped.
  if (m.listMapDefault.empty()) {
    eng::log::Warn("MapDefault: the list of ready-made boards is empty");
    return std::nullopt;
  }
  return m;
}
