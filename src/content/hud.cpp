// The heads-up display of the game screen.
#include <algorithm>
#include <cmath>
#include <vector>

#include "content/art.h"
#include "content/popup_kit.h"
#include "core/DorvGun.h"
#include "core/FlyScore.h"
#include "core/ScoreManager.h"
#include "engine/render/render.h"
#include "engine/base/screen.h"
#include "engine/time/time.h"
#include "engine/tween/tween.h"
#include "ui/AnimationScale.h"
#include "ui/ManagerUI.h"

namespace content {
using namespace kit;

namespace {

// An empty count invites the offer: the badge turns green and shows "+" instead of a red "0"
// (the count text keeps its value; it is only not drawn).
class BadgeInvite : public eng::Component {
 public:
  eng::Text* count = nullptr;
  eng::Image* fill = nullptr;
  eng::GameObject* plus = nullptr;
  void Update() override {
    if (!count || !fill || !plus) return;
    const bool empty = count->text == "0";
    if (empty == empty_) return;
    empty_ = empty;
    count->drawAlpha = empty ? 0.0f : 1.0f;
    fill->color = empty ? kGreen : kRed;
    plus->SetActive(empty);
  }

 private:
  int empty_ = -1;
};

// A count badge on the lower right of a round button.
eng::Text* Badge(eng::Scene& s, eng::GameObject* button, float diameter) {
  const float d = diameter * 0.46f;
  eng::GameObject* b = Rect(s, "Badge", button, {diameter * 0.34f, -diameter * 0.34f}, {d, d});
  AddImage(b, kWhite, GetArt(Art::Circle))->raycastTarget = false;
  eng::GameObject* inner = Rect(s, "Fill", b, {0.0f, 0.0f}, {d - 10.0f, d - 10.0f});
  eng::Image* fill = AddImage(inner, kRed, GetArt(Art::Circle));
  fill->raycastTarget = false;
  eng::GameObject* t = Rect(s, "Count", b, {0.0f, 2.0f}, {d * 1.6f, d});
  eng::Text* text = AddText(t, "0", int(d * 0.56f), kWhite, true);
  eng::GameObject* plus = Rect(s, "Plus", b, {0.0f, 3.0f}, {d, d});
  AddText(plus, "+", int(d * 0.8f), kWhite, true)->raycastTarget = false;
  plus->SetActive(false);
  auto* invite = b->AddComponent<BadgeInvite>();
  invite->count = text;
  invite->fill = fill;
  invite->plus = plus;
  return text;
}

// The best score at home, where the score shows during play: shown once the top three is read
// and holds a score, and shrunk away on the first touch, as the logo is.
class HomeBest : public eng::Component {
 public:
  eng::GameObject* block = nullptr;
  eng::Text* value = nullptr;
  void Update() override {
    if (!block || done_) return;
    ManagerUI* ui = ManagerUI::instance;
    if (ui && ui->isStarted) {
      done_ = true;
      if (block->activeSelf()) {
        if (auto* a = block->GetComponent<AnimationScale>()) a->OnHideDisable();
        else block->SetActive(false);
      }
      return;
    }
    const int64_t best = ScoreManager::instance ? ScoreManager::instance->GetRank(false)[0] : 0;
    if (best <= 0 || best == shown_) return;
    shown_ = best;
    if (value) value->text = ScoreManager::FormatNumber(double(best));
    block->SetActive(true);
  }

 private:
  int64_t shown_ = 0;
  bool done_ = false;
};

// Floating scores. The combo bonus ("+16k") is one like a merge's, but it starts at the combo display
// (the launcher's combo anchor): it is drawn large and in gold, and after popping in it flies in
// an arc to the score, which gives a little jump when it lands.
class BonusFlight : public eng::Component {
 public:
  ManagerUI* ui = nullptr;
  static constexpr float kWait = 0.35f, kFlight = 0.6f, kMergeSeconds = 1.3f;
  void Update() override {
    const float dt = eng::time::Delta();
    for (eng::Transform* child : transform().children()) {
      FlyScore* fs = child->gameObject()->GetComponent<FlyScore>();
      if (!fs) continue;
      eng::GameObject* o = child->gameObject();
      const eng::ObjRef ref = o->ref();
      if (std::find(seen_.begin(), seen_.end(), ref) != seen_.end()) continue;
      seen_.push_back(ref);
      if (!IsBonus(*child)) {
        merges_.push_back({ref, glm::vec3(0.0f), 0.0f});
      } else {
        if (auto* t = o->GetComponent<eng::Text>()) {
          t->fontSize = 124;
          t->color = {1.0f, 0.80f, 0.18f, 1.0f};
          t->outlineColor = {0.32f, 0.14f, 0.0f, 1.0f};
          t->outlineWidth = 9.0f;
        }
        flights_.push_back({ref, child->position(), 0.0f});
      }
    }
    for (auto it = flights_.begin(); it != flights_.end();) {
      eng::GameObject* o = gameObject()->scene().Resolve(it->obj);
      if (!o) {
        it = flights_.erase(it);
        continue;
      }
      it->age += dt;
      if (it->age < kWait) {
        o->transform.SetPosition(it->from);
        ++it;
        continue;
      }
      const float t = std::min(1.0f, (it->age - kWait) / kFlight);
      const float k = eng::Evaluate(eng::Ease::InOutQuad, t);
      const glm::vec3 to = ScoreCentre(it->from);
      // An arc: up and over, landing on the score.
      const glm::vec3 mid = glm::mix(it->from, to, 0.5f) + glm::vec3(0.0f, 0.12f * float(eng::GameScreen().height), 0.0f);
      const glm::vec3 p = glm::mix(glm::mix(it->from, mid, k), glm::mix(mid, to, k), k);
      o->transform.SetPosition(p);
      if (t >= 1.0f) {
        if (ui && ui->txtScore) {
          eng::Transform& st = ui->txtScore->gameObject()->transform;
          eng::tween::Kill(&st, false);
          st.SetLocalScale(glm::vec3(1.3f));
          eng::tween::Scale(st, glm::vec3(1.0f), 0.3f).SetEase(eng::Ease::OutBack);
        }
        gameObject()->scene().Destroy(o);
        it = flights_.erase(it);
        continue;
      }
      ++it;
    }
    // A merge's "+N" goes after kMergeSeconds instead of lingering faded for two more seconds, so
    // a run of merges does not leave a pile of pale texts over the heap.
    for (auto it = merges_.begin(); it != merges_.end();) {
      eng::GameObject* o = gameObject()->scene().Resolve(it->obj);
      it->age += dt;
      if (o && it->age >= kMergeSeconds) gameObject()->scene().Destroy(o);
      if (!o || it->age >= kMergeSeconds) it = merges_.erase(it);
      else ++it;
    }
    // Forget the texts that are gone.
    seen_.erase(std::remove_if(seen_.begin(), seen_.end(), [this](const eng::ObjRef& r) { return !gameObject()->scene().Resolve(r); }),
                seen_.end());
  }

 private:
  struct Flight {
    eng::ObjRef obj;
    glm::vec3 from;
    float age;
  };
  // A floating score that started straight below the combo anchor on screen.
  static bool IsBonus(const eng::Transform& t) {
    DorvGun* gun = DorvGun::instance;
    if (!gun || !gun->objComboEffect || !gun->m_camera) return false;
    const glm::vec3 anchor = gun->m_camera->WorldToScreenPoint(gun->objComboEffect->transform.position());
    return std::fabs(anchor.x - t.position().x) < 2.0f;
  }
  glm::vec3 ScoreCentre(const glm::vec3& fallback) const {
    if (!ui || !ui->txtScore) return fallback;
    glm::vec2 c[4];
    ui->txtScore->gameObject()->GetComponent<eng::RectTransform>()->GetWorldCorners(c);
    return {0.5f * (c[0].x + c[2].x), 0.5f * (c[0].y + c[2].y), 0.0f};
  }
  std::vector<eng::ObjRef> seen_;
  std::vector<Flight> flights_, merges_;
};

}  // namespace

eng::GameObject* BuildHud(eng::Scene& s, eng::GameObject* managerObj, ManagerUI* ui) {
  // Top bar: anchored to the top edge; its distance from the edge follows the safe area.
  eng::GameObject* top = eng::CreateUIObject(s, "TopUI", managerObj);
  auto* topRt = top->GetComponent<eng::RectTransform>();
  topRt->Set({0.0f, 1.0f}, {1.0f, 1.0f}, {0.5f, 1.0f}, {0.0f, -80.0f}, {0.0f, 200.0f});
  ui->rectTransformTopUI = topRt;

  const glm::vec4 hudButton{0.153f, 0.188f, 0.353f, 0.72f};  // translucent navy
  constexpr float kD = 150.0f;

  // Settings / pause.
  ButtonParts setting = RoundButton(s, "btnSetting", top, {120.0f, -10.0f}, kD, hudButton, GetArt(Art::Gear),
                                    0.66f, {0.0f, 0.5f});
  setting.obj->AddComponent<AnimationScale>();
  setting.button->AddListener([ui] { ui->OnSettingTapped(); });
  ui->btnSetting = setting.obj;
  ui->imgButtonSetting = setting.icon;
  ui->imagePause = GetArt(Art::Pause);

  // Score block.
  eng::GameObject* score = Rect(s, "objGameplayScore", top, {0.0f, -10.0f}, {520.0f, 200.0f});
  score->AddComponent<AnimationScale>();
  eng::GameObject* label = Rect(s, "Label", score, {0.0f, 66.0f}, {260.0f, 60.0f});
  Outline(AddText(label, "SCORE", 44, kWhite, true), kInk, 5.0f);
  // The value's box ends 35 units short of the bomb button (at 780 - 75 from the left of 1080)
  // and every score shrinks into it, so even "2,147,483,647" leaves a clear gap, also while
  // both scale out with their overshoot.
  eng::GameObject* value = Rect(s, "txtScore", score, {0.0f, -20.0f}, {260.0f, 130.0f});
  ui->txtScore = AddText(value, "0", 112, kWhite, true);
  ui->txtScore->bestFit = true;
  Outline(ui->txtScore, kInk, 10.0f);
  ui->objGameplayScore = score;

  // The best score, in the score's place before play.
  eng::GameObject* best = Rect(s, "objHomeBest", top, {0.0f, -10.0f}, {520.0f, 200.0f});
  best->AddComponent<AnimationScale>();
  Outline(AddText(Rect(s, "Label", best, {0.0f, 66.0f}, {260.0f, 60.0f}), "BEST", 44, kWhite, true), kInk, 5.0f);
  eng::Text* bestValue = AddText(Rect(s, "txtBest", best, {0.0f, -20.0f}, {300.0f, 110.0f}), "0", 92, kOrange, true);
  bestValue->bestFit = true;
  Outline(bestValue, kInk, 9.0f);
  best->SetActive(false);
  auto* homeBest = top->AddComponent<HomeBest>();
  homeBest->block = best;
  homeBest->value = bestValue;

  // Bomb and heart.
  ButtonParts heart = RoundButton(s, "btnHeart", top, {-120.0f, -10.0f}, kD, hudButton, GetArt(Art::Heart), 0.7f,
                                  {1.0f, 0.5f});
  heart.obj->AddComponent<AnimationScale>();
  heart.button->AddListener([ui] { ui->OnHeartTapped(); });
  ui->txtHeart = Badge(s, heart.obj, kD);
  ui->btnHeart = heart.obj;

  ButtonParts bomb = RoundButton(s, "btnBomb", top, {-300.0f, -10.0f}, kD, hudButton, GetArt(Art::Bomb), 0.7f,
                                 {1.0f, 0.5f});
  bomb.obj->AddComponent<AnimationScale>();
  bomb.button->AddListener([ui] { ui->OnBombTapped(); });
  ui->txtBomb = Badge(s, bomb.obj, kD);
  ui->btnBomb = bomb.obj;

  // Play has not begun: the counters and the score wait for the first touch.
  score->SetActive(false);
  heart.obj->SetActive(false);
  bomb.obj->SetActive(false);

  // Logo and slide hint, shown before play.
  // Below the top bar (the score pops in where the top bar is while the logo shrinks away).
  eng::GameObject* logo = Rect(s, "objLogo", managerObj, {0.0f, 420.0f}, {420.0f, 420.0f});
  eng::Image* logoImg = AddImage(logo, kWhite, GetArt(Art::Logo));
  logoImg->raycastTarget = false;
  logoImg->preserveAspect = true;
  logo->AddComponent<AnimationScale>();
  ui->objLogo = logo;

  // Between the red line and the waiting cube, clear of both (also at the overshoot of its
  // scaling); the heap reaches down to the red line.
  eng::GameObject* slide = Rect(s, "txtSlide", managerObj, {0.0f, -474.0f}, {980.0f, 90.0f});
  eng::Text* slideText = AddText(slide, "Slide to aim, release to throw", 54, kWhite, true);
  slideText->bestFit = true;
  Outline(slideText, kInk, 6.0f);
  slide->AddComponent<AnimationScale>();
  ui->txtSlide = slide;

  // The combo display sits at the left of the lane just above the red line, below the heap:
  // merges happen in the heap, up the screen, and their hops rise from there towards the top, so
  // they do not pass here (only a heap grown nearly to the line reaches it, and the display shows
  // only while a combo runs). At 0.62 of its size the display is 260 units (130 px at 540 x 960) wide and
  // keeps 48 units from the screen's edge. Floating scores start over the heap, right of it.
  managerObj->AddComponent<BonusFlight>()->ui = ui;
  eng::GameObject* combo = Rect(s, "ComboParent", managerObj, {-540.0f + 48.0f + 130.0f, 960.0f - 1200.0f}, {420.0f, 340.0f});
  combo->transform.SetLocalScale(glm::vec3(0.62f));
  return combo;
}

}  // namespace content
