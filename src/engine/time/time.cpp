// Game clock, named delayed calls and routines.
#include "engine/time/time.h"

#include <algorithm>

#include "engine/scene/scene.h"

namespace eng {

namespace {
// Float game time drifts by a few ulps over many frames; a call due at 1.0 s must not slip a
// frame because 60 frames of 1/60 s add up to 0.9999999.
constexpr float kEpsilon = 1e-5f;
}  // namespace

void Clock::Advance(float realSeconds) {
  if (realSeconds < 0) realSeconds = 0;
  unscaledDeltaTime = realSeconds;
  unscaledTime += realSeconds;
  deltaTime = paused ? 0.0f : realSeconds * timeScale;
  time += deltaTime;
  ++frameCount;
}

// GameClock() and GameScheduler() hand out the running app's (engine/app/app_state.cpp).

void time::SetScale(float scale, const char* by) {
  GameClock().timeScale = scale < 0 ? 0 : scale;
  GameClock().scaleSetBy = by ? by : "";
}

Routine& Routine::WaitSeconds(float s) {
  steps.push_back({Step::Seconds, s, nullptr, nullptr});
  return *this;
}
Routine& Routine::WaitUntil(std::function<bool()> cond) {
  steps.push_back({Step::Until, 0, std::move(cond), nullptr});
  return *this;
}
Routine& Routine::WaitFrame() {
  steps.push_back({Step::Frame, 0, nullptr, nullptr});
  return *this;
}
Routine& Routine::Then(std::function<void()> action) {
  steps.push_back({Step::Action, 0, nullptr, std::move(action)});
  return *this;
}

void Scheduler::Invoke(Component* owner, const std::string& name, float delay, float rate,
                       std::function<void()> fn) {
  auto c = std::make_unique<Call>();
  c->owner = owner ? owner->id() : 0;
  c->ownerPtr = owner;
  c->name = name;
  c->due = GameClock().time + std::max(0.0f, delay);
  c->rate = rate;
  c->fn = std::move(fn);
  c->seq = seq_++;
  calls_.push_back(std::move(c));
}

void Scheduler::InvokeUnscaled(Component* owner, const std::string& name, float delay, std::function<void()> fn) {
  Invoke(owner, name, 0.0f, 0.0f, std::move(fn));
  Call& c = *calls_.back();
  c.unscaled = true;
  c.due = GameClock().unscaledTime + std::max(0.0f, delay);
}

void Scheduler::After(float delay, std::function<void()> fn) {
  Invoke(nullptr, std::string(), delay, 0.0f, std::move(fn));
}

void Scheduler::Cancel(Component* owner, const std::string& name) {
  uint64_t id = owner ? owner->id() : 0;
  for (auto& c : calls_)
    if (c->owner == id && c->name == name) c->cancelled = true;
}

void Scheduler::CancelAll(Component* owner) {
  uint64_t id = owner ? owner->id() : 0;
  if (id == 0) return;
  for (auto& c : calls_)
    if (c->owner == id) c->cancelled = true;
}

bool Scheduler::IsPending(const Component* owner, const std::string& name) const {
  uint64_t id = owner ? owner->id() : 0;
  for (auto& c : calls_)
    if (!c->cancelled && c->owner == id && c->name == name) return true;
  return false;
}

RoutineId Scheduler::StartRoutine(Component* owner, Routine routine) {
  auto r = std::make_unique<Running>();
  r->id = nextRoutine_++;
  r->owner = owner ? owner->id() : 0;
  r->routine = std::move(routine);
  RoutineId id = r->id;
  Running* raw = r.get();
  routines_.push_back(std::move(r));
  if (Advance(*raw, true)) raw->stopped = true;
  return id;
}

void Scheduler::StopRoutine(RoutineId id) {
  for (auto& r : routines_)
    if (r->id == id) r->stopped = true;
}

void Scheduler::StopRoutines(Component* owner) {
  uint64_t id = owner ? owner->id() : 0;
  if (id == 0) return;
  for (auto& r : routines_)
    if (r->owner == id) r->stopped = true;
}

bool Scheduler::IsRoutineRunning(RoutineId id) const {
  for (auto& r : routines_)
    if (r->id == id && !r->stopped) return true;
  return false;
}

// Runs the routine until it waits; true when it has finished.
bool Scheduler::Advance(Running& r, bool firstRun) {
  const Clock& clock = GameClock();
  auto& steps = r.routine.steps;
  while (r.pc < steps.size()) {
    if (r.stopped) return true;
    Routine::Step& s = steps[r.pc];
    switch (s.kind) {
      case Routine::Step::Action:
        ++r.pc;
        if (s.action) s.action();
        break;
      case Routine::Step::Seconds:
        if (r.startFrame == 0) {  // entering the wait
          r.waitUntil = clock.time + s.seconds;
          r.startFrame = clock.frameCount + 1;
          return false;
        }
        if (clock.time + kEpsilon < r.waitUntil) return false;
        r.startFrame = 0;
        ++r.pc;
        break;
      case Routine::Step::Until:
        if (firstRun && r.startFrame == 0) {  // first check in the next pass
          r.startFrame = clock.frameCount + 1;
          return false;
        }
        if (!s.cond || !s.cond()) return false;
        r.startFrame = 0;
        ++r.pc;
        break;
      case Routine::Step::Frame:
        if (r.startFrame == 0) {
          r.startFrame = clock.frameCount + 1;
          return false;
        }
        if (clock.frameCount < r.startFrame) return false;
        r.startFrame = 0;
        ++r.pc;
        break;
    }
    // Leading actions run at once but do not count as a pass: a WaitUntil after them is still
    // first checked in the next pass, never inside StartRoutine.
    if (s.kind != Routine::Step::Action) firstRun = false;
  }
  return true;
}

void Scheduler::Tick() {
  const float now = GameClock().time;
  const float unscaledNow = GameClock().unscaledTime;
  // Calls and routines: only those that existed when the pass began (a routine started by one
  // of these calls waits for the next pass, as a call scheduled by one does).
  size_t n = calls_.size();
  size_t m = routines_.size();
  std::vector<Call*> due;
  for (size_t i = 0; i < n; ++i) {
    Call* c = calls_[i].get();
    if (!c->cancelled && c->due <= (c->unscaled ? unscaledNow : now) + kEpsilon) due.push_back(c);
  }
  // Game-time calls first, then unscaled ones; each in due order, then in scheduling order.
  std::stable_sort(due.begin(), due.end(), [](const Call* a, const Call* b) {
    if (a->unscaled != b->unscaled) return !a->unscaled;
    return a->due != b->due ? a->due < b->due : a->seq < b->seq;
  });
  for (Call* c : due) {
    if (c->cancelled) continue;
    if (c->rate > 0.0f) {
      c->due += c->rate;
      if (c->due <= now) c->due = now + c->rate;  // never fire twice in one pass
    } else {
      c->cancelled = true;
    }
    auto fn = c->fn;  // the call may cancel itself while running
    if (fn) fn();
  }
  calls_.erase(std::remove_if(calls_.begin(), calls_.end(),
                              [](const std::unique_ptr<Call>& c) { return c->cancelled; }),
               calls_.end());

  for (size_t i = 0; i < m; ++i) {
    Running* r = routines_[i].get();
    if (r->stopped) continue;
    if (Advance(*r, false)) r->stopped = true;
  }
  routines_.erase(std::remove_if(routines_.begin(), routines_.end(),
                                 [](const std::unique_ptr<Running>& r) { return r->stopped; }),
                  routines_.end());
}

void Scheduler::Clear() {
  calls_.clear();
  routines_.clear();
}


}  // namespace eng
