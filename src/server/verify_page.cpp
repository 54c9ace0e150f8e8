// The verified games on the web (see verify_page.h).
#include "server/verify_page.h"

#include <cstdio>

#include "server/html.h"

namespace server {

namespace {

// Turns verified games and queue counts into HTML, JSON and metrics text, and reads a game's id
// back from its download path. GamesSection and GamesJson write links in the form ParseGamePath
// accepts, so the three must change together. The functions work on the values passed in; the only
// state kept is the per-thread text that SetPageGames leaves for TakePageGames.
std::string Length(double seconds) {
  // Rounds before splitting, so 59.6 s becomes 60 and prints as 1:00, not 0:60. Minutes are not
  // split into hours: 3600 s prints as 60:00.
  const long s = long(seconds + 0.5);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  return buf;
}

std::string Size(int64_t bytes) {
  char buf[32];
  if (bytes < 1024) {
    std::snprintf(buf, sizeof buf, "%lld B", (long long)bytes);
  } else {
    std::snprintf(buf, sizeof buf, "%.1f KB", double(bytes) / 1024.0);
  }
  return buf;
}

std::string Posts(int64_t n) { return std::to_string(n) + (n == 1 ? " score" : " scores"); }

// One text per thread, so pages made at the same time need no lock; setting and taking must happen
// on the same thread.
thread_local std::string pageGames;

}  // namespace

std::string GamesSection(const std::vector<sdk::backend::VerifiedGame>& games,
                         const sdk::backend::VerifyQueueCounts& queue) {
  if (games.empty() && queue.waiting == 0 && queue.replaying == 0) return "";
  std::string html = "<section class=\"games\"><h2>Top games to watch</h2>";
  if (queue.waiting > 0 || queue.replaying > 0) {
    html += "<p class=\"queue\">Being verified: " + Posts(queue.replaying) + " replaying now, " +
            Posts(queue.waiting) + " waiting</p>";
  }
  if (!games.empty()) {
    html += "<table><tbody>";
    int rank = 0;
    for (const auto& g : games) {
      const std::string id = std::to_string(g.id);
      html += "<tr><td class=\"rank\">" + std::to_string(++rank) + "</td><td class=\"name\">" +
              HtmlEscape(!g.socialName.empty() ? g.socialName : !g.name.empty() ? g.name : "Player") +
              "</td><td class=\"score\">" + Thousands(g.value) +
              "</td><td class=\"length\">" + Length(g.gameSeconds) + "</td><td class=\"record\"><a href=\"/v1/game/" +
              id + ".dlr\" download=\"dorv-lane-game-" + id + ".dlr\">record</a> <span class=\"size\">" +
              Size(g.recordBytes) + "</span></td></tr>";
    }
    html += "</tbody></table><p class=\"hint\">Watch one: <code>build/dorv-lane --replay dorv-lane-game-N.dlr</code></p>";
  }
  html += "</section>";
  return html;
}

// The counts come from the shared database, so adding up the figures of several servers would
// count the same posts more than once.
std::string QueueMetricsText(const sdk::backend::VerifyQueueCounts& queue) {
  std::string t;
  t += "# HELP dorv_verify_posts Score posts waiting for their record's verification (every server of the database).\n";
  t += "# TYPE dorv_verify_posts gauge\n";
  t += "dorv_verify_posts{state=\"waiting\"} " + std::to_string(queue.waiting) + "\n";
  t += "dorv_verify_posts{state=\"replaying\"} " + std::to_string(queue.replaying) + "\n";
  return t;
}

nlohmann::json GamesJson(const std::vector<sdk::backend::VerifiedGame>& games) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& g : games) {
    list.push_back({{"PostId", g.id},
                    {"Value", g.value},
                    {"DisplayName", g.name},
                    {"Name", g.socialName},
                    {"PlayFabId", g.player},
                    {"RecordBytes", g.recordBytes},
                    {"Frames", g.frames},
                    {"GameSeconds", g.gameSeconds},
                    {"Record", "/v1/game/" + std::to_string(g.id) + ".dlr"}});
  }
  return nlohmann::json{{"Games", list}};
}

std::optional<int64_t> ParseGamePath(const std::string& path) {
  const std::string prefix = "/v1/game/", suffix = ".dlr";
  // The length test comes first so that prefix and suffix cannot overlap and the subtraction
  // cannot wrap. "/v1/game/.dlr" has 13 characters, 9 + 4, and is turned down for want of an id.
  if (path.size() <= prefix.size() + suffix.size() || path.compare(0, prefix.size(), prefix) != 0 ||
      path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0)
    return std::nullopt;
  const std::string digits = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
  // The largest number of 18 digits is below the int64_t limit of about 9.2e18, so stoll cannot
  // throw out of range. Leading zeros pass: "007" gives 7.
  if (digits.empty() || digits.size() > 18) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  return std::stoll(digits);
}

void SetPageGames(std::string html) { pageGames = std::move(html); }
std::string TakePageGames() {
  std::string out = std::move(pageGames);
  // A moved-from string has an unspecified value; clearing it keeps one page's section out of the
  // next page made on this thread.
  pageGames.clear();
  return out;
}

}  // namespace server
