// The game executable (a placeholder until the game's own start-up lands).
#include "engine/app/app.h"
int main(int argc, char** argv) {
  eng::App app(eng::ParseSettings(argc, argv));
  return 0;
}
