// The lane: floor, walls, camera, light, sensors and the launcher's parent.
#include "content/lane.h"

#include <cmath>

#include "content/content.h"
#include "content/gameplay_content.h"
#include "core/DestroyArea.h"
#include "core/DorvCube.h"
#include "core/HintLineCheck.h"
#include "engine/app/app.h"
#include "engine/base/log.h"
#include "engine/physics/physics.h"
#include "engine/time/time.h"
#include "engine/tween/tween.h"
#include "ui/ManagerUI.h"

namespace content {

namespace {

eng::MaterialPtr Mat(const char* name, glm::vec3 c, float emission = 0.0f) {
  auto m = std::make_shared<eng::Material>();
  m->name = name;
  m->color = glm::vec4(c, 1.0f);
  m->emission = emission;
  return m;
}

// A static box: a collider of `size` centred at `center`, optionally drawn.
eng::GameObject* StaticBox(eng::Scene& s, const char* name, glm::vec3 center, glm::vec3 size, eng::MaterialPtr look,
                           const eng::PhysicMaterialPtr& phys) {
  eng::GameObject* o = s.CreateObject(name);
  o->layer = kLayerLane;
  o->transform.SetPosition(center);
  auto* col = o->AddComponent<eng::BoxCollider>();
  col->size = size;
  col->material = phys;
  if (look) {
    o->transform.SetLocalScale(size);
    col->size = glm::vec3(1.0f);
    auto* mr = o->AddComponent<eng::MeshRenderer>();
    mr->material = look;
    mr->castShadow = false;
  }
  return o;
}

// A drawn box without a collider.
eng::GameObject* Decoration(eng::Scene& s, const char* name, glm::vec3 center, glm::vec3 size, eng::MaterialPtr look,
                            eng::MeshRenderer::Shape shape = eng::MeshRenderer::Shape::Box) {
  eng::GameObject* o = s.CreateObject(name);
  o->transform.SetPosition(center);
  o->transform.SetLocalScale(size);
  auto* mr = o->AddComponent<eng::MeshRenderer>();
  mr->material = look;
  mr->shape = shape;
  mr->castShadow = false;
  return o;
}

eng::GameObject* Sensor(eng::Scene& s, const char* name, float nearZ, float farZ, float height) {
  eng::GameObject* o = s.CreateObject(name);
  o->layer = kLayerLane;
  o->transform.SetPosition({0.0f, height * 0.5f, (nearZ + farZ) * 0.5f});
  auto* col = o->AddComponent<eng::BoxCollider>();
  col->isTrigger = true;
  col->triggerMask = kMaskBodies;
  col->size = {kLaneHalfWidth * 2.0f, height, farZ - nearZ};
  return o;
}

// Shakes the camera's picture after ShakeCamera: a few decaying sines per axis (its own, so the
// game's random stream is not touched and a seeded game stays the same game).
class CameraShake : public eng::Component {
 public:
  static CameraShake* instance;
  eng::Camera* camera = nullptr;
  void Awake() override { instance = this; }
  void OnDestroy() override {
    if (instance == this) instance = nullptr;
  }
  void Kick(float strength, float seconds) {
    strength_ = std::max(strength_ * Remaining(), strength);
    seconds_ = std::max(seconds, 0.01f);
    age_ = 0.0f;
  }
  void Update() override {
    if (!camera) return;
    if (strength_ <= 0.0f) return;
    age_ += eng::GameClock().unscaledDeltaTime;
    const float k = Remaining();
    if (k <= 0.0f) {
      strength_ = 0.0f;
      camera->shakeOffset = glm::vec3(0.0f);
      return;
    }
    const float t = age_ * 38.0f, a = strength_ * k * k;
    camera->shakeOffset = a * glm::vec3(std::sin(t) * 0.8f + std::sin(t * 2.3f + 1.1f) * 0.35f,
                                        std::sin(t * 1.3f + 2.0f) * 0.7f + std::sin(t * 2.9f) * 0.25f, 0.0f);
  }

 private:
  float Remaining() const { return strength_ > 0.0f ? std::clamp(1.0f - age_ / seconds_, 0.0f, 1.0f) : 0.0f; }
  float strength_ = 0.0f, seconds_ = 1.0f, age_ = 0.0f;
};
CameraShake* CameraShake::instance = nullptr;

// Watches the warning zone beside its sensor: the game time a body last rested in it (slow,
// not just passing through). Looks only: the rules of losing stay the sensor's.
class ZoneWatch : public eng::Component {
 public:
  float lastRest = -1.0f;
  void OnTriggerStay(eng::Collider& other) override {
    eng::Rigidbody* rb = other.attachedRigidbody();
    if (!rb || other.transform().parent()) return;  // a body waiting on the launcher
    if (glm::length(rb->velocity()) < 1.5f) lastRest = eng::time::Now();
  }
};

// The red line pulses (wider, brighter, solid) while a body rests in the warning zone.
class RedLinePulse : public eng::Component {
 public:
  eng::LineRenderer* line = nullptr;
  ZoneWatch* watch = nullptr;
  glm::vec4 color{0.95f, 0.12f, 0.12f, 1.0f};
  float width = 0.12f;
  void Update() override {
    if (!line) return;
    const bool inZone = watch && watch->lastRest >= 0.0f && eng::time::Now() - watch->lastRest < 0.1f;
    phase_ = inZone ? phase_ + eng::GameClock().unscaledDeltaTime : 0.0f;
    const float pulse = inZone ? 0.5f + 0.5f * std::sin(phase_ * 9.0f - 1.5708f) : 0.0f;
    line->width = width * (1.0f + 1.2f * pulse);
    line->color = glm::mix(color, glm::vec4(1.0f, 0.62f, 0.5f, 1.0f), pulse * 0.7f);
    line->dashed = !inZone;
  }

 private:
  float phase_ = 0.0f;
};

// Holds the camera at its home framing until play starts, then glides it (unscaled time, eased
// both ways) to the play framing; a scene reload (replay) starts at home again. A heap too big
// for the home framing (tall, or reaching towards the launcher) moves the home camera back towards
// kHomeFarCamera, as far as it takes for the whole heap to fit between the logo and the play
// prompt, across the width; a heap that does not fit even there (a full lane) is drawn from there.
class CameraDirector : public eng::Component {
 public:
  eng::Camera* camera = nullptr;
  eng::GameObject* comboAnchor = nullptr;
  eng::Transform* comboDisplay = nullptr;
  static constexpr float kRefit = 0.2f;      // seconds between fits of the home framing
  static constexpr float kFollow = 6.0f;     // how fast the home framing follows a fit (1/s)
  void Update() override {
    const float dt = eng::GameClock().unscaledDeltaTime;
    const bool started = ManagerUI::instance && ManagerUI::instance->isStarted;
    if (!started) {
      sinceFit_ += dt;
      if (sinceFit_ >= kRefit || !fitted_) {
        sinceFit_ = 0.0f;
        target_ = FitHome();
        if (!fitted_) homeBack_ = target_;
        fitted_ = true;
      }
      const float before = homeBack_;
      homeBack_ += (target_ - homeBack_) * std::min(1.0f, dt * kFollow);
      if (std::fabs(target_ - homeBack_) < 1e-3f) homeBack_ = target_;
      if (homeBack_ != before) Place(Home());
      return;
    }
    if (glide_ >= 1.0f) {
      FollowHops(dt);
      return;
    }
    if (glide_ == 0.0f) from_ = Home();
    glide_ = std::min(1.0f, glide_ + dt / kGlideSeconds);
    const float k = eng::Evaluate(eng::Ease::InOutQuad, glide_);
    Place(Mix(from_, kPlayCamera, k));
  }
  // In play the picture widens while a cube rises (or is on its way up) near the top of the
  // window (40 px at 540 x 960: it may pass behind the score, not out of sight), up to kMaxWiden
  // times the play framing's, and while cubes resting on others reach above the band below the
  // score (150 px), up to kMaxWidenResting times: the field of view opens and the camera tilts up
  // together, about the waiting cube, which stays where it is on screen. It opens quickly, ahead
  // of a hop (the top of a pushed cube's flight is known from its speed), and closes slowly once
  // the cube is down.
  static constexpr float kAirTop = 1.0f - 2.0f * 40.0f / 960.0f;     // of the half height, from the middle
  static constexpr float kRestTop = 1.0f - 2.0f * 150.0f / 960.0f;
  static constexpr float kMaxWiden = 1.3f, kMaxWidenResting = 1.6f;
  static constexpr float kOpenRate = 7.0f, kCloseRate = 2.5f;  // 1/s
  float widen_ = 1.0f;
  void FollowHops(float dt) {
    const CameraPose& base = kPlayCamera;
    const float h0 = glm::radians(base.fov) * 0.5f;
    const float t = glm::radians(base.pitch);
    const glm::vec3 fwd(0.0f, -std::sin(t), std::cos(t)), up(0.0f, std::cos(t), std::sin(t));
    const auto angle = [&](const glm::vec3& p) {
      const glm::vec3 d = p - base.position;
      return std::atan2(glm::dot(d, up), std::max(0.1f, glm::dot(d, fwd)));
    };
    // The pinned point: the waiting cube's middle, as a share of the half height from the middle.
    const float pin = std::tan(angle({0.0f, kLauncherHeight, 0.0f})) / std::tan(h0);
    const float g = std::max(1.0f, -eng::GamePhysics().gravity().y);
    float air = -10.0f, rest = -10.0f;  // the highest angles above the play framing's axis
    for (DorvCube* c : gameObject()->scene().FindObjectsOfType<DorvCube>()) {
      const eng::Transform& tr = c->gameObject()->transform;
      if (tr.parent()) continue;
      glm::vec3 p = tr.position();
      if (p.y < 1.2f) continue;  // on the floor: in view
      const auto* rb = c->gameObject()->GetComponent<eng::Rigidbody>();
      const glm::vec3 v = rb ? rb->velocity() : glm::vec3(0.0f);
      // Slow, not in a jump, and no higher than a stack of four: resting on others (the top of a
      // hop is slow too, but higher).
      if (!c->isTweening && glm::length(v) < 0.5f && p.y < 3.6f) {
        rest = std::max(rest, angle(p + glm::vec3(0.0f, 0.6f, 0.0f)));
        continue;
      }
      if (v.y > 0.0f) p.y += v.y * v.y / (2.0f * g);
      p.y += 0.8f;  // the top of a turned cube
      air = std::max(air, angle(p));
    }
    const float target = std::max(Fit(air, kAirTop, kMaxWiden, h0, pin), Fit(rest, kRestTop, kMaxWidenResting, h0, pin));
    const float before = widen_;
    widen_ += (target - widen_) * std::min(1.0f, dt * (target > widen_ ? kOpenRate : kCloseRate));
    if (std::fabs(target - widen_) < 1e-4f) widen_ = target;
    if (widen_ == before) return;
    const float h = widen_ * h0;
    CameraPose pose = base;
    pose.pitch = base.pitch - glm::degrees(Axis(h, h0, pin));
    pose.fov = glm::degrees(2.0f * h);
    Place(pose);
  }
  // The least widening (1 to `most`) that brings the angle `need` under the band's top `top`.
  static float Fit(float need, float top, float most, float h0, float pin) {
    if (need <= Top(h0, h0, pin, top)) return 1.0f;
    float lo = 1.0f, hi = most;
    for (int i = 0; i < 12; ++i) {
      const float mid = 0.5f * (lo + hi);
      (Top(mid * h0, h0, pin, top) >= need ? hi : lo) = mid;
    }
    return hi;
  }
  // For a half field of view h: how far up the axis turns from the play framing's (half field h0)
  // so that the pinned point (a share `pin` of the half height from the middle) stays, and the
  // angle above the play framing's axis a band's top (a share of the half height) then has.
  static float Axis(float h, float h0, float pin) { return std::atan(pin * std::tan(h0)) - std::atan(pin * std::tan(h)); }
  static float Top(float h, float h0, float pin, float top) { return Axis(h, h0, pin) + std::atan(top * std::tan(h)); }

  void Place(const CameraPose& pose) {
    if (!camera) return;
    Pose(pose);
    if (comboAnchor && comboDisplay) {
      // As far in front of the camera as makes the combo effects the size they are at 5 units
      // in front of the home camera.
      const float depth = 5.0f * std::tan(glm::radians(kCameraFieldOfView) * 0.5f) / std::tan(glm::radians(pose.fov) * 0.5f);
      const glm::vec3 screen = comboDisplay->position();
      comboAnchor->transform.SetPosition(camera->ScreenToWorldPoint({screen.x, screen.y - 50.0f, depth}));
    }
  }

 private:
  static CameraPose Mix(const CameraPose& a, const CameraPose& b, float k) { return MixPoses(a, b, k); }
  void Pose(const CameraPose& pose) {
    camera->transform().SetPosition(pose.position);
    camera->transform().SetEulerAngles({pose.pitch, 0.0f, 0.0f});
    camera->fieldOfView = pose.fov;
    // The near plane moves out with the camera, so the depth buffer keeps telling a label from
    // the face it lies on.
    camera->nearClip = std::clamp(0.04f * pose.position.y, 0.1f, 2.0f);
  }
  // From the home framing (0) back to kHomeFarCamera (1).
  CameraPose Home() const { return Mix(kHomeCamera, kHomeFarCamera, homeBack_); }
  // The least share of the way back to kHomeFarCamera at which every cube on the board fits (1
  // when the heap does not fit even there).
  float FitHome() {
    if (!camera) return 0.0f;
    corners_.clear();
    for (DorvCube* c : gameObject()->scene().FindObjectsOfType<DorvCube>()) {
      const eng::Transform& t = c->gameObject()->transform;
      if (t.parent()) continue;  // the waiting body
      const glm::vec3 p = t.position();
      if (p.y < -1.0f) continue;
      for (int i = 0; i < 8; ++i) corners_.push_back(p + 0.5f * glm::vec3(i & 1 ? 1 : -1, i & 2 ? 1 : -1, i & 4 ? 1 : -1));
    }
    if (corners_.empty()) return 0.0f;
    const CameraPose saved{camera->transform().position(), camera->transform().eulerAngles().x, camera->fieldOfView};
    float lo = 0.0f, hi = 1.0f;
    if (!Fits(kHomeFarCamera)) {
      hi = 1.0f;
    } else if (!Fits(kHomeCamera)) {
      for (int i = 0; i < 8; ++i) {
        const float mid = 0.5f * (lo + hi);
        (Fits(Mix(kHomeCamera, kHomeFarCamera, mid)) ? hi : lo) = mid;
      }
    } else {
      hi = 0.0f;
    }
    Pose(saved);
    return hi;
  }
  // Between the logo and the play prompt (36 % and 75 % of the height from the top), inside the
  // width, at 540 x 960 and any window of that shape.
  bool Fits(const CameraPose& pose) {
    Pose(pose);
    const float w = float(eng::GameScreen().width), h = float(eng::GameScreen().height);
    for (const glm::vec3& q : corners_) {
      const glm::vec3 sp = camera->WorldToScreenPoint(q);
      if (sp.z <= 0.1f || sp.x < 0.02f * w || sp.x > 0.98f * w || sp.y > 0.64f * h || sp.y < 0.25f * h) return false;
    }
    return true;
  }
  std::vector<glm::vec3> corners_;
  CameraPose from_ = kHomeCamera;
  float glide_ = 0.0f, homeBack_ = 0.0f, target_ = 0.0f, sinceFit_ = 0.0f;
  bool fitted_ = false;
};

}  // namespace

CameraPose MixPoses(const CameraPose& a, const CameraPose& b, float k) {
  // Each pose's point of interest: where its view axis meets the plane of the cubes' centres.
  struct Look { glm::vec3 at; float distance, halfHeight; };
  const auto look = [](const CameraPose& p) {
    const float t = glm::radians(p.pitch);
    const glm::vec3 fwd(0.0f, -std::sin(t), std::cos(t));
    const float d = std::max(0.5f, (p.position.y - 0.5f) / std::max(0.05f, std::sin(t)));
    return Look{p.position + fwd * d, d, d * std::tan(glm::radians(p.fov) * 0.5f)};
  };
  const Look la = look(a), lb = look(b);
  CameraPose m;
  m.pitch = glm::mix(a.pitch, b.pitch, k);
  m.fov = glm::mix(a.fov, b.fov, k);
  const float halfHeight = la.halfHeight * std::pow(lb.halfHeight / la.halfHeight, k);
  const float d = halfHeight / std::tan(glm::radians(m.fov) * 0.5f);
  const float t = glm::radians(m.pitch);
  m.position = glm::mix(la.at, lb.at, k) - glm::vec3(0.0f, -std::sin(t), std::cos(t)) * d;
  // The ends exactly as given.
  if (k <= 0.0f) return a;
  if (k >= 1.0f) return b;
  return m;
}

void DirectCamera(eng::Scene& s, eng::Camera* camera, eng::GameObject* comboAnchor, eng::Transform* comboDisplay) {
  eng::GameObject* o = s.CreateObject("CameraDirector");
  auto* d = o->AddComponent<CameraDirector>();
  d->camera = camera;
  d->comboAnchor = comboAnchor;
  d->comboDisplay = comboDisplay;
  d->Place(kHomeCamera);
}

bool CameraShakeEnabled() {
  eng::App* app = eng::App::Current();
  if (!app) return true;
  auto it = app->settings.extra.find("camera-shake");
  if (it == app->settings.extra.end()) return true;
  const std::string& v = it->second;
  if (v == "off" || v == "0" || v == "false" || v == "no") return false;
  if (!(v == "on" || v == "1" || v == "true" || v == "yes")) {
    static bool warned = false;
    if (!warned) eng::log::Warn("--camera-shake ", v, " is not on or off; the shake stays on");
    warned = true;
  }
  return true;
}

void ShakeCamera(float strength, float seconds) {
  if (!CameraShakeEnabled() || !CameraShake::instance) return;
  CameraShake::instance->Kick(strength, seconds);
}

void RegisterLookSettings() {
  eng::DeclareSetting({"camera-shake", "on|off", "the short camera shake of a bomb blast (on by default)",
                       eng::SettingSpec::Kind::Text});
}

LaneRefs BuildLane(eng::Scene& s) {
  LaneRefs refs;

  eng::GameObject* env = s.CreateObject("Environment");
  auto* e = env->AddComponent<eng::Environment>();
  e->fogColor = {0.70f, 0.84f, 0.98f, 1.0f};
  // The light comes from above and behind the camera, so the cubes' fronts (what the camera
  // sees of the front row, the numbers a player reads first) are lit almost as well as tops.
  e->lightDirection = glm::normalize(glm::vec3(-0.3f, -0.8f, 0.75f));
  // Fog only far beyond the lane, wherever the camera stands (the play camera is 50 units back).
  e->fogStart = 90.0f;
  e->fogEnd = 200.0f;

  // Camera behind and above the launcher, looking down the lane.
  eng::GameObject* camObj = s.CreateObject("Main Camera");
  camObj->tag = "MainCamera";
  // Placed for play until DirectCamera takes over (see kPlayCamera).
  camObj->transform.SetPosition(kPlayCamera.position);
  camObj->transform.SetEulerAngles({kPlayCamera.pitch, 0.0f, 0.0f});
  refs.camera = camObj->AddComponent<eng::Camera>();
  refs.camera->fieldOfView = kPlayCamera.fov;
  refs.camera->backgroundColor = {0.70f, 0.84f, 0.98f, 1.0f};
  refs.camera->skyGradient = true;
  refs.camera->skyTopColor = {0.27f, 0.50f, 0.92f};
  camObj->AddComponent<CameraShake>()->camera = refs.camera;

  // The lane itself: a floor slab and tall walls (cubes thrown up by a merge stay inside);
  // the walls are drawn as low rails.
  auto lanePhys = std::make_shared<eng::PhysicMaterial>();
  lanePhys->dynamicFriction = 0.3f;
  lanePhys->staticFriction = 0.6f;
  const float length = kLaneEndZ - kLaneStartZ;
  const float midZ = (kLaneEndZ + kLaneStartZ) * 0.5f;
  const float wallT = 0.4f, wallH = 30.0f;
  StaticBox(s, "Floor", {0.0f, -0.5f, midZ}, {kLaneHalfWidth * 2.0f + 2.0f * wallT, 1.0f, length},
            Mat("floor", {0.93f, 0.90f, 0.86f}), lanePhys);
  StaticBox(s, "WallLeft", {-(kLaneHalfWidth + wallT * 0.5f), wallH * 0.5f, midZ}, {wallT, wallH, length}, nullptr,
            lanePhys);
  StaticBox(s, "WallRight", {kLaneHalfWidth + wallT * 0.5f, wallH * 0.5f, midZ}, {wallT, wallH, length}, nullptr,
            lanePhys);
  StaticBox(s, "WallEnd", {0.0f, wallH * 0.5f, kLaneEndZ + wallT * 0.5f}, {kLaneHalfWidth * 2.0f + 2.0f * wallT, wallH, wallT},
            nullptr, lanePhys);
  auto rail = Mat("rail", {0.36f, 0.40f, 0.52f});
  // The side rails run on under the end rail's corners, so no seam shows where they meet.
  Decoration(s, "RailLeft", {-(kLaneHalfWidth + wallT * 0.5f), 0.35f, midZ + wallT * 0.5f}, {wallT, 0.7f, length + wallT}, rail);
  Decoration(s, "RailRight", {kLaneHalfWidth + wallT * 0.5f, 0.35f, midZ + wallT * 0.5f}, {wallT, 0.7f, length + wallT}, rail);
  Decoration(s, "RailEnd", {0.0f, 0.6f, kLaneEndZ + wallT * 0.5f}, {kLaneHalfWidth * 2.0f + 2.0f * wallT, 1.2f, wallT}, rail);
  // Stripes along the floor help the eye judge the sideways aim.
  auto stripe = Mat("stripe", {0.86f, 0.83f, 0.80f});
  for (int i = -1; i <= 1; i += 2)
    Decoration(s, "Stripe", {float(i) * 1.3f, 0.005f, midZ + 1.0f}, {0.05f, 0.01f, length - 4.0f}, stripe,
               eng::MeshRenderer::Shape::Plane);
  // The launcher's pad.
  Decoration(s, "LauncherPad", {0.0f, 0.005f, 0.0f}, {kLaneHalfWidth * 2.0f, 0.01f, 1.6f}, Mat("pad", {0.80f, 0.84f, 0.92f}),
             eng::MeshRenderer::Shape::Plane);

  // Warning zone, red line and clearing volume.
  refs.warningZone = Sensor(s, "HintLineCheck", kWarningNearZ, kWarningFarZ, 3.0f);
  refs.warningZone->AddComponent<HintLineCheck>();
  auto* watch = refs.warningZone->AddComponent<ZoneWatch>();
  refs.redLine = s.CreateObject("RedLine");
  auto* lr = refs.redLine->AddComponent<eng::LineRenderer>();
  lr->useWorldSpace = true;
  lr->positions = {{-kLaneHalfWidth, 0.02f, kWarningFarZ}, {kLaneHalfWidth, 0.02f, kWarningFarZ}};
  lr->width = 0.12f;
  lr->color = {0.95f, 0.12f, 0.12f, 1.0f};
  lr->dashed = true;
  lr->dashLength = 0.3f;
  auto* pulse = refs.redLine->AddComponent<RedLinePulse>();
  pulse->line = lr;
  pulse->watch = watch;
  pulse->color = lr->color;
  pulse->width = lr->width;
  refs.redLine->SetActive(false);
  refs.destroyArea = Sensor(s, "DestroyArea", kClearNearZ, kClearFarZ, 6.0f);
  refs.destroyArea->AddComponent<DestroyArea>();
  refs.destroyArea->SetActive(false);

  // The launcher's parent (see kLauncherParentScale).
  refs.launcherParent = s.CreateObject("LauncherParent");
  refs.launcherParent->transform.SetPosition({0.0f, kLauncherHeight, 0.0f});
  refs.launcherParent->transform.SetEulerAngles({0.0f, 180.0f, 0.0f});
  refs.launcherParent->transform.SetLocalScale(glm::vec3(kLauncherParentScale));
  return refs;
}

}  // namespace content
