#pragma once
// The leaderboard page's own files, built into the server (embed.cmake).
#include <string_view>

namespace server::web {

// The page's style sheet, inlined in the page and allowed by its hash.
const char* PageCss();
// The game's typeface (Comfortaa Bold, fonts-comfortaa) as a TrueType file; empty when the
// build machine did not have it (the page then uses the browser's fonts).
std::string_view FontTtf();

}  // namespace server::web
