#pragma once
// The items a player can own and win: bombs and hearts.
#include <cstdint>

enum class PopupItemType : int32_t { bomb = 0, heart = 1 };
