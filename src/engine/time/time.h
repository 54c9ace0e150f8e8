#pragma once
// Time: the game clock (scaled time since the app started, standing still at time scale 0),
// unscaled time, frame times; named delayed and repeating calls that belong to a component;
// and routines that wait for seconds of game time, for a condition (checked once per frame)
// or for one frame. Calls and routines are dropped with their component; routines also stop
// when their component's object is deactivated.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace eng {

class Component;

struct Clock {
  float time = 0.0f;              // game time: scaled, not reset by scene loads
  float unscaledTime = 0.0f;
  float deltaTime = 0.0f;         // scaled time of this frame
  float unscaledDeltaTime = 0.0f;
  float timeScale = 1.0f;
  // The app is paused (in the background, or under a full-screen ad, as on a phone): game time
  // stands still whatever the time scale, so every game-time wait, tween and physics step stops
  // with it. Unscaled time runs on (the ad's own views animate in it).
  bool paused = false;
  std::string scaleSetBy;         // who set the time scale last (for the app's stood-still guard)
  float fixedDeltaTime = 0.02f;   // the physics step
  uint64_t frameCount = 0;
  // Advances by one frame of `realSeconds`.
  void Advance(float realSeconds);
};

Clock& GameClock();

namespace time {
inline float Now() { return GameClock().time; }
inline float Unscaled() { return GameClock().unscaledTime; }
inline float Delta() { return GameClock().deltaTime; }
inline float Scale() { return GameClock().timeScale; }
// `by` names who sets it (a popup that stops the game's time), for log lines.
void SetScale(float scale, const char* by = "");
}  // namespace time

// A routine is a list of steps run in order: waits and actions. Build it fluently and start it
// on a component: c->StartRoutine(Routine().WaitSeconds(1).Then([]{...})). Actions before the
// first wait run at once, inside StartRoutine.
class Routine {
 public:
  Routine& WaitSeconds(float seconds);             // game time
  Routine& WaitUntil(std::function<bool()> cond);  // checked once per frame, first in the next pass
  Routine& WaitFrame();
  Routine& Then(std::function<void()> action);

  struct Step {
    enum Kind { Seconds, Until, Frame, Action } kind;
    float seconds = 0.0f;
    std::function<bool()> cond;
    std::function<void()> action;
  };
  std::vector<Step> steps;
};

using RoutineId = uint64_t;

// Owns every pending call and routine. One per app.
class Scheduler {
 public:
  void Invoke(Component* owner, const std::string& name, float delay, float rate,
              std::function<void()> fn);
  // The same, counted in unscaled time: it runs on at time scale 0 and while the app is paused.
  void InvokeUnscaled(Component* owner, const std::string& name, float delay, std::function<void()> fn);
  void Cancel(Component* owner, const std::string& name);
  void CancelAll(Component* owner);
  bool IsPending(const Component* owner, const std::string& name) const;

  RoutineId StartRoutine(Component* owner, Routine routine);
  void StopRoutine(RoutineId id);
  void StopRoutines(Component* owner);
  bool IsRoutineRunning(RoutineId id) const;

  // A call not owned by a component (delayed removal of objects).
  void After(float delay, std::function<void()> fn);

  // Frame step: calls whose time has come (game time), then routines. Calls scheduled during
  // this pass wait for the next pass.
  void Tick();
  void Clear();
  size_t pendingCount() const { return calls_.size() + routines_.size(); }

 private:
  struct Call {
    uint64_t owner;  // component id, 0 for none
    Component* ownerPtr;
    std::string name;
    float due;
    float rate;  // <= 0: once
    bool unscaled = false;  // due is in unscaled time
    std::function<void()> fn;
    uint64_t seq;
    bool cancelled = false;
  };
  struct Running {
    RoutineId id;
    uint64_t owner;
    Routine routine;
    size_t pc = 0;
    float waitUntil = 0.0f;
    uint64_t startFrame = 0;
    bool stopped = false;
  };
  bool Advance(Running& r, bool firstRun);
  std::vector<std::unique_ptr<Call>> calls_;
  std::vector<std::unique_ptr<Running>> routines_;
  uint64_t seq_ = 1;
  RoutineId nextRoutine_ = 1;
};

Scheduler& GameScheduler();

}  // namespace eng
