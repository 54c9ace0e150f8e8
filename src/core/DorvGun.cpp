// The launcher: input, launching, spawning on the launcher, effects, merge results and combos.
#include "core/DorvGun.h"

#include <algorithm>
#include <cmath>

#include "core/ComboUI.h"
#include "core/Const.h"
#include "core/DorvCube.h"
#include "core/FlyScore.h"
#include "core/GameData.h"
#include "core/ScreenNotifications.h"
#include "engine/base/check.h"
#include "engine/base/random.h"
#include "engine/base/screen.h"
#include "engine/base/log.h"
#include "engine/gui/gui.h"
#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "engine/time/time.h"
#include "engine/tween/tween.h"
#include "engine/base/trace.h"

// Turns pointer input into launches, and merges reported by the cubes into doubled cubes, score
// and combos. Update feeds the three mouse handlers; a release detaches currentDorv, pushes it and
// books SpawnNewDorv, and placing an item on the launcher cancels that booking. The contact rules
// in DorvCube reach SpawnNewDorvAt through `instance`; it counts the combo, scores, swaps the two
// bodies for the result and throws it. GetTarget, called there, also refreshes currentMaxValue,
// which limits the random cubes drawn for the launcher, so merges feed back into spawning.
DorvGun* DorvGun::instance = nullptr;

namespace {
// Looks the screen up again while managerUI is null; the result can still be null, so callers test
// it.
ScreenNotifications* UI(DorvGun& gun) {
  if (!gun.managerUI) gun.managerUI = ScreenNotifications::Current();
  return gun.managerUI;
}
bool PopupShown(DorvGun& gun) {
  ScreenNotifications* ui = UI(gun);
  return ui && ui->IsPopupShown();
}
void PlaySound(int index) {
  if (ScreenNotifications* s = ScreenNotifications::Current()) s->PlaySound(index);
}
}  // namespace

void DorvGun::Awake() { instance = this; }

void DorvGun::OnDestroy() {
  // A launcher that has since taken over `instance` must not be cleared by the old one's removal.
  if (instance == this) instance = nullptr;
}

void DorvGun::Start() {
  m_camera = eng::Camera::main();
  startPosition = transform().localPosition();
  managerUI = ScreenNotifications::Current();
  // The combo anchor: 5 units in front of the camera, 50 pixels below the combo display (a
  // screen object's world position is its point on screen in pixels).
  if (objComboEffect && comboUI && m_camera) {
    glm::vec3 screen = comboUI->transform().position();
    objComboEffect->transform.SetPosition(m_camera->ScreenToWorldPoint({screen.x, screen.y - 50.0f, 5.0f}));
  }
  // The scene authors the colour steps; a launcher without them is a mistake of the scene's.
  DORV_CHECK(!dorvMaterials.empty(), return, "DorvGun: the scene gave the launcher no cube materials");
  DORV_CHECK(!trailColors.empty(), return, "DorvGun: the scene gave the launcher no trail colours");
}

void DorvGun::Update() {
  eng::Input& in = eng::GameInput();
  // Down comes before held, so the drag origin is fresh when ActionMouse reads it in the same
  // frame; up comes last, so a launch starts from the position just dragged to.
  if (in.GetMouseButtonDown()) ActionMouseDown();
  if (in.GetMouseButton()) ActionMouse();
  if (in.GetMouseButtonUp()) ActionMouseUp();
}

bool DorvGun::TapOverlapUI() const {
  const eng::EventSystem& events = eng::EventSystem::current();
  return events.currentSelectedGameObject() != nullptr || events.IsPointerOverUI(eng::GameInput().mousePosition());
}

void DorvGun::ActionMouseDown() {
  // Cleared before the test, so a refused press stays refused while it is held and when it is
  // released.
  pressOnBoard = false;
  if (TapOverlapUI() || PopupShown(*this)) return;
  pressOnBoard = true;
  if (ScreenNotifications* ui = UI(*this)) ui->OnGamePlay();
  startPosition = transform().localPosition();
  if (!m_camera) m_camera = eng::Camera::main();
  // Kept in DragX units, not pixels, so ActionMouse can subtract it directly.
  startMousePosition = glm::vec3(DragX(eng::GameInput().mousePosition().x), 0.0f, 0.0f);
}

// In a 540 x 960 window, screenX 405 gives nx 0.5, and 0.5 * 0.6009 * 0.5625 is about 0.169; the
// middle, 270, gives 0. The lower limit of 1 on both sizes prevents a division by zero.
float DorvGun::DragX(float screenX) {
  const eng::Screen& screen = eng::GameScreen();
  const float w = float(std::max(1, screen.width)), h = float(std::max(1, screen.height));
  // Evaluated in the same order as the camera's screen-to-world mapping at depth 1 once was, so
  // a recorded game's drags land on the same launcher positions to the last bit.
  const float th = std::tan(glm::radians(2.0f * kDragHalfAngleDegrees) * 0.5f);
  const float nx = screenX / w * 2.0f - 1.0f;
  return nx * 1.0f * th * (w / h);
}

void DorvGun::ActionMouse() {
  if (!pressOnBoard || TapOverlapUI() || PopupShown(*this)) return;
  // Measured from the start of the press, not added up frame by frame, so a finger that overshoots
  // the bound has to come back to it before the launcher moves again. A finger going right lowers
  // local x: from 0.05, a dx of 0.3 gives -0.25, clamped to -0.17.
  const float dx = DragX(eng::GameInput().mousePosition().x) - startMousePosition.x;
  float x = std::clamp(startPosition.x - dx, -BOUND_X_DORV_GUN, BOUND_X_DORV_GUN);
  transform().SetLocalPosition({x, startPosition.y, startPosition.z});
}

void DorvGun::ActionMouseUp() {
  const bool launch = pressOnBoard && !TapOverlapUI() && !PopupShown(*this);
  pressOnBoard = false;
  if (launch) OnReleaseDorv();
}

void DorvGun::OnReleaseDorv() {
  eng::GameObject* body = currentDorv.get();
  // Between a launch and the next spawn nothing waits here, so a release in that gap does nothing.
  if (!body) return;
  PlaySound(2);
  eng::trace::Event("launch", {{"kind", body->tag}, {"value", body->GetComponent<DorvCube>() && body->tag == DorvCube::kTagDorv ? body->GetComponent<DorvCube>()->currentValue : 0}, {"x", transform().localPosition().x}});
  // Losing its parent puts the body on the board: DorvCube's contact rules and GetTarget both pass
  // over bodies that have one.
  body->transform.SetParent(nullptr, true);
  if (auto* rb = body->GetComponent<eng::Rigidbody>()) rb->AddForce(glm::vec3(0.0f, 0.0f, 1.0f) * dorvMovingSpeed);
  // Items are paid for only here, when they leave the launcher.
  if (body->tag == DorvCube::kTagBomb) {
    GameData::bomb(GameData::bomb() - 1);
    eng::trace::Event("item_paid", {{"item", "bomb"}, {"left", GameData::bomb()}});
    if (ScreenNotifications* ui = UI(*this)) ui->UpdateTextBomb();
  } else if (body->tag == DorvCube::kTagHeart) {
    GameData::heart(GameData::heart() - 1);
    eng::trace::Event("item_paid", {{"item", "heart"}, {"left", GameData::heart()}});
    if (ScreenNotifications* ui = UI(*this)) ui->UpdateTextHeart();
  }
  // SpawnHeart and SpawnBomb destroy whatever this refers to; left set, it would let them remove
  // the body just launched.
  currentDorv = nullptr;
  if (objLine) objLine->SetActive(false);
  Invoke("SpawnNewDorv", spawnDorvTimeStep, [this] { SpawnNewDorv(); });
}

eng::GameObject* DorvGun::SpawnOnLauncher(const eng::PrefabPtr& prefab) {
  if (objLine) objLine->SetActive(true);
  // An item placed during the delay after a launch must drop the booked cube, which would
  // otherwise arrive on top of it and take over currentDorv.
  CancelInvoke("SpawnNewDorv");
  DORV_CHECK(prefab, return nullptr, "DorvGun: missing template");
  eng::Scene& scene = gameObject()->scene();
  eng::GameObject* obj = scene.Instantiate(*prefab, transform().position(), glm::quat(1, 0, 0, 0), gameObject());
  if (obj) obj->transform.SetLocalPosition(glm::vec3(0.0f));
  currentDorv = obj;
  return obj;
}

void DorvGun::SpawnInitDorv(int32_t value) {
  if (eng::GameObject* obj = SpawnOnLauncher(prefab_dorv))
    if (auto* c = obj->GetComponent<DorvCube>()) c->SetupValue(value, true);
}

// Value 0 makes SetupValue draw 2^k, with k from minRandom to the smaller of maxCubeValue and
// currentMaxValue: with 1, 6 and 4 the cube is 2, 4, 8 or 16. The trail comes on despite the
// false, which the random case does not consult.
void DorvGun::SpawnNewDorv() {
  if (eng::GameObject* obj = SpawnOnLauncher(prefab_dorv))
    if (auto* c = obj->GetComponent<DorvCube>()) c->SetupValue(0, false);
}

void DorvGun::SpawnHeart() {
  // The body it replaces was never paid for: no count changes.
  if (eng::GameObject* old = currentDorv.get()) old->scene().Destroy(old);
  // SpawnOnLauncher returns before assigning currentDorv when the template is missing, so the
  // destroyed body must be forgotten here.
  currentDorv = nullptr;
  if (eng::GameObject* obj = SpawnOnLauncher(prefab_heart))
    if (auto* c = obj->GetComponent<DorvCube>()) c->SetupValue(0, false);
}

void DorvGun::SpawnBomb() {
  if (eng::GameObject* old = currentDorv.get()) old->scene().Destroy(old);
  currentDorv = nullptr;
  if (eng::GameObject* obj = SpawnOnLauncher(prefab_bomb)) {
    if (auto* c = obj->GetComponent<DorvCube>()) c->SetupValue(0, false);
    // The position overload adds no kEffectOffset, so this effect appears at the bomb itself.
    SpawnEffect(obj->transform.position(), effectBombAppear);
  }
}

void DorvGun::SpawnEffect(eng::GameObject* obj) { SpawnEffect(obj, prefab_mergeEffect); }

void DorvGun::SpawnEffect(eng::GameObject* obj, const eng::PrefabPtr& effect) {
  if (!obj) return;
  SpawnEffect(obj->transform.position() + kEffectOffset, effect);
}

void DorvGun::SpawnEffect(const glm::vec3& position, const eng::PrefabPtr& effect) {
  if (!effect) return;
  eng::Scene& scene = gameObject()->scene();
  if (eng::GameObject* fx = scene.Instantiate(*effect, position, glm::quat(1, 0, 0, 0), nullptr))
    scene.Destroy(fx, kEffectLifetime);
}

void DorvGun::ExecuteActionDelay(float delay, std::function<void()> action) {
  StartRoutine(eng::Routine().WaitSeconds(delay).Then([action] {
    if (action) action();
  }));
}

// Display only: without a template, screen or camera no text appears, while the callers add the
// score separately.
void DorvGun::CreateFlyScore(const glm::vec3& worldPos, int64_t value) {
  ScreenNotifications* ui = UI(*this);
  if (!prefab_flyScore || !ui || !m_camera) return;
  glm::vec3 screen = m_camera->WorldToScreenPoint(worldPos);
  eng::GameObject* fly = gameObject()->scene().Instantiate(*prefab_flyScore, glm::vec3(screen.x, screen.y, 0.0f),
                                                           glm::quat(1, 0, 0, 0), ui->FlyScoreLayer());
  if (!fly) return;
  if (auto* fs = fly->GetComponent<FlyScore>()) fs->UpdateViewValue(value);
}

// `value` is the doubled value, so value / 2 is what the merged cube held: two 16s arrive as 32
// and score 16.
void DorvGun::SpawnNewDorvAt(eng::GameObject* dorv1, eng::GameObject* dorv2, const glm::vec3& position,
                             int64_t value, bool isHeart) {
  ScreenNotifications* ui = UI(*this);
  eng::trace::Event("merge", {{"values", {value / 2, value / 2}}, {"value", value}, {"heart", isHeart}, {"position", {position.x, position.y, position.z}}});
  if (value >= Const::MIN_CUBE_VALUE_FOR_REWARD && ui) ui->OnShowPopupCubeCreated(value);
  CheckCombo();
  if (ui) ui->VibratePeek();
  CreateFlyScore(position, value / 2);
  if (ui) ui->IncreaseScore(value / 2);

  eng::Scene& scene = gameObject()->scene();
  if (value >= Const::MAX_CUBE_VALUE) {
    // The cap: both bodies leave the board and no cube is made.
    if (isHeart) SpawnEffect(dorv1, effectHeartMerge);
    else SpawnEffect(dorv1);
    scene.Destroy(dorv1);
    scene.Destroy(dorv2);
    return;
  }
  if (!prefab_dorv) return;
  // Made in place rather than under the launcher and detached: the same pose, and the body is
  // simulated from its first step.
  eng::GameObject* cube = scene.Instantiate(*prefab_dorv, position, glm::quat(1, 0, 0, 0), nullptr);
  if (!cube) return;
  DorvCube* dc = cube->GetComponent<DorvCube>();
  if (dc) dc->SetupValue(value, false);
  scene.Destroy(dorv1);
  scene.Destroy(dorv2);
  if (isHeart) SpawnEffect(cube, effectHeartMerge);
  else SpawnEffect(cube);

  // The replaced cubes hold value / 2, so they cannot be picked as the target even if the search
  // still finds them.
  eng::GameObject* target = GetTarget(value, cube);
  eng::trace::Event("merge_move", {{"value", value}, {"target", target ? eng::trace::Fields({target->transform.position().x, target->transform.position().y, target->transform.position().z}) : eng::trace::Fields()}});
  glm::vec3 d(0.0f, dorvTargetJumpY, dorvTargetJumpZ);
  if (target) {
    // The upper end is exclusive, so r is 1 to 8: five draws in eight jump onto the target, the
    // other three take the push below.
    const int r = eng::GameRandom().Range(1, 9);
    const glm::vec3 tp = target->transform.position();
    if (r >= 4) {
      // Jump onto the target: straight line in x and z, one hop of (target height + 5).
      glm::vec3 end = RandomBound(tp, 0.5f);
      eng::Ref<DorvCube> ref(dc);
      eng::tween::Jump(cube->transform, end, tp.y + 5.0f, 1, 2.0f)
          .SetEase(eng::Ease::Linear)
          .OnComplete([ref] {
            if (DorvCube* c = ref.get()) c->isTweening = false;
          });
      if (dc) {
        // While this is set, a cube that touches the result stops its own fall or jump. The flag
        // is cleared on completion, or by StopFalling when the result lands early.
        dc->isTweening = true;
        dc->StartRotateRandom();
      }
      return;
    }
    const glm::vec3 m = (tp + cube->transform.position()) * 0.5f;
    d = glm::vec3(2.0f * tp.x, m.y + dorvTargetJumpY, dorvTargetJumpZ);
  }
  // Normalising leaves dorvJumpSpeed as the whole strength of the push. With the default tuning
  // and no target, (0, 80, 10) becomes about (0, 377, 47).
  if (auto* rb = cube->GetComponent<eng::Rigidbody>()) rb->AddForce(glm::normalize(d) * dorvJumpSpeed);
  if (dc) dc->StartRotateRandom();
}

eng::GameObject* DorvGun::GetTarget(int64_t value, eng::GameObject* sender) {
  eng::GameObject* target = nullptr;
  int a = 1;
  for (DorvCube* c : gameObject()->scene().FindObjectsOfType<DorvCube>()) {
    eng::GameObject* o = c->gameObject();
    if (!o->transform.parent() && o != sender && c->currentValue == value) target = o;
    // The maximum also counts the sender and the body waiting on the launcher, although neither
    // can be the target. Starting from 1 keeps the bound for random cubes at 1 or more.
    a = std::max(a, DorvCube::Exponent(c->currentValue));
  }
  currentMaxValue = a;
  return target;
}

glm::vec3 DorvGun::RandomBound(const glm::vec3& pos, float bound) {
  eng::Random& rnd = eng::GameRandom();
  float x = rnd.Range(pos.x - bound, pos.x + bound);
  float z = rnd.Range(pos.z - bound, pos.z + bound);
  return {x, pos.y, z};
}

void DorvGun::CheckCombo() {
  const float now = eng::time::Now();
  // nextTimeCombo starts at FLT_MAX, so the launcher's first merge takes this branch, counts 1 and
  // books a payout. After that, with a step of 3, merges at 10, 12 and 14 s count 1, 2 and 3, and
  // the payout comes at 17 s.
  if (now <= nextTimeCombo) {
    ++combo;
    CountDownResetCombo();
    if (combo < 2) {
      PlaySound(1);
    } else {
      if (comboUI) comboUI->ShowCombo(combo);
      if (ScreenNotifications* s = ScreenNotifications::Current()) s->PlayComboSound(combo);
    }
  } else {
    // The window has closed: a new count, and no bonus unless another merge follows in time.
    combo = 1;
    PlaySound(1);
  }
  nextTimeCombo = now + float(comboTimeStep);
}

void DorvGun::CountDownResetCombo() {
  // Without the cancel, the payout booked by the previous merge would still fire and end the combo
  // early.
  CancelInvoke("ResetCombo");
  Invoke("ResetCombo", float(comboTimeStep), [this] { ResetCombo(); });
}

void DorvGun::ResetCombo() {
  // The bonus grows with the square of the count: 2 merges pay 4096, 3 pay 9216.
  const int64_t bonus = int64_t(float(combo) * float(combo)) * 1024;
  eng::trace::Event("combo_paid", {{"combo", combo}, {"bonus", bonus}});
  if (objComboEffect) CreateFlyScore(objComboEffect->transform.position(), bonus);
  if (ScreenNotifications* ui = UI(*this)) ui->IncreaseScore(bonus);
  combo = 0;
}
