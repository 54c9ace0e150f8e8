// Templates of the lane's bodies, effects, floating texts and fly items, the cube palette,
// and the tuning and ready-made-board assets (with built-in copies when a file is missing).
#include "content/gameplay_content.h"

#include <unistd.h>

#include <array>
#include <cmath>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "content/art.h"
#include "content/lane.h"
#include "core/DorvCube.h"
#include "core/DorvGun.h"
#include "core/FlyItem.h"
#include "core/FlyScore.h"
#include "engine/app/app.h"
#include "engine/base/log.h"
#include "engine/gui/gui.h"
#include "engine/time/time.h"
#include "engine/tween/tween.h"

namespace content {

namespace {

// One look per power of two up to the largest cube (the exponent picks the entry; entry 0 is
// never used, as no cube is worth 1). Ten hues far apart on the wheel, bright and glossy, for 2
// to 1024 (1024 is the dark one); from 2048 on the same ten hues again as deeper polished metals
// with a gold trim on every edge (CubeDress), so that no two values on a board share a look. All
// are dark enough behind the white, navy-outlined numbers.
struct CubeLook {
  glm::vec3 color;
  float metal;
};
constexpr std::array<CubeLook, 21> kPalette{{
    {{0.10f, 0.22f, 0.55f}, 0.0f},  // (1: never shown)
    {{0.95f, 0.28f, 0.32f}, 0.0f},  // 2: coral red
    {{1.00f, 0.45f, 0.05f}, 0.0f},  // 4: orange
    {{0.93f, 0.67f, 0.02f}, 0.0f},  // 8: yellow
    {{0.36f, 0.76f, 0.14f}, 0.0f},  // 16: green
    {{0.04f, 0.70f, 0.66f}, 0.0f},  // 32: teal
    {{0.16f, 0.56f, 1.00f}, 0.0f},  // 64: sky blue
    {{0.42f, 0.38f, 0.98f}, 0.0f},  // 128: indigo
    {{0.70f, 0.30f, 0.96f}, 0.0f},  // 256: violet
    {{0.98f, 0.26f, 0.70f}, 0.0f},  // 512: magenta
    {{0.24f, 0.26f, 0.34f}, 0.0f},  // 1024: onyx
    {{0.80f, 0.16f, 0.20f}, 1.0f},  // 2048: ruby metal, gold trim
    {{0.86f, 0.42f, 0.08f}, 1.0f},  // 4096: copper
    {{0.80f, 0.62f, 0.06f}, 1.0f},  // 8192: gold (deep enough for the white numbers)
    {{0.22f, 0.60f, 0.10f}, 1.0f},  // 16384: emerald
    {{0.02f, 0.54f, 0.52f}, 1.0f},  // 32768: jade
    {{0.10f, 0.40f, 0.88f}, 1.0f},  // 65536: sapphire
    {{0.32f, 0.26f, 0.86f}, 1.0f},  // 131072: lapis
    {{0.56f, 0.20f, 0.84f}, 1.0f},  // 262144: amethyst
    {{0.86f, 0.16f, 0.58f}, 1.0f},  // 524288: fuchsia
    {{0.14f, 0.15f, 0.20f}, 1.0f},  // 1048576: black chrome
}};
// From this exponent on a cube wears the gold trim.
constexpr int kTrimFrom = 11;

// The trail is the cube's colour, lifted towards white so it glows against the lane.
glm::vec3 TrailColor(glm::vec3 c) { return glm::mix(c, glm::vec3(1.0f), 0.25f); }

// The colour of a cube of this value (a power of two; anything else reads as the largest).
glm::vec3 CubeColor(int64_t value) {
  const int k = std::clamp(DorvCube::Exponent(value), 1, int(kPalette.size()) - 1);
  return kPalette[size_t(k)].color;
}


eng::MaterialPtr MakeMaterial(const std::string& name, glm::vec3 c, float emission = 0.0f, float gloss = 0.0f,
                              float metal = 0.0f) {
  auto m = std::make_shared<eng::Material>();
  m->name = name;
  m->color = glm::vec4(c, 1.0f);
  m->emission = emission;
  m->gloss = gloss;
  m->metal = metal;
  return m;
}

// A bomb blast shakes the camera's picture briefly when it goes off (unless the player turned
// the shake off).
class ShakeOnEnable : public eng::Component {
 public:
  void OnEnable() override { ShakeCamera(0.22f, 0.35f); }
};

// A new body (on the launcher, from a merge, restored) pops: it swells from a little over half
// its size with an overshoot, and squashes and stretches on the way (tall, then flat, dying
// away). Only the drawing scales; the collider keeps its size.
class PopIn : public eng::Component {
 public:
  eng::GameObject* body = nullptr;
  static constexpr float kFrom = 0.55f, kSeconds = 0.36f, kStretch = 0.24f;
  void OnEnable() override {
    age_ = 0.0f;
    running_ = body != nullptr;
    Apply();
  }
  void Update() override {
    if (!running_) return;
    age_ += eng::time::Delta();
    Apply();
  }

 private:
  void Apply() {
    if (!body) return;
    const float t = std::min(age_ / kSeconds, 1.0f);
    if (t >= 1.0f) {
      body->transform.SetLocalScale(glm::vec3(1.0f));
      running_ = false;
      return;
    }
    const float size = kFrom + (1.0f - kFrom) * eng::Evaluate(eng::Ease::OutBack, std::min(1.0f, t * 1.5f));
    const float wobble = kStretch * std::sin(t * 9.42478f) * (1.0f - t) * (1.0f - t);
    body->transform.SetLocalScale({size * (1.0f - 0.5f * wobble), size * (1.0f + wobble), size * (1.0f - 0.5f * wobble)});
  }
  float age_ = 0.0f;
  bool running_ = false;
};

// A merge burst takes the colour of the cube the merge made: the cube under the effect's stand
// (see MakeEffectTemplate) when the effect is lit. Bursts are tinted in order: flash, ring,
// fountain; the white glints stay white.
class TintLikeCube : public eng::Component {
 public:
  void OnEnable() override {
    const glm::vec3 at = transform().position() - DorvGun::kEffectOffset;
    // The merge result stands right there, where one of the two cubes it replaces still is (their
    // removal waits for the end of the frame): the largest value within half a cube (a neighbour
    // of the heap is a whole cube away, and may be larger).
    DorvCube* best = nullptr;
    for (DorvCube* c : gameObject()->scene().FindObjectsOfType<DorvCube>())
      if (glm::distance(c->gameObject()->transform.position(), at) < 0.6f && (!best || c->currentValue > best->currentValue))
        best = c;
    if (!best) return;
    const glm::vec3 c = CubeColor(best->currentValue);
    const glm::vec3 light = glm::mix(c, glm::vec3(1.0f), 0.35f);
    int i = 0;
    for (eng::ParticleBurst* pb : gameObject()->GetComponentsInChildren<eng::ParticleBurst>()) {
      switch (i++) {
        case 0: pb->colorStart = {light, 0.9f}; pb->colorEnd = {c, 0.0f}; break;
        case 1: pb->colorStart = {c, 1.0f}; pb->colorEnd = {glm::mix(c, glm::vec3(0.0f), 0.25f), 0.0f}; break;
        case 2: pb->colorStart = {light, 1.0f}; pb->colorEnd = {c, 0.0f}; break;
        default: break;
      }
    }
  }
};

// A bomb blast's push, made visible: the cubes near it are knocked outwards in their drawing for a
// moment, as the shock ring passes them (the blast's rules, what it removes and moves, stay the
// game's).
class BlastNudge : public eng::Component {
 public:
  static constexpr float kRadius = 3.2f, kSeconds = 0.45f, kKick = 0.32f;
  void OnEnable() override {
    nudged_.clear();
    age_ = 0.0f;
    const glm::vec3 at = transform().position() - DorvGun::kEffectOffset;
    for (DorvCube* c : gameObject()->scene().FindObjectsOfType<DorvCube>()) {
      eng::GameObject* o = c->gameObject();
      if (o->transform.parent()) continue;
      const glm::vec3 d = o->transform.position() - at;
      const float r = glm::length(d);
      if (r < 0.3f || r > kRadius) continue;
      eng::Transform* body = o->transform.Find("body");
      if (!body) continue;
      nudged_.push_back({body->gameObject()->ref(), glm::normalize(glm::vec3(d.x, 0.25f * std::fabs(d.y) + 0.15f, d.z)) * kKick * (1.0f - r / kRadius * 0.6f), r / kRadius});
    }
  }
  void Update() override {
    if (nudged_.empty()) return;
    age_ += eng::time::Delta();
    bool any = false;
    for (const Nudge& n : nudged_) {
      eng::GameObject* body = gameObject()->scene().Resolve(n.body);
      if (!body) continue;
      // The ring reaches a cube later the farther it stands; out quickly, back slowly.
      const float t = std::clamp((age_ - 0.08f * n.delay) / kSeconds, 0.0f, 1.0f);
      const float k = t < 0.2f ? t / 0.2f : (1.0f - t) * (1.0f - t) / 0.64f;
      body->transform.SetLocalPosition(n.offset * k);
      any = any || t < 1.0f;
    }
    if (!any) {
      for (const Nudge& n : nudged_)
        if (eng::GameObject* body = gameObject()->scene().Resolve(n.body)) body->transform.SetLocalPosition(glm::vec3(0.0f));
      nudged_.clear();
    }
  }
  void OnDisable() override {
    for (const Nudge& n : nudged_)
      if (eng::GameObject* body = gameObject()->scene().Resolve(n.body)) body->transform.SetLocalPosition(glm::vec3(0.0f));
    nudged_.clear();
  }

 private:
  struct Nudge {
    eng::ObjRef body;
    glm::vec3 offset;
    float delay;
  };
  std::vector<Nudge> nudged_;
  float age_ = 0.0f;
};

// Twelve thin gold bars along the edges of a unit cube, under `body`.
eng::GameObject* AddTrim(eng::Scene& s, eng::GameObject* body, const eng::MaterialPtr& gold) {
  eng::GameObject* trim = s.CreateObject("trim", body);
  constexpr float e = 0.49f, t = 0.085f, l = 1.0f;
  for (int axis = 0; axis < 3; ++axis)
    for (int i = 0; i < 4; ++i) {
      const float a = i & 1 ? e : -e, b = i & 2 ? e : -e;
      glm::vec3 pos(0.0f), size(t);
      pos[(axis + 1) % 3] = a;
      pos[(axis + 2) % 3] = b;
      size[axis] = l;
      eng::GameObject* bar = s.CreateObject("bar", trim);
      bar->transform.SetLocalPosition(pos);
      bar->transform.SetLocalScale(size);
      auto* mr = bar->AddComponent<eng::MeshRenderer>();
      mr->shape = eng::MeshRenderer::Shape::Box;
      mr->material = gold;
      mr->castShadow = false;
    }
  return trim;
}

// The gold trim of the cubes from 2048 on: shown while the cube's value asks for it (the value
// of a body changes in place when a restored board is set up). It is made the first time it is
// needed: most cubes never wear it, and a full board would otherwise carry thousands of bars.
class CubeDress : public eng::Component {
 public:
  eng::GameObject* body = nullptr;
  eng::MaterialPtr gold;
  DorvCube* cube = nullptr;
  void Update() override {
    if (!cube || !body || cube->currentValue == shown_) return;
    shown_ = cube->currentValue;
    const bool on = shown_ > 0 && DorvCube::Exponent(shown_) >= kTrimFrom;
    if (on && !trim_) trim_ = AddTrim(gameObject()->scene(), body, gold);
    if (trim_ && trim_->activeSelf() != on) trim_->SetActive(on);
  }
  eng::GameObject* trim() const { return trim_; }

 private:
  eng::GameObject* trim_ = nullptr;  // a child of the body: gone with it
  int64_t shown_ = -1;
};

// Labels of three characters ("128", "16k") are drawn condensed, narrower than the font's own
// digits, and of four ("1024", "131k") more so, so that they can be as tall as the width allows:
// without it they come out a quarter (a half) shorter than two digits, the smallest numbers on a
// board.
class LabelFit : public eng::Component {
 public:
  DorvCube* cube = nullptr;
  std::vector<eng::TextMesh*> labels;
  static constexpr float kCondensed = 0.8f, kCondensed4 = 0.72f;
  void Update() override {
    if (!cube || cube->currentValue == shown_) return;
    shown_ = cube->currentValue;
    for (eng::TextMesh* tm : labels) {
      const float sx = tm->text.size() >= 4 ? kCondensed4 : tm->text.size() == 3 ? kCondensed : 1.0f;
      tm->size.x = kLabelWidth / sx;
      glm::vec3 scale = tm->gameObject()->transform.localScale();
      scale.x = sx;
      tm->gameObject()->transform.SetLocalScale(scale);
      tm->ResizeToNatural();
    }
  }
  static constexpr float kLabelWidth = 0.92f;

 private:
  int64_t shown_ = -1;
};

// One label per face. A label draws on its local XY plane facing its -Z, so each is turned to
// face outwards and pushed just off the surface.
void AddFaceLabels(eng::Scene& s, eng::GameObject* root, const std::string& text, glm::vec4 color) {
  struct Face { glm::vec3 pos; glm::vec3 euler; };
  const Face faces[6] = {
      {{0, 0, -0.505f}, {0, 0, 0}},   {{0, 0, 0.505f}, {0, 180, 0}}, {{0.505f, 0, 0}, {0, -90, 0}},
      {{-0.505f, 0, 0}, {0, 90, 0}},  {{0, 0.505f, 0}, {90, 0, 0}},  {{0, -0.505f, 0}, {-90, 0, 0}},
  };
  for (int i = 0; i < 6; ++i) {
    eng::GameObject* l = s.CreateObject("label" + std::to_string(i), root);
    l->transform.SetLocalPosition(faces[i].pos);
    l->transform.SetLocalEulerAngles(faces[i].euler);
    auto* tm = l->AddComponent<eng::TextMesh>();
    tm->text = text;
    tm->color = color;
    // As large as the face allows with the outline clear of its edges: three digits fill the
    // width, one or two the height.
    tm->size = {LabelFit::kLabelWidth, 0.86f};
    tm->characterSize = 0.9f;
    tm->fitByLength = true;  // one size per digit count
    tm->outlineColor = {0.08f, 0.07f, 0.16f, 0.92f};
    tm->outlineWidth = 0.1f;
  }
}

// A drawn piece of an item's look: a child box without a collider.
eng::GameObject* Piece(eng::Scene& s, eng::GameObject* parent, const char* name, glm::vec3 pos, glm::vec3 euler,
                       glm::vec3 size, const eng::MaterialPtr& mat, bool shadow = false,
                       eng::MeshRenderer::Shape shape = eng::MeshRenderer::Shape::Box) {
  eng::GameObject* o = s.CreateObject(name, parent);
  o->transform.SetLocalPosition(pos);
  o->transform.SetLocalEulerAngles(euler);
  o->transform.SetLocalScale(size);
  auto* mr = o->AddComponent<eng::MeshRenderer>();
  mr->shape = shape;
  mr->material = mat;
  mr->castShadow = shadow;
  return o;
}

// The lit fuse of a bomb: its tip flickers and throws a few sparks all the time.
class FuseGlow : public eng::Component {
 public:
  eng::GameObject* tip = nullptr;     // small glowing box at the fuse's end
  eng::GameObject* sparks = nullptr;  // a spark burst, re-lit every kSparkEvery seconds
  eng::MaterialPtr tipMaterial;       // this bomb's own, so its flicker is its own
  static constexpr float kSparkEvery = 0.12f;

  void Update() override {
    const float dt = eng::time::Delta();
    t_ += dt;
    const float f = 0.5f + 0.5f * std::sin(t_ * 31.0f) * std::sin(t_ * 17.0f + 1.3f);
    if (tip) tip->transform.SetLocalScale(glm::vec3(0.08f + 0.05f * f));
    if (tipMaterial)
      tipMaterial->color = glm::vec4(glm::mix(glm::vec3(1.0f, 0.42f, 0.06f), glm::vec3(1.0f, 0.96f, 0.6f), f), 1.0f);
    sinceSpark_ += dt;
    if (sparks && sinceSpark_ >= kSparkEvery) {
      sinceSpark_ = 0.0f;
      sparks->SetActive(false);
      sparks->SetActive(true);  // a burst emits when it becomes active
    }
  }

 private:
  float t_ = 0.0f;
  float sinceSpark_ = 0.0f;
};

// A round black bomb as on its icon: a glossy sphere with a white shine on its upper left, a
// metal cap, a short fuse and its glowing, sparking tip.
void BuildBombLook(eng::Scene& s, eng::GameObject* root, const eng::MaterialPtr& body, const eng::MaterialPtr& metal,
                   const eng::MaterialPtr& fuse) {
  constexpr float kRadius = 0.49f;
  Piece(s, root, "ball", glm::vec3(0.0f), {0.0f, 0.0f, 0.0f}, glm::vec3(2.0f * kRadius), body, true,
        eng::MeshRenderer::Shape::Sphere);
  auto glint = std::make_shared<eng::Material>();
  glint->name = "bomb glint";
  glint->color = glm::vec4(0.92f, 0.94f, 1.0f, 1.0f);
  glint->emission = 0.85f;
  const glm::vec3 n = glm::normalize(glm::vec3(-0.5f, 0.62f, -0.6f));
  Piece(s, root, "glint", n * (kRadius - 0.035f), {38.0f, 40.0f, -20.0f}, {0.2f, 0.11f, 0.05f}, glint, false,
        eng::MeshRenderer::Shape::Sphere);
  Piece(s, root, "cap", {0.13f, 0.43f, 0.0f}, {0.0f, 0.0f, -35.0f}, {0.26f, 0.16f, 0.26f}, metal, false,
        eng::MeshRenderer::Shape::RoundedBox)->GetComponent<eng::MeshRenderer>()->bevel = 0.3f;
  Piece(s, root, "fuse", {0.2f, 0.6f, 0.0f}, {0.0f, 0.0f, -30.0f}, {0.07f, 0.2f, 0.07f}, fuse, false,
        eng::MeshRenderer::Shape::RoundedBox);
  auto tipMat = std::make_shared<eng::Material>();
  tipMat->name = "fuse tip";
  tipMat->color = glm::vec4(1.0f, 0.8f, 0.3f, 1.0f);
  tipMat->emission = 1.0f;
  eng::GameObject* tip = Piece(s, root, "fuseTip", {0.25f, 0.7f, 0.0f}, {0.0f, 0.0f, 45.0f}, glm::vec3(0.1f), tipMat,
                               false, eng::MeshRenderer::Shape::Sphere);
  eng::GameObject* sparks = s.CreateObject("fuseSparks", root);
  sparks->transform.SetLocalPosition({0.25f, 0.73f, 0.0f});
  auto* pb = sparks->AddComponent<eng::ParticleBurst>();
  pb->shape = eng::ParticleBurst::Shape::Up;
  pb->count = 5;
  pb->speedMin = 0.8f;
  pb->speedMax = 1.8f;
  pb->lifetime = 0.32f;
  pb->sizeStart = 0.26f;
  pb->colorStart = {1.0f, 0.85f, 0.3f, 1.0f};
  pb->colorEnd = {1.0f, 0.55f, 0.1f, 0.0f};
  pb->glow = 0.6f;
  pb->additive = false;
  pb->gravity = -3.0f;
  pb->look = eng::ParticleBurst::Look::Spark;
  // A soft glow around the tip, lit again with every spark.
  eng::GameObject* halo = s.CreateObject("fuseHalo", sparks);
  auto* hb = halo->AddComponent<eng::ParticleBurst>();
  hb->shape = eng::ParticleBurst::Shape::Sphere;
  hb->count = 1;
  hb->speedMin = hb->speedMax = 0.0f;
  hb->lifetime = FuseGlow::kSparkEvery + 0.05f;
  hb->sizeStart = 0.5f;
  hb->sizeEnd = 0.3f;
  hb->colorStart = {1.0f, 0.75f, 0.25f, 0.7f};
  hb->colorEnd = {1.0f, 0.55f, 0.15f, 0.4f};
  hb->glow = 0.8f;
  hb->additive = false;
  hb->gravity = 0.0f;
  hb->look = eng::ParticleBurst::Look::Spark;
  auto* glow = root->AddComponent<FuseGlow>();
  glow->tip = tip;
  glow->sparks = sparks;
  glow->tipMaterial = tipMat;
}

// A heart standing up and leaning back to face the camera, as on its icon: two glossy round
// lobes over a rounded point, with a white shine on the left lobe.
void BuildHeartLook(eng::Scene& s, eng::GameObject* root, const eng::MaterialPtr& body) {
  eng::GameObject* h = s.CreateObject("heartShape", root);
  h->transform.SetLocalEulerAngles({32.0f, 0.0f, 0.0f});
  // The classic construction: a square of side a turned 45 degrees, and two discs of radius
  // a / 2 on the midpoints of its upper sides; shifted down so the whole heart is centred.
  const float a = 0.6f, depth = 0.42f, dy = -0.06f;
  const float m = a * 0.35355339f;  // the upper sides' midpoints are at (+-m, m)
  Piece(s, h, "point", {0.0f, dy, 0.0f}, {0.0f, 0.0f, 45.0f}, {a, a, depth}, body, true,
        eng::MeshRenderer::Shape::RoundedBox)->GetComponent<eng::MeshRenderer>()->bevel = 0.45f;
  Piece(s, h, "lobeLeft", {-m, m + dy, 0.0f}, {0.0f, 0.0f, 0.0f}, {a * 1.02f, a * 1.02f, depth * 1.05f}, body, false,
        eng::MeshRenderer::Shape::Sphere);
  Piece(s, h, "lobeRight", {m, m + dy, 0.0f}, {0.0f, 0.0f, 0.0f}, {a * 1.02f, a * 1.02f, depth * 1.05f}, body, false,
        eng::MeshRenderer::Shape::Sphere);
  auto shine = std::make_shared<eng::Material>();
  shine->name = "heart shine";
  shine->color = glm::vec4(1.0f, 0.93f, 0.95f, 1.0f);
  shine->emission = 0.85f;
  Piece(s, h, "shine", {-m - 0.06f, m + dy + 0.1f, -depth * 0.5f + 0.01f}, {0.0f, 0.0f, 40.0f},
        {0.17f, 0.08f, 0.03f}, shine, false, eng::MeshRenderer::Shape::Sphere);
}

struct BodyLook {
  std::string name, tag, label;
  eng::MaterialPtr material;
  eng::MeshRenderer::Shape shape;
  bool trail;
  // Items draw themselves from pieces instead of a labelled box.
  std::function<void(eng::Scene&, eng::GameObject*)> build;
  eng::MaterialPtr trim = nullptr;  // numbered cubes: the gold trim of the high values
};

eng::PrefabPtr MakeBodyTemplate(const BodyLook& look, const eng::PhysicMaterialPtr& physMat) {
  auto p = std::make_shared<eng::Prefab>();
  p->name = look.name;
  p->material = physMat;
  p->body.mass = 0.5f;
  p->body.drag = 0.0f;
  p->body.angularDrag = 0.0f;
  p->build = [look](eng::Scene& s, const eng::Prefab& self) {
    eng::GameObject* root = s.CreateObject(look.name);
    root->tag = look.tag;
    root->layer = kLayerBodies;
    auto* rb = root->AddComponent<eng::Rigidbody>();
    rb->mass = self.body.mass;
    rb->drag = self.body.drag;
    rb->angularDrag = self.body.angularDrag;
    auto* col = root->AddComponent<eng::BoxCollider>();
    col->size = glm::vec3(1.0f);
    col->material = std::static_pointer_cast<eng::PhysicMaterial>(self.material);
    root->AddComponent<DorvCube>();
    // What is drawn hangs under a child, so that it can pop in without resizing the collider.
    eng::GameObject* body = s.CreateObject("body", root);
    if (look.build) {
      look.build(s, body);
    } else {
      auto* mr = body->AddComponent<eng::MeshRenderer>();
      mr->shape = look.shape;
      mr->material = look.material;
      AddFaceLabels(s, body, look.label, glm::vec4(1.0f));
      auto* fit = root->AddComponent<LabelFit>();
      fit->cube = root->GetComponent<DorvCube>();
      fit->labels = body->GetComponentsInChildren<eng::TextMesh>(true);
      if (look.trim) {
        auto* dress = root->AddComponent<CubeDress>();
        dress->cube = root->GetComponent<DorvCube>();
        dress->body = body;
        dress->gold = look.trim;
      }
    }
    root->AddComponent<PopIn>()->body = body;
    if (look.trail) {
      eng::GameObject* t = s.CreateObject("trail", root);
      auto* tr = t->AddComponent<eng::TrailRenderer>();
      tr->time = 0.35f;
      tr->startWidth = 0.7f;
      tr->endWidth = 0.0f;
      t->SetActive(false);  // switched on for cubes that come from the launcher
    }
    return root;
  };
  return p;
}

// One burst of an effect. Sizes shrink from sizeStart to sizeEnd over the lifetime.
struct BurstLook {
  eng::ParticleBurst::Shape shape;
  int count;
  float speedMin, speedMax, lifetime, sizeStart, sizeEnd;
  glm::vec4 colorStart, colorEnd;
  float gravity;
  eng::ParticleBurst::Look look;
  bool additive;
  float glow = 0.6f;  // blended bursts: the share of their light that is added (see ParticleBurst)
};

// An effect: a few bursts fired together. The effect object stands where the game puts it
// (effects at a cube stand 2.5 above it and 2.5 towards the launcher, so that they draw in
// front of the heap); `offset` moves the bursts from there, back down onto the cube.
eng::PrefabPtr MakeEffectTemplate(const std::string& name, std::vector<BurstLook> bursts,
                                  glm::vec3 offset = glm::vec3(0.0f),
                                  std::function<void(eng::GameObject*)> decorate = nullptr) {
  auto p = std::make_shared<eng::Prefab>();
  p->name = name;
  p->build = [name, bursts, offset, decorate](eng::Scene& s, const eng::Prefab&) {
    eng::GameObject* root = s.CreateObject(name);
    if (decorate) decorate(root);
    for (const BurstLook& b : bursts) {
      eng::GameObject* o = s.CreateObject("burst", root);
      o->transform.SetLocalPosition(offset);
      auto* pb = o->AddComponent<eng::ParticleBurst>();
      pb->shape = b.shape;
      pb->count = b.count;
      pb->speedMin = b.speedMin;
      pb->speedMax = b.speedMax;
      pb->lifetime = b.lifetime;
      pb->sizeStart = b.sizeStart;
      pb->sizeEnd = b.sizeEnd;
      pb->colorStart = b.colorStart;
      pb->colorEnd = b.colorEnd;
      pb->gravity = b.gravity;
      pb->look = b.look;
      pb->additive = b.additive;
      pb->glow = b.additive ? 1.0f : b.glow;
    }
    return root;
  };
  return p;
}

eng::PrefabPtr MakeFlyScoreTemplate() {
  auto p = std::make_shared<eng::Prefab>();
  p->name = "FlyScore";
  p->build = [](eng::Scene& s, const eng::Prefab&) {
    eng::GameObject* root = eng::CreateUIObject(s, "FlyScore", nullptr);
    root->GetComponent<eng::RectTransform>()->sizeDelta = {420.0f, 110.0f};
    auto* t = root->AddComponent<eng::Text>();
    t->text = "+0";
    t->fontSize = 72;
    t->bold = true;
    t->color = glm::vec4(1.0f, 0.96f, 0.55f, 1.0f);
    t->outlineColor = glm::vec4(0.25f, 0.12f, 0.0f, 0.9f);
    t->outlineWidth = 5.0f;
    root->AddComponent<FlyScore>();
    return root;
  };
  return p;
}

eng::PrefabPtr MakeFlyItemTemplate(PopupItemType type) {
  auto p = std::make_shared<eng::Prefab>();
  const bool heart = type == PopupItemType::heart;
  p->name = heart ? "FlyItemHeart" : "FlyItemBomb";
  p->build = [type, heart, name = p->name](eng::Scene& s, const eng::Prefab&) {
    eng::GameObject* root = eng::CreateUIObject(s, name, nullptr);
    root->GetComponent<eng::RectTransform>()->sizeDelta = {130.0f, 130.0f};
    auto* img = root->AddComponent<eng::Image>();
    img->sprite = GetArt(heart ? Art::Heart : Art::Bomb);
    img->preserveAspect = true;
    img->raycastTarget = false;
    auto* fi = root->AddComponent<FlyItem>();
    fi->type = type;
    return root;
  };
  return p;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return std::string();
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace

GameplayTemplates MakeGameplayTemplates() {
  GameplayTemplates t;
  t.bodyMaterial = std::make_shared<eng::PhysicMaterial>();
  for (size_t i = 0; i < kPalette.size(); ++i) {
    t.cubeMaterials.push_back(
        MakeMaterial("cube" + std::to_string(i), kPalette[i].color, 0.0f, 1.0f, kPalette[i].metal));
    t.trailColors.push_back(TrailColor(kPalette[i].color));
  }
  t.cube = MakeBodyTemplate({"Dorv", DorvCube::kTagDorv, "2", t.cubeMaterials[1], eng::MeshRenderer::Shape::RoundedBox, true,
                             nullptr, MakeMaterial("trim", {1.0f, 0.80f, 0.30f}, 0.25f, 1.0f, 1.0f)},
                            t.bodyMaterial);
  {
    eng::MaterialPtr body = MakeMaterial("bomb", {0.13f, 0.14f, 0.2f}, 0.0f, 1.0f);
    eng::MaterialPtr metal = MakeMaterial("bomb cap", {0.55f, 0.58f, 0.68f}, 0.0f, 0.6f, 1.0f);
    eng::MaterialPtr fuse = MakeMaterial("fuse", {0.85f, 0.69f, 0.48f});
    t.bomb = MakeBodyTemplate({"Bomb", DorvCube::kTagBomb, "", body, eng::MeshRenderer::Shape::Box, false,
                               [body, metal, fuse](eng::Scene& s, eng::GameObject* root) {
                                 BuildBombLook(s, root, body, metal, fuse);
                               }},
                              t.bodyMaterial);
  }
  {
    eng::MaterialPtr body = MakeMaterial("heart", {0.95f, 0.14f, 0.30f}, 0.12f, 1.0f);
    t.heart = MakeBodyTemplate({"Heart", DorvCube::kTagHeart, "", body, eng::MeshRenderer::Shape::Box, false,
                                [body](eng::Scene& s, eng::GameObject* root) { BuildHeartLook(s, root, body); }},
                               t.bodyMaterial);
  }
  using PB = eng::ParticleBurst;
  using S = PB::Shape;
  using L = PB::Look;
  // Down from the effect's stand onto the top of the cube (see MakeEffectTemplate).
  const glm::vec3 onCube{0.0f, -0.9f, 0.0f};
  // The lane is pale, so bursts are drawn blended in strong colours (added light would vanish
  // against it); only small white glints are added on top.
  // Merge: a flash, a ring of stars bursting outwards and a fountain of stars, all in the colour
  // of the cube the merge made (TintLikeCube), with white glints.
  t.mergeEffect = MakeEffectTemplate(
      "MergeEffect",
      {{S::Sphere, 1, 0.0f, 0.0f, 0.26f, 7.0f, 2.0f, {1.0f, 0.9f, 0.4f, 0.9f}, {1.0f, 0.75f, 0.2f, 0.0f}, 0.0f, L::Spark, false, 0.5f},
       {S::Ring, 20, 8.0f, 10.5f, 0.55f, 1.2f, 0.3f, {1.0f, 0.82f, 0.15f, 1.0f}, {1.0f, 0.45f, 0.05f, 0.0f}, 0.0f, L::Star, false, 0.12f},
       {S::Up, 14, 5.0f, 8.0f, 0.9f, 1.0f, 0.3f, {1.0f, 0.95f, 0.35f, 1.0f}, {1.0f, 0.55f, 0.1f, 0.0f}, -13.0f, L::Star,
        false, 0.15f},
       {S::Sphere, 10, 2.0f, 4.5f, 0.4f, 0.5f, 0.0f, {1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 0.8f, 0.0f}, 0.0f, L::Spark, true}},
      onCube, [](eng::GameObject* root) { root->AddComponent<TintLikeCube>(); });
  // Bomb hit (drawn in this order): dark smoke rising and spreading, a short white-hot core, a
  // fireball swelling and cooling to red, a shock ring racing out over the lane and fast sparks; the cubes nearby are
  // knocked outwards as the ring passes (BlastNudge), and the picture shakes briefly.
  t.bombEffect = MakeEffectTemplate(
      "BombEffect",
      {{S::Up, 14, 0.8f, 2.0f, 1.7f, 2.6f, 5.5f, {0.24f, 0.22f, 0.26f, 0.8f}, {0.42f, 0.4f, 0.44f, 0.0f}, 1.4f, L::Spark, false, 0.0f},
       {S::Sphere, 1, 0.0f, 0.0f, 0.14f, 7.0f, 5.0f, {1.0f, 0.96f, 0.8f, 0.95f}, {1.0f, 0.8f, 0.5f, 0.0f}, 0.0f, L::Spark, false, 0.85f},
       {S::Sphere, 1, 0.0f, 0.0f, 0.5f, 5.0f, 8.0f, {1.0f, 0.78f, 0.22f, 1.0f}, {1.0f, 0.35f, 0.06f, 0.0f}, 0.0f, L::Spark, false, 0.3f},
       {S::Sphere, 9, 1.0f, 2.4f, 0.7f, 3.4f, 5.5f, {1.0f, 0.48f, 0.06f, 1.0f}, {0.7f, 0.1f, 0.03f, 0.0f}, 0.6f, L::Spark, false, 0.2f},
       {S::Ring, 44, 10.0f, 11.5f, 0.45f, 1.1f, 0.45f, {1.0f, 0.86f, 0.5f, 1.0f}, {1.0f, 0.5f, 0.15f, 0.0f}, 0.0f, L::Spark, false, 0.5f},
       {S::Sphere, 28, 6.0f, 12.0f, 0.5f, 0.45f, 0.05f, {1.0f, 0.85f, 0.3f, 1.0f}, {1.0f, 0.45f, 0.1f, 0.0f}, -9.0f, L::Spark, false, 0.75f}},
      onCube, [](eng::GameObject* root) {
        root->AddComponent<ShakeOnEnable>();
        root->AddComponent<BlastNudge>();
      });
  // Bomb placed on the launcher: a violet flash, a shock ring around it and a few sparks up.
  t.bombAppearEffect = MakeEffectTemplate(
      "BombAppearEffect",
      {{S::Sphere, 1, 0.0f, 0.0f, 0.3f, 3.6f, 1.0f, {0.62f, 0.45f, 1.0f, 0.75f}, {0.45f, 0.3f, 1.0f, 0.0f}, 0.0f, L::Spark, false},
       {S::Ring, 22, 3.2f, 4.2f, 0.45f, 0.36f, 0.08f, {0.58f, 0.38f, 1.0f, 1.0f}, {0.35f, 0.2f, 0.85f, 0.0f}, 0.0f, L::Star, false},
       {S::Up, 8, 1.5f, 3.0f, 0.6f, 0.3f, 0.0f, {1.0f, 0.75f, 0.2f, 1.0f}, {1.0f, 0.4f, 0.05f, 0.0f}, -6.0f, L::Star, false}});
  // Heart merge: a pink flash, a fountain of pink and red stars and a soft ring.
  t.heartMergeEffect = MakeEffectTemplate(
      "HeartMergeEffect",
      {{S::Sphere, 1, 0.0f, 0.0f, 0.25f, 5.5f, 1.5f, {1.0f, 0.45f, 0.65f, 0.85f}, {1.0f, 0.3f, 0.5f, 0.0f}, 0.0f, L::Spark, false},
       {S::Up, 22, 3.0f, 6.5f, 1.1f, 0.55f, 0.15f, {1.0f, 0.3f, 0.55f, 1.0f}, {0.9f, 0.1f, 0.3f, 0.0f}, -9.0f, L::Star, false},
       {S::Ring, 16, 3.5f, 5.0f, 0.55f, 0.45f, 0.1f, {1.0f, 0.5f, 0.7f, 1.0f}, {1.0f, 0.25f, 0.45f, 0.0f}, 0.0f, L::Star, false},
       {S::Sphere, 10, 2.0f, 4.5f, 0.4f, 0.5f, 0.0f, {1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 0.85f, 0.9f, 0.0f}, 0.0f, L::Spark, true}},
      onCube);
  // The combo display's pulse: gold stars around the anchor under the display.
  t.comboEffect = MakeEffectTemplate(
      "ComboEffect",
      {{S::Ring, 24, 2.0f, 3.5f, 0.8f, 0.3f, 0.05f, {1.0f, 0.85f, 0.2f, 1.0f}, {1.0f, 0.45f, 0.1f, 0.0f}, 0.0f, L::Star, false},
       {S::Sphere, 12, 1.0f, 2.5f, 0.6f, 0.28f, 0.0f, {1.0f, 1.0f, 0.9f, 1.0f}, {1.0f, 0.8f, 0.3f, 0.0f}, 0.0f, L::Spark, true}});
  t.flyScore = MakeFlyScoreTemplate();
  t.flyItemBomb = MakeFlyItemTemplate(PopupItemType::bomb);
  t.flyItemHeart = MakeFlyItemTemplate(PopupItemType::heart);
  return t;
}

std::string ReadAsset(const std::string& name) {
  namespace fs = std::filesystem;
  std::vector<fs::path> places;
  // --assets DIR comes first, so a tuning change can be tried without a rebuild.
  if (eng::App* app = eng::App::Current(); app && !app->settings.assetsDir.empty()) {
    fs::path mine = fs::path(app->settings.assetsDir) / name;
    std::string text = ReadFile(mine);
    if (!text.empty()) {
      eng::log::Info("assets: ", name, " from ", mine.string());
      return text;
    }
    eng::log::Warn("assets: no ", name, " in ", app->settings.assetsDir, "; using the game's own");
  }
  // Next to the executable (a build folder in the checkout, or an installed game: bin/ or
  // games/ beside share/dorv-lane), then the checkout it was built from, then the system's.
  char exe[4096];
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    exe[n] = '\0';
    fs::path dir = fs::path(exe).parent_path();
    places.push_back(dir / "assets" / name);
    places.push_back(dir.parent_path() / "assets" / name);
    places.push_back(dir.parent_path() / "share" / "dorv-lane" / "assets" / name);
  }
#ifdef DORV_SOURCE_DIR
  places.push_back(fs::path(DORV_SOURCE_DIR) / "assets" / name);
#endif
  places.push_back(fs::path("/usr/share/dorv-lane/assets") / name);
  for (const fs::path& p : places) {
    std::string text = ReadFile(p);
    if (!text.empty()) return text;
  }
  return std::string();
}

GameplayConfig LoadGameplayConfig() {
  std::string text = ReadAsset("gameplay_config.json");
  if (!text.empty()) {
    if (auto c = GameplayConfig::FromJson(text)) return *c;
    eng::log::Warn("assets/gameplay_config.json is unreadable; using the built-in tuning");
  } else {
    eng::log::Warn("assets/gameplay_config.json not found; using the built-in tuning");
  }
  return GameplayConfig::FromJson(BuiltInGameplayConfig()).value_or(GameplayConfig{});
}

MapDefault LoadReadyMadeBoards() {
  std::string text = ReadAsset("boards.json");
  if (!text.empty()) {
    if (auto m = MapDefault::FromJson(text)) return *m;
    eng::log::Warn("assets/boards.json is unreadable; using the built-in boards");
  } else {
    eng::log::Warn("assets/boards.json not found; using the built-in boards");
  }
  return MapDefault::FromJson(BuiltInBoards()).value_or(MapDefault{});
}

const char* BuiltInGameplayConfig() {
  return R"json({
  "cubeMoveSpeed": 800,
  "jumpVelocity": 380,
  "physicGravityY": -15.81,
  "cubeDynamicFriction": 0.3,
  "cubeStaticFriction": 0.6,
  "cubeBounciness": 0,
  "cubeMass": 0.5,
  "cubeMoveDrag": 0,
  "cubeMoveAngleDrag": 0,
  "dorvTargetJumpY": 80,
  "dorvTargetJumpZ": 10
}
)json";
}

const char* BuiltInBoards() {
  return R"json({
  "listMapDefault": [
    {"score":36,"data":[{"p":{"x":0.1,"y":0.5,"z":8.7},"r":{"x":0.0,"y":90.0,"z":0.0},"v":16},{"p":{"x":-1.3,"y":0.5,"z":9.5},"r":{"x":0.0,"y":12.0,"z":0.0},"v":4},{"p":{"x":1.4,"y":0.5,"z":9.4},"r":{"x":0.0,"y":350.0,"z":0.0},"v":8},{"p":{"x":0.0,"y":0.5,"z":11.1},"r":{"x":0.0,"y":0.0,"z":0.0},"v":2}],"gunValue":8},
    {"score":120,"data":[{"p":{"x":-1.5,"y":0.5,"z":11.0},"r":{"x":0.0,"y":0.0,"z":0.0},"v":32},{"p":{"x":0.0,"y":0.5,"z":11.1},"r":{"x":0.0,"y":20.0,"z":0.0},"v":8},{"p":{"x":1.5,"y":0.5,"z":10.9},"r":{"x":0.0,"y":340.0,"z":0.0},"v":16},{"p":{"x":-0.8,"y":0.5,"z":8.8},"r":{"x":0.0,"y":45.0,"z":0.0},"v":2},{"p":{"x":0.9,"y":0.5,"z":8.3},"r":{"x":0.0,"y":5.0,"z":0.0},"v":4}],"gunValue":4},
    {"score":64,"data":[{"p":{"x":0.0,"y":0.5,"z":10.0},"r":{"x":0.0,"y":0.0,"z":0.0},"v":16},{"p":{"x":0.0,"y":1.5,"z":10.0},"r":{"x":0.0,"y":30.0,"z":0.0},"v":2},{"p":{"x":-1.6,"y":0.5,"z":10.7},"r":{"x":0.0,"y":300.0,"z":0.0},"v":8},{"p":{"x":1.6,"y":0.5,"z":10.5},"r":{"x":0.0,"y":60.0,"z":0.0},"v":4},{"p":{"x":-0.9,"y":0.5,"z":7.5},"r":{"x":0.0,"y":15.0,"z":0.0},"v":2}],"gunValue":2},
    {"score":250,"data":[{"p":{"x":-1.6,"y":0.5,"z":11.1},"r":{"x":0.0,"y":0.0,"z":0.0},"v":64},{"p":{"x":-0.5,"y":0.5,"z":11.1},"r":{"x":0.0,"y":0.0,"z":0.0},"v":32},{"p":{"x":0.6,"y":0.5,"z":11.1},"r":{"x":0.0,"y":0.0,"z":0.0},"v":16},{"p":{"x":1.7,"y":0.5,"z":11.1},"r":{"x":0.0,"y":0.0,"z":0.0},"v":8},{"p":{"x":0.0,"y":0.5,"z":8.9},"r":{"x":0.0,"y":25.0,"z":0.0},"v":4}],"gunValue":16},
    {"score":20,"data":[{"p":{"x":-1.0,"y":0.5,"z":9.7},"r":{"x":0.0,"y":10.0,"z":0.0},"v":4},{"p":{"x":1.0,"y":0.5,"z":9.5},"r":{"x":0.0,"y":350.0,"z":0.0},"v":2},{"p":{"x":0.1,"y":0.5,"z":11.3},"r":{"x":0.0,"y":90.0,"z":0.0},"v":8}],"gunValue":2},
    {"score":180,"data":[{"p":{"x":-1.7,"y":0.5,"z":11.2},"r":{"x":0.0,"y":0.0,"z":0.0},"v":2},{"p":{"x":-0.6,"y":0.5,"z":11.2},"r":{"x":0.0,"y":0.0,"z":0.0},"v":4},{"p":{"x":0.5,"y":0.5,"z":11.2},"r":{"x":0.0,"y":0.0,"z":0.0},"v":8},{"p":{"x":1.6,"y":0.5,"z":11.2},"r":{"x":0.0,"y":0.0,"z":0.0},"v":16},{"p":{"x":-1.1,"y":0.5,"z":9.1},"r":{"x":0.0,"y":30.0,"z":0.0},"v":32},{"p":{"x":1.0,"y":0.5,"z":8.7},"r":{"x":0.0,"y":330.0,"z":0.0},"v":2}],"gunValue":8}
  ]
}
)json";
}

}  // namespace content
