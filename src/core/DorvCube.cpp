// Cube values, looks and the contact rules between launchable bodies.
#include "core/DorvCube.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include <glm/gtx/euler_angles.hpp>

#include "core/DorvGun.h"
#include "engine/base/random.h"
#include "engine/base/log.h"
#include "engine/time/time.h"
#include "engine/tween/tween.h"
#include "engine/base/trace.h"

bool DorvCube::isDorv() const { return gameObject()->tag == kTagDorv; }
bool DorvCube::isBomb() const { return gameObject()->tag == kTagBomb; }
bool DorvCube::isHeart() const { return gameObject()->tag == kTagHeart; }

int DorvCube::Exponent(int64_t value) {
  if (value < 2) return 0;
  // Exact for powers of two; anything else (never stored by the game) rounds down.
  return 63 - std::countl_zero(uint64_t(value));
}

std::string DorvCube::LabelText(int64_t value) {
  if (value > 9000) return std::to_string(value / 1000) + "k";
  return std::to_string(value);
}

void DorvCube::Awake() {
  eng::GameObject* go = gameObject();
  if (listText.empty()) listText = go->GetComponentsInChildren<eng::TextMesh>(true);
  if (!trail) {
    if (eng::Transform* t = go->transform.Find("trail")) trail = t->gameObject();
  }
  // Merge results are pushed and spun in the frame they are made, before they start.
  rg = go->GetComponent<eng::Rigidbody>();
}

void DorvCube::Start() {
  rg = gameObject()->GetComponent<eng::Rigidbody>();
  if (initValue != 0) SetupValue(initValue, false);
}

void DorvCube::SetupValue(int64_t value, bool trailEnable) {
  if (isHeart() || isBomb()) return;
  DorvGun* gun = DorvGun::instance;
  const int materials = gun ? int(gun->dorvMaterials.size()) : 0;
  if (value != 0) {
    currentValue = value;
    const int k = Exponent(value);
    if (materials > 0) ChangeCubeColor(k % materials, trailEnable);
    if (trailEnable && trail) trail->SetActive(true);
    UpdateViewValue();
    return;
  }
  // A new cube for the launcher: an exponent from minRandom up to the largest cube on the
  // board, capped by maxCubeValue. A minRandom above that bound gives minRandom.
  int upper = gun ? std::min(gun->maxCubeValue, gun->currentMaxValue) : 1;
  int k = eng::GameRandom().Range(minRandom, upper + 1);
  k = std::clamp(k, 1, 62);
  currentValue = int64_t(1) << k;
  if (materials > 0) ChangeCubeColor(k % materials, true);
  if (trail) trail->SetActive(true);
  UpdateViewValue();
}

void DorvCube::ChangeCubeColor(int index, bool updateTrailColor) {
  DorvGun* gun = DorvGun::instance;
  if (!gun || gun->dorvMaterials.empty()) {
    eng::log::Error("DorvCube: the launcher has no cube materials");
    return;
  }
  index = std::clamp(index, 0, int(gun->dorvMaterials.size()) - 1);
  // The renderer may sit on a child (the drawing of a body can be animated apart from it).
  if (auto* mr = gameObject()->GetComponentInChildren<eng::MeshRenderer>(true))
    mr->material = gun->dorvMaterials[size_t(index)];
  if (!updateTrailColor || gun->trailColors.empty() || !trail) return;
  const glm::vec3 c = gun->trailColors[size_t(std::min(index, int(gun->trailColors.size()) - 1))];
  if (auto* tr = trail->GetComponent<eng::TrailRenderer>()) {
    // One colour that fades out along the trail.
    tr->colorGradient.SetKeys({{c, 0.0f}, {c, 1.0f}}, {{1.0f, 0.0f}, {0.0f, 1.0f}});
  }
}

void DorvCube::UpdateViewValue() {
  const std::string text = LabelText(currentValue);
  for (eng::TextMesh* label : listText) {
    if (!label) continue;
    label->text = text;
    label->ResizeToNatural();
  }
}

void DorvCube::StartRotateRandom() {
  if (!rg) rg = gameObject()->GetComponent<eng::Rigidbody>();
  if (!rg) return;
  // A random orientation read as Euler angles in degrees (each in [0, 360)), applied once as
  // a torque of the opposite sign.
  glm::mat4 m = glm::mat4_cast(eng::GameRandom().Rotation());
  float yaw = 0, pitch = 0, roll = 0;
  glm::extractEulerAngleYXZ(m, yaw, pitch, roll);
  auto wrap = [](float rad) {
    float d = std::fmod(glm::degrees(rad), 360.0f);
    if (d < 0) d += 360.0f;
    return d >= 360.0f ? d - 360.0f : d;
  };
  rg->AddTorque(-glm::vec3(wrap(pitch), wrap(yaw), wrap(roll)));
}

void DorvCube::RotateRandom() {
  Invoke("StartRotateRandom", 0.1f, [this] { StartRotateRandom(); });
}

void DorvCube::StopFalling() {
  if (rg) {
    glm::vec3 v = rg->velocity();
    if (v.y < 0.0f) rg->SetVelocity(glm::vec3(0.0f));
  }
  isTweening = false;
  eng::tween::Kill(&transform(), false);
}

void DorvCube::OnCollisionEnter(const eng::Collision& collision) {
  eng::GameObject* other = collision.gameObject;
  if (!other) return;
  // The rules accept a body whose removal is pending (removal takes effect at the end of the
  // frame): the physics layer still reports the other contacts of the step in which the removal
  // was asked, so a bomb touching two cubes takes both, and the merge stamps keep a merged cube
  // out of further merges.
  // The body waiting on the launcher is not on the board yet: a cube that rolls back against
  // it must not merge it away (the launcher would stay empty) or be bombed by it.
  if (transform().parent() || other->transform.parent()) return;
  DorvCube* otherCube = other->GetComponent<DorvCube>();
  const bool otherIsDorv = other->tag == kTagDorv && otherCube;

  // A bomb takes the cube it hits with it: an effect, no score, no sound.
  if (isBomb() && otherIsDorv) {
    eng::trace::Event("contact", {{"rule", "bomb"}, {"value", otherCube->currentValue}});
    if (DorvGun* gun = DorvGun::instance) gun->SpawnEffect(other, gun->effectBomb);
    gameObject()->scene().Destroy(gameObject());
    gameObject()->scene().Destroy(other);
    return;
  }
  // A heart doubles the cube it hits; the result appears where the heart is.
  if (isHeart() && otherIsDorv) {
    eng::trace::Event("contact", {{"rule", "heart"}, {"value", otherCube->currentValue}});
    otherCube->Merge(this, true);
    return;
  }
  // Contacts with items are handled by the item's own rules.
  if (!otherIsDorv || !isDorv()) return;

  // Landing on top of another cube, or touching a cube in its jump, ends our own fall or jump.
  if (transform().position().y > other->transform.position().y + kLandingHeight) StopFalling();
  if (otherCube->isTweening) StopFalling();

  if (otherCube->currentValue == currentValue) {
    eng::trace::Event("contact", {{"rule", "merge"}, {"value", currentValue}});
    // The first call wins (the stamps block the others): the result is created where this
    // cube, whose handler ran first, is.
    otherCube->Merge(this, false);
    Merge(otherCube, false);
    if (trail) trail->SetActive(false);
  }
}

void DorvCube::Merge(DorvCube* dorv, bool isHeart) {
  if (!dorv) return;
  const float now = eng::time::Now();
  if (now - lastTimeMerge < kMergeCooldown || now - dorv->lastTimeMerge < kMergeCooldown) return;
  if (DorvGun* gun = DorvGun::instance) {
    gun->SpawnNewDorvAt(gameObject(), dorv->gameObject(), dorv->transform().position(), currentValue * 2,
                        isHeart);
  } else {
    eng::log::Error("DorvCube: merge without a launcher");
  }
  dorv->lastTimeMerge = now;
  lastTimeMerge = now;
}
