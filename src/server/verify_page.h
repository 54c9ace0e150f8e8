#pragma once
// The verified games on the web: the leaderboard page's section of the top games (each with its
// length and a link that downloads its record), GET /v1/games (the same as JSON) and
// GET /v1/game/<id>.dlr (an accepted game's record; `dorv-lane --replay FILE` plays it).
#include <optional>
#include <string>
#include <vector>

#include "backend/verify_queue.h"

namespace server {

// The page's section: <section class="games"> (each game's player, score, length, record size
// and a link to its record; and how many posts wait for their verification), or an empty text
// when no game is verified yet and none waits.
std::string GamesSection(const std::vector<sdk::backend::VerifiedGame>& games,
                         const sdk::backend::VerifyQueueCounts& queue = {});
// The queue's counts in the Prometheus text format.
std::string QueueMetricsText(const sdk::backend::VerifyQueueCounts& queue);
nlohmann::json GamesJson(const std::vector<sdk::backend::VerifiedGame>& games);
// "/v1/game/<id>.dlr" -> id; nullopt for any other path.
std::optional<int64_t> ParseGamePath(const std::string& path);

// The section the page being made on this thread shows (set by the page's handler, taken once by
// the page's text).
void SetPageGames(std::string html);
std::string TakePageGames();

}  // namespace server
