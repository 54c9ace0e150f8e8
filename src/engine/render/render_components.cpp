// The renderer's components without the renderer: camera projections, gradients, label
// fitting, trail recording and particle motion. All of it is plain math in game time, so it runs
// the same in headless runs and tests.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/base/random.h"
#include "engine/base/screen.h"
#include "engine/gui/font.h"
#include "engine/render/render.h"
#include "engine/time/time.h"

namespace eng {

namespace {

// Per-type list of live components; each component remembers its slot so that removal is a
// swap with the last entry. The lists are never freed: components of a scene torn down during
// static destruction can still unregister.
template <class T>
std::vector<T*>& RosterOf() {
  static auto* list = new std::vector<T*>();
  return *list;
}

template <class T>
void RosterAdd(T* c) {
  auto& list = RosterOf<T>();
  c->rosterIndex_ = list.size();
  list.push_back(c);
}

template <class T>
void RosterRemove(T* c) {
  auto& list = RosterOf<T>();
  size_t i = c->rosterIndex_;
  if (i >= list.size() || list[i] != c) return;
  T* last = list.back();
  list[i] = last;
  last->rosterIndex_ = i;
  list.pop_back();
}

// The active-and-enabled member with the lowest component id (the one made first), optionally
// restricted by `accept`.
template <class T, class F>
T* FirstActive(F accept) {
  T* best = nullptr;
  for (T* c : RosterOf<T>()) {
    if (!c->isActiveAndEnabled() || !accept(c)) continue;
    if (!best || c->id() < best->id()) best = c;
  }
  return best;
}

struct ViewBasis {
  glm::vec3 eye, right, up, fwd;
};

ViewBasis BasisOf(const Camera& cam) {
  glm::mat3 r = glm::mat3_cast(cam.transform().rotation());
  return {cam.transform().position(), r[0], r[1], r[2]};
}

glm::vec2 ScreenSize() {
  const Screen& s = GameScreen();
  return {float(std::max(1, s.width)), float(std::max(1, s.height))};
}

}  // namespace

// ---------------- rosters ----------------

#define DORV_ROSTER(T)                                  \
  T::T() { RosterAdd(this); }                           \
  T::~T() { RosterRemove(this); }                       \
  const std::vector<T*>& T::All() { return RosterOf<T>(); }

DORV_ROSTER(Camera)
DORV_ROSTER(MeshRenderer)
DORV_ROSTER(TextMesh)
DORV_ROSTER(TrailRenderer)
DORV_ROSTER(LineRenderer)
DORV_ROSTER(ParticleBurst)
DORV_ROSTER(Environment)
#undef DORV_ROSTER

// ---------------- Gradient ----------------

namespace {
// Linear interpolation over keys that may come in any order; before the first key and after
// the last one the end keys hold.
template <class Key, class Get>
auto SampleKeys(const std::vector<Key>& keys, float t, Get get) -> decltype(get(keys[0])) {
  const Key* lo = nullptr;  // latest key at or before t
  const Key* hi = nullptr;  // earliest key at or after t
  const Key* first = &keys[0];
  const Key* last = &keys[0];
  for (const Key& k : keys) {
    if (k.time < first->time) first = &k;
    if (k.time > last->time) last = &k;
    if (k.time <= t && (!lo || k.time >= lo->time)) lo = &k;
    if (k.time >= t && (!hi || k.time < hi->time)) hi = &k;
  }
  if (!lo) return get(*first);
  if (!hi) return get(*last);
  float span = hi->time - lo->time;
  if (span <= 1e-6f) return get(*lo);
  float f = (t - lo->time) / span;
  return get(*lo) + (get(*hi) - get(*lo)) * f;
}
}  // namespace

glm::vec4 Gradient::Evaluate(float t) const {
  if (!(t >= 0.0f)) t = 0.0f;  // also catches NaN
  if (t > 1.0f) t = 1.0f;
  glm::vec3 c(1.0f);
  float a = 1.0f;
  if (!colorKeys.empty())
    c = SampleKeys(colorKeys, t, [](const ColorKey& k) { return k.color; });
  if (!alphaKeys.empty())
    a = SampleKeys(alphaKeys, t, [](const AlphaKey& k) { return k.alpha; });
  return glm::vec4(c, a);
}

// ---------------- Camera ----------------

Camera* Camera::main() {
  if (Camera* c = FirstActive<Camera>([](Camera* c) { return c->gameObject()->tag == "MainCamera"; }))
    return c;
  return FirstActive<Camera>([](Camera*) { return true; });
}

glm::mat4 Camera::viewMatrix() const {
  ViewBasis b = BasisOf(*this);
  glm::mat4 v(1.0f);
  // Rows: right, up, -forward (OpenGL eye space looks down -Z).
  v[0][0] = b.right.x; v[1][0] = b.right.y; v[2][0] = b.right.z;
  v[0][1] = b.up.x;    v[1][1] = b.up.y;    v[2][1] = b.up.z;
  v[0][2] = -b.fwd.x;  v[1][2] = -b.fwd.y;  v[2][2] = -b.fwd.z;
  v[3][0] = -glm::dot(b.right, b.eye);
  v[3][1] = -glm::dot(b.up, b.eye);
  v[3][2] = glm::dot(b.fwd, b.eye);
  return v;
}

glm::mat4 Camera::projectionMatrix() const {
  glm::vec2 s = ScreenSize();
  float fov = std::clamp(fieldOfView, 1.0f, 179.0f);
  float n = std::max(nearClip, 1e-4f);
  float f = std::max(farClip, n * 1.001f);
  return glm::perspective(glm::radians(fov), s.x / s.y, n, f);
}

glm::vec3 Camera::WorldToScreenPoint(const glm::vec3& world) const {
  ViewBasis b = BasisOf(*this);
  glm::vec3 d = world - b.eye;
  float x = glm::dot(d, b.right), y = glm::dot(d, b.up), z = glm::dot(d, b.fwd);
  glm::vec2 s = ScreenSize();
  float th = std::tan(glm::radians(std::clamp(fieldOfView, 1.0f, 179.0f)) * 0.5f);
  float aspect = s.x / s.y;
  // A point on the camera plane has no projection; keep it finite (far off screen).
  float zs = std::fabs(z) < 1e-6f ? (z < 0 ? -1e-6f : 1e-6f) : z;
  float nx = x / (zs * th * aspect), ny = y / (zs * th);
  return {(nx * 0.5f + 0.5f) * s.x, (ny * 0.5f + 0.5f) * s.y, z};
}

glm::vec3 Camera::ScreenToWorldPoint(const glm::vec3& p) const {
  ViewBasis b = BasisOf(*this);
  glm::vec2 s = ScreenSize();
  float th = std::tan(glm::radians(std::clamp(fieldOfView, 1.0f, 179.0f)) * 0.5f);
  float aspect = s.x / s.y;
  float nx = p.x / s.x * 2.0f - 1.0f, ny = p.y / s.y * 2.0f - 1.0f;
  float z = p.z;
  return b.eye + b.right * (nx * z * th * aspect) + b.up * (ny * z * th) + b.fwd * z;
}

// ---------------- Environment ----------------

Environment* Environment::current() {
  return FirstActive<Environment>([](Environment*) { return true; });
}

// ---------------- TextMesh ----------------

void TextMesh::Refresh() {
  if (!dirty && text == spriteText_ && bold == spriteBold_ && rasterPixels == spritePixels_) return;
  dirty = false;
  spriteText_ = text;
  spriteBold_ = bold;
  spritePixels_ = rasterPixels;
  sprite_ = nullptr;
  drawnSize_ = glm::vec2(0.0f);
  if (text.empty()) return;
  font::TextStyle st;
  st.pixelSize = float(std::max(4, rasterPixels));
  st.bold = bold;
  const int outlinePx = outlineColor.a > 0.0f && outlineWidth > 0.0f
                            ? std::max(1, int(std::lround(outlineWidth * st.pixelSize)))
                            : 0;
  if (outlinePx > 0) {
    st.outlineColor = outlineColor;
    st.outlinePx = outlinePx;
  }
  sprite_ = font::Render(text, st);
  if (!sprite_ || sprite_->width <= 0 || sprite_->height <= 0) return;
  int lines = 1 + int(std::count(text.begin(), text.end(), '\n'));
  // characterSize is the height of one line; the picture holds `lines` of them.
  float unitsPerPixel = characterSize * float(lines) / float(sprite_->height);
  glm::vec2 natural(float(sprite_->width) * unitsPerPixel, float(sprite_->height) * unitsPerPixel);
  // The fit comes from the text itself, or from a row of its length of the widest digit, so
  // that every text of that length is drawn at one size.
  glm::vec2 fitTo = natural;
  if (fitByLength && lines == 1) {
    const glm::vec2 ref = font::Measure(std::string(text.size(), '8'), st);
    // A text wider than that row (a wide digit or a "k") still has to fit the box.
    if (ref.y > 0.0f) fitTo = glm::max(ref * (characterSize / ref.y), natural);
  }
  float fit = 1.0f;
  if (fitTo.x > 0 && size.x > 0) fit = std::min(fit, size.x / fitTo.x);
  if (fitTo.y > 0 && size.y > 0) fit = std::min(fit, size.y / fitTo.y);
  drawnSize_ = natural * fit;
}

const SpritePtr& TextMesh::sprite() {
  Refresh();
  return sprite_;
}

glm::vec2 TextMesh::drawnSize() {
  Refresh();
  return drawnSize_;
}

const SpritePtr& TextMesh::sprite(glm::vec2& drawnSize) {
  Refresh();
  drawnSize = drawnSize_;
  return sprite_;
}

// ---------------- TrailRenderer ----------------

void TrailRenderer::Update() {
  float now = time::Now();
  // Points are kept oldest first; the expired ones are a prefix.
  size_t expired = 0;
  while (expired < points_.size() && now - points_[expired].born > time) ++expired;
  if (expired > 0) points_.erase(points_.begin(), points_.begin() + long(expired));
  if (!emitting) return;
  glm::vec3 p = transform().position();
  if (!hasLast_ || glm::distance(p, last_) >= minVertexDistance) {
    points_.push_back({p, now});
    last_ = p;
    hasLast_ = true;
  }
}

// ---------------- ParticleBurst ----------------

void ParticleBurst::OnEnable() {
  particles_.clear();
  int n = std::max(0, count);
  particles_.reserve(size_t(n));
  // A stream of the effects' own: how many sparks an effect throws is a matter of looks, and a
  // change to it must not change the game that a seed plays. It is seeded from a copy of the
  // game's stream (which is not advanced), the burst's place and its slot, so the same seed and
  // inputs still give the same sparks.
  glm::vec3 origin = transform().position();
  std::mt19937_64 peek = GameRandom().engine();
  uint64_t seed = peek() ^ (uint64_t(rosterIndex_) * 0x9E3779B97F4A7C15ull);
  for (float c : {origin.x, origin.y, origin.z}) {
    uint32_t bits = 0;
    std::memcpy(&bits, &c, sizeof bits);
    seed = (seed ^ bits) * 0x100000001B3ull;
  }
  Random rnd;
  rnd.Seed(seed);
  for (int i = 0; i < n; ++i) {
    glm::vec3 dir;
    switch (shape) {
      case Shape::Sphere: {
        // Uniform on the sphere: z uniform in [-1, 1], angle uniform.
        float z = rnd.Range(-1.0f, 1.0f);
        float a = rnd.Range(0.0f, glm::two_pi<float>());
        float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
        dir = {r * std::cos(a), z, r * std::sin(a)};
        break;
      }
      case Shape::Ring: {
        // Evenly spread around the horizontal circle, with a little jitter.
        float a = (float(i) + rnd.Range(-0.3f, 0.3f)) / float(n) * glm::two_pi<float>();
        dir = {std::cos(a), rnd.Range(0.0f, 0.15f), std::sin(a)};
        break;
      }
      case Shape::Up: {
        // A fountain: up, spread up to about 35 degrees off vertical.
        float a = rnd.Range(0.0f, glm::two_pi<float>());
        float spread = rnd.Range(0.0f, 0.7f);
        dir = {spread * std::cos(a), 1.0f, spread * std::sin(a)};
        break;
      }
    }
    dir = glm::normalize(dir);
    float speed = rnd.Range(std::min(speedMin, speedMax), std::max(speedMin, speedMax));
    particles_.push_back({origin, dir * speed, 0.0f, rnd.Value()});
  }
}

void ParticleBurst::Update() {
  float dt = time::Delta();
  if (dt <= 0.0f) return;
  for (Particle& p : particles_) {
    p.age += dt;
    p.vel.y += gravity * dt;
    p.pos += p.vel * dt;
  }
  particles_.erase(std::remove_if(particles_.begin(), particles_.end(),
                                  [this](const Particle& p) { return p.age >= lifetime; }),
                   particles_.end());
}

}  // namespace eng
