#pragma once
// The ready-made boards a new game starts from: each entry is a board in the stored form of
// the saved board, with at least one cube. Read from assets/boards.json.
#include <optional>
#include <string>
#include <vector>

struct MapDefault {
  std::vector<std::string> listMapDefault;

  // Reads {"listMapDefault":[ <board record or its text>, ... ]}; each entry may be given as a
  // record or as the stored text. nullopt (with a log line) on anything else.
  static std::optional<MapDefault> FromJson(const std::string& text);
};
