// Tween manager and the transform tweens.
#include "engine/tween/tween.h"

#include <algorithm>
#include <cmath>

namespace eng {

// Turns elapsed frame time into eased progress and passes it to closures that write the animated
// value. The transform helpers at the end build those closures around a shared start value, which
// is read when the tween first updates rather than when it is created. Tick drives the tweens, and
// Kill and IsTweening find them by key. Finishing or killing a tween sets its killed flag, and
// Tick erases it after its loop, so the list does not shrink under the loop. Tweens added from a
// callback wait in a second list until the pass ends.
float Evaluate(Ease ease, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  constexpr float c1 = 1.70158f;
  constexpr float c3 = c1 + 1.0f;
  switch (ease) {
    case Ease::Linear: return t;
    // Dips below 0 before rising: at t = 0.5 it gives 0.338 - 0.425 = -0.088. OutBack mirrors this
    // and passes 1, giving 1.088 at 0.5.
    case Ease::InBack: return c3 * t * t * t - c1 * t * t;
    case Ease::OutBack: {
      float u = t - 1.0f;
      return 1.0f + c3 * u * u * u + c1 * u * u;
    }
    case Ease::InQuad: return t * t;
    case Ease::OutQuad: return 1.0f - (1.0f - t) * (1.0f - t);
    // Both halves meet at 0.5 for t = 0.5; at t = 0.75 the second gives 1 - 0.25 / 2 = 0.875.
    case Ease::InOutQuad: return t < 0.5f ? 2 * t * t : 1.0f - std::pow(-2 * t + 2, 2.0f) / 2;
  }
  return t;
}

// The reference points to the heap object, so it survives list growth, but only until the finished
// or killed tween is erased. Existing tweens of the same key are left running.
Tween& TweenManager::Add(const void* key, ObjRef owner, float duration,
                         std::function<void(float)> apply, std::function<void()> onStart) {
  auto t = std::make_unique<Tween>();
  t->key = key;
  t->owner = owner;
  t->duration = duration;
  t->apply = std::move(apply);
  t->onStart = std::move(onStart);
  Tween& ref = *t;
  // Tick rereads the list size on every turn, so a tween appended there would already advance in
  // the current pass.
  if (ticking_)
    added_.push_back(std::move(t));
  else
    tweens_.push_back(std::move(t));
  return ref;
}

void TweenManager::Kill(const void* key, bool complete) {
  auto killIn = [&](std::vector<std::unique_ptr<Tween>>& list) {
    for (size_t i = 0; i < list.size(); ++i) {
      Tween* t = list[i].get();
      // Skipping killed tweens, and setting the flag before the callbacks, keeps a nested Kill of
      // the same key from completing a tween twice.
      if (t->killed || t->key != key) continue;
      t->killed = true;
      if (complete && t->owner.Get()) {
        // A tween killed before its first update has no start value yet, so it is captured before
        // the end value is applied.
        if (!t->started) {
          t->started = true;
          if (t->onStart) t->onStart();
        }
        if (t->apply) t->apply(Evaluate(t->ease, 1.0f));
        if (t->onComplete) {
          // Moved to a local so that the closure outlives its tween if it clears the manager.
          auto fn = std::move(t->onComplete);
          fn();
        }
      }
    }
  };
  killIn(tweens_);
  killIn(added_);
}

bool TweenManager::IsTweening(const void* key) const {
  for (auto& t : tweens_)
    if (!t->killed && t->key == key) return true;
  for (auto& t : added_)
    if (!t->killed && t->key == key) return true;
  return false;
}

void TweenManager::Tick(float scaledDelta, float unscaledDelta) {
  ticking_ = true;
  for (size_t i = 0; i < tweens_.size(); ++i) {
    Tween* t = tweens_[i].get();
    if (t->killed) continue;
    if (!t->owner.Get()) {  // the animated object is gone
      t->killed = true;
      continue;
    }
    if (!t->started) {
      t->started = true;
      if (t->onStart) t->onStart();
    }
    t->elapsed += t->unscaled ? unscaledDelta : scaledDelta;
    // A duration of zero or less finishes on the first update and avoids the division.
    float p = t->duration <= 0.0f ? 1.0f : std::min(1.0f, t->elapsed / t->duration);
    if (t->apply) t->apply(Evaluate(t->ease, p));
    // `apply` may itself have killed this tween, in which case its completion must not run from
    // here.
    if (p >= 1.0f && !t->killed) {
      t->killed = true;
      if (t->onComplete) {
        auto fn = std::move(t->onComplete);
        fn();
      }
    }
  }
  ticking_ = false;
  tweens_.erase(std::remove_if(tweens_.begin(), tweens_.end(),
                               [](const std::unique_ptr<Tween>& t) { return t->killed; }),
                tweens_.end());
  for (auto& t : added_)
    if (!t->killed) tweens_.push_back(std::move(t));
  added_.clear();
}

void TweenManager::Clear() {
  tweens_.clear();
  added_.clear();
}

size_t TweenManager::activeCount() const {
  size_t n = 0;
  for (auto& t : tweens_) n += !t->killed;
  for (auto& t : added_) n += !t->killed;
  return n;
}

// GameTweens() hands out the running app's (engine/app/app_state.cpp).

namespace tween {

namespace {
struct Vec3Span {
  glm::vec3 from{0.0f};
};

// A straight tween of one vector of a transform, read through `get` at the first update and
// written through `set`.
Tween& TransformVec3(Transform& t, const glm::vec3& to, float duration,
                     glm::vec3 (*get)(const Transform&), void (*set)(Transform&, const glm::vec3&)) {
  // Shared because the start closure writes the value that the apply closure later reads.
  auto span = std::make_shared<Vec3Span>();
  Transform* tr = &t;
  return GameTweens().Add(
      tr, tr->gameObject()->ref(), duration,
      [tr, span, to, set](float e) { set(*tr, span->from + (to - span->from) * e); },
      [tr, span, get] { span->from = get(*tr); });
}
}  // namespace

Tween& Scale(Transform& t, const glm::vec3& to, float duration) {
  return TransformVec3(
      t, to, duration, [](const Transform& x) { return x.localScale(); },
      [](Transform& x, const glm::vec3& v) { x.SetLocalScale(v); });
}

Tween& LocalMove(Transform& t, const glm::vec3& to, float duration) {
  return TransformVec3(
      t, to, duration, [](const Transform& x) { return x.localPosition(); },
      [](Transform& x, const glm::vec3& v) { x.SetLocalPosition(v); });
}

Tween& Move(Transform& t, const glm::vec3& to, float duration) {
  return TransformVec3(
      t, to, duration, [](const Transform& x) { return x.position(); },
      [](Transform& x, const glm::vec3& v) { x.SetPosition(v); });
}

Tween& Jump(Transform& t, const glm::vec3& end, float jumpPower, int numJumps, float duration) {
  auto span = std::make_shared<Vec3Span>();
  Transform* tr = &t;
  int hops = std::max(1, numJumps);
  return GameTweens().Add(
      tr, tr->gameObject()->ref(), duration,
      [tr, span, end, jumpPower, hops](float e) {
        glm::vec3 p = span->from + (end - span->from) * e;
        // Each hop is a parabola: fast rise slowing to the top at its middle, then a fall.
        float local = e * float(hops);
        local -= std::floor(local);
        // Back easing can exceed 1: with 2 hops, e = 1.05 would leave local at 0.1 and begin a
        // third hop.
        if (e >= 1.0f) local = 0.0f;
        p.y += jumpPower * 4.0f * local * (1.0f - local);
        tr->SetPosition(p);
      },
      [tr, span] { span->from = tr->position(); });
}

Tween& Float(const void* key, ObjRef owner, float from, float to, float duration,
             std::function<void(float)> set) {
  return GameTweens().Add(key, owner, duration,
                          [from, to, set = std::move(set)](float e) { set(from + (to - from) * e); });
}

}  // namespace tween
}  // namespace eng
