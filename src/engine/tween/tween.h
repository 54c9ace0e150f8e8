#pragma once
// Tweens: animate a value from a start to an end over a duration with an easing curve, in game
// time (stands still at time scale 0) or unscaled time, with a completion step for chaining.
// Every tween has a target key (the transform, image, ... it animates) and an owner object; a
// tween whose owner is gone is dropped silently. Kill(key) stops all tweens of a target, with
// or without completing them.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "engine/scene/scene.h"

namespace eng {

enum class Ease { Linear, InBack, OutBack, InQuad, OutQuad, InOutQuad, Default = OutQuad };
float Evaluate(Ease ease, float t);  // t in [0,1]

class Tween {
 public:
  Tween& SetEase(Ease e) { ease = e; return *this; }
  Tween& SetUnscaled(bool on = true) { unscaled = on; return *this; }
  Tween& OnComplete(std::function<void()> fn) { onComplete = std::move(fn); return *this; }

  // --- internals (read by the manager) ---
  const void* key = nullptr;
  ObjRef owner;
  float duration = 0.0f;
  float elapsed = 0.0f;
  Ease ease = Ease::Default;
  bool unscaled = false;
  bool killed = false;
  bool started = false;
  std::function<void()> onStart;          // captures the start value at the first update
  std::function<void(float)> apply;       // eased progress in [0,1] (may overshoot for back easing)
  std::function<void()> onComplete;
};

class TweenManager {
 public:
  // A generic tween: `apply(e)` gets the eased progress. `onStart` runs at the first update
  // (or at once for duration 0).
  Tween& Add(const void* key, ObjRef owner, float duration, std::function<void(float)> apply,
             std::function<void()> onStart = nullptr);
  // Stops every tween of `key`; with complete, each jumps to its end and runs its completion.
  void Kill(const void* key, bool complete = false);
  bool IsTweening(const void* key) const;
  void Tick(float scaledDelta, float unscaledDelta);  // frame step
  void Clear();
  size_t activeCount() const;

 private:
  std::vector<std::unique_ptr<Tween>> tweens_;
  std::vector<std::unique_ptr<Tween>> added_;  // added during Tick: start next pass
  bool ticking_ = false;
};

TweenManager& GameTweens();

// Transform tweens. The key is &transform. Start values are read at the first update.
namespace tween {
Tween& Scale(Transform& t, const glm::vec3& to, float duration);
Tween& LocalMove(Transform& t, const glm::vec3& to, float duration);
Tween& Move(Transform& t, const glm::vec3& toWorld, float duration);  // straight, world space
// Hops towards a world end point: x and z (and the base height) move linearly; `numJumps` hops
// each rising `jumpPower` above the straight line at their middle and falling back to it.
Tween& Jump(Transform& t, const glm::vec3& endWorld, float jumpPower, int numJumps, float duration);
// A float from `from` to `to`; `key` and `owner` as for Add.
Tween& Float(const void* key, ObjRef owner, float from, float to, float duration,
             std::function<void(float)> set);
inline void Kill(const void* key, bool complete = false) { GameTweens().Kill(key, complete); }
}  // namespace tween

}  // namespace eng
