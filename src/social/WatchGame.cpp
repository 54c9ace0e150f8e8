// The hand-over of a game to watch, from the leaderboard screen to the executable.
#include "social/WatchGame.h"

#include "engine/app/app.h"
#include "engine/base/log.h"

namespace watch {
namespace {
Checker g_checker;
std::optional<Request> g_request;
}  // namespace

void SetChecker(Checker checker) { g_checker = std::move(checker); }

bool Available() { return bool(g_checker); }

std::string Check(const std::string& record) {
  if (!g_checker) return "Watching games is not available here.";
  return g_checker(record);
}

bool RequestWatch(Request request) {
  eng::App* app = eng::App::Current();
  if (!app || g_request || app->quitting()) {
    eng::log::Warn("watch: the request to watch ", request.name, "'s game is dropped (",
                   !app ? "no app runs" : g_request ? "another one waits" : "the app is closing", ")");
    return false;
  }
  eng::log::Info("watch: leaving the player's game to watch ", request.name, "'s game (post ", request.postId, ", ",
                 request.record.size(), " bytes)");
  g_request = std::move(request);
  app->Quit();  // the board is saved and the game record's session ends, as at any quit
  return true;
}

std::optional<Request> TakeRequest() {
  std::optional<Request> r = std::move(g_request);
  g_request.reset();
  return r;
}

bool Pending() { return g_request.has_value(); }

}  // namespace watch
