// Registers the game's scenes (filled in as the game's content lands).
#include "content/content.h"

namespace content {
void RegisterScenes() {}
}  // namespace content
