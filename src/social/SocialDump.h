#pragma once
// The state dump's "social" section: the login flags, ids, name, whether a picture is held,
// the requests in flight, the social dialogs, and the leaderboard rows on screen.
#include "engine/store/json.h"

namespace social {
void FillSocialDump(eng::json::Json& out);
}
