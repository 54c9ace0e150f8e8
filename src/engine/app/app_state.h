#pragma once
// Everything one app owns that the game reaches through the Game...() accessors: the clock, the
// scheduler of delayed calls and routines, the tweens, the pointer, the event system, the random
// stream, the screen, the physics world and the scene. A new App builds a new AppState, so every
// app (and every test's harness app) starts fresh by construction and shares nothing with the
// one before. The main-thread queue is not in here: other threads post to it, so it stays
// process-wide (engine/base/main_queue.h).
//
// Code that runs without an app (tools, benchmarks, a module's tests on a bare Scene) gets a
// standalone state of the process instead; such code sets its own scene and physics world with
// SetCurrentScene / SetGamePhysics.
#include <memory>

#include "engine/base/random.h"
#include "engine/base/screen.h"
#include "engine/gui/gui.h"
#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "engine/scene/scene.h"
#include "engine/time/time.h"
#include "engine/tween/tween.h"

namespace eng {

struct AppState {
  AppState();
  ~AppState();
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  Clock clock;
  Random random;
  Screen screen;
  Input input;
  EventSystem events;
  Scheduler scheduler;
  TweenManager tweens;
  std::unique_ptr<PhysicsWorld> physics;
  // Last, so it goes first: its objects' removal still reaches the calls, tweens and bodies.
  Scene scene;
};

// The running app's state, or the process's standalone one when no app runs.
AppState& CurrentAppState();
// Makes `state` the current one (nullptr: the standalone state). The App calls it.
void SetCurrentAppState(AppState* state);

}  // namespace eng
