// The heads-up display of the game screen.
#include "content/art.h"
#include "content/popup_kit.h"
#include "core/ScoreManager.h"
#include "ui/AnimationScale.h"
#include "ui/ManagerUI.h"

namespace content {
using namespace kit;

namespace {

// A count badge on the lower right of a round button.
eng::Text* Badge(eng::Scene& s, eng::GameObject* button, float diameter) {
  const float d = diameter * 0.46f;
  eng::GameObject* b = Rect(s, "Badge", button, {diameter * 0.34f, -diameter * 0.34f}, {d, d});
  AddImage(b, kWhite, GetArt(Art::Circle))->raycastTarget = false;
  eng::GameObject* inner = Rect(s, "Fill", b, {0.0f, 0.0f}, {d - 10.0f, d - 10.0f});
  AddImage(inner, kRed, GetArt(Art::Circle))->raycastTarget = false;
  eng::GameObject* t = Rect(s, "Count", b, {0.0f, 2.0f}, {d * 1.6f, d});
  eng::Text* text = AddText(t, "0", int(d * 0.56f), kWhite, true);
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
  eng::GameObject* slide = Rect(s, "txtSlide", managerObj, {0.0f, -544.0f}, {980.0f, 90.0f});
  eng::Text* slideText = AddText(slide, "Slide to aim, release to throw", 54, kWhite, true);
  slideText->bestFit = true;
  Outline(slideText, kInk, 6.0f);
  slide->AddComponent<AnimationScale>();
  ui->txtSlide = slide;

  // The combo display sits over the sky in the top left corner, under the pause button, where
  // merge hops do not pass: seen from the camera, a cube rising to 8 above the floor against the
  // lane's left wall comes no nearer the left edge than about a quarter of the width (more the
  // higher up the screen), and the display (at 0.6 of its size its title is about 110 px wide
  // at 540 x 960) ends short of that. Floating scores start over the heap, right of it.
  eng::GameObject* combo = Rect(s, "ComboParent", managerObj, {-416.0f, 526.0f}, {420.0f, 300.0f});
  combo->transform.SetLocalScale(glm::vec3(0.6f));
  return combo;
}

}  // namespace content
