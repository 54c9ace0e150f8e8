#pragma once
// The layouts of the social popups: the local rank popup (top three, your score, Connect,
// Replay) and the online leaderboard (podium, rows, your rank, Replay, Share).
#include "engine/scene/scene.h"

namespace content {
eng::GameObject* BuildLocalRankPopup(eng::Scene& s);
eng::GameObject* BuildLeaderboardPopup(eng::Scene& s);
}  // namespace content
