// The verified games on the web (see verify_page.h).
#include "server/verify_page.h"

#include <cstdio>

#include "server/html.h"

namespace server {

namespace {

std::string Length(double seconds) {
  const long s = long(seconds + 0.5);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  return buf;
}

thread_local std::string pageGames;

}  // namespace

std::string GamesSection(const std::vector<sdk::backend::VerifiedGame>& games) {
  if (games.empty()) return "";
  std::string html = "<section class=\"games\"><h2>Top games to watch</h2><table><tbody>";
  int rank = 0;
  for (const auto& g : games) {
    const std::string id = std::to_string(g.id);
    html += "<tr><td class=\"rank\">" + std::to_string(++rank) + "</td><td class=\"name\">" +
            HtmlEscape(g.name.empty() ? "Player" : g.name) + "</td><td class=\"score\">" + std::to_string(g.value) +
            "</td><td class=\"length\">" + Length(g.gameSeconds) + "</td><td class=\"record\"><a href=\"/v1/game/" + id +
            ".dlr\" download=\"dorv-lane-game-" + id + ".dlr\">record</a></td></tr>";
  }
  html += "</tbody></table><p class=\"hint\">Watch one: <code>build/dorv-lane --replay dorv-lane-game-N.dlr</code></p>"
          "</section>";
  return html;
}

nlohmann::json GamesJson(const std::vector<sdk::backend::VerifiedGame>& games) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& g : games) {
    list.push_back({{"PostId", g.id},
                    {"Value", g.value},
                    {"DisplayName", g.name},
                    {"Frames", g.frames},
                    {"GameSeconds", g.gameSeconds},
                    {"Record", "/v1/game/" + std::to_string(g.id) + ".dlr"}});
  }
  return nlohmann::json{{"Games", list}};
}

std::optional<int64_t> ParseGamePath(const std::string& path) {
  const std::string prefix = "/v1/game/", suffix = ".dlr";
  if (path.size() <= prefix.size() + suffix.size() || path.compare(0, prefix.size(), prefix) != 0 ||
      path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0)
    return std::nullopt;
  const std::string digits = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
  if (digits.empty() || digits.size() > 18) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  return std::stoll(digits);
}

void SetPageGames(std::string html) { pageGames = std::move(html); }
std::string TakePageGames() {
  std::string out = std::move(pageGames);
  pageGames.clear();
  return out;
}

}  // namespace server
