// Combo counting, its bonus and the combo display; floating score texts and fly items.
#include "core_fixture.h"
#include "core/ComboUI.h"
#include "core/FlyItem.h"
#include "core/FlyScore.h"
#include "core/GameData.h"
#include "core/PopupItemType.h"
#include "engine/base/screen.h"
#include "engine/gui/gui.h"
#include "ui/ManagerUI.h"

namespace coretest {
namespace {

using ComboTest = MainScene;

std::vector<FlyScore*> FlyScores(eng::Scene& s) { return s.FindObjectsOfType<FlyScore>(); }

TEST_F(ComboTest, FloatingScoresStartBelowTheTopBarAndClearOfEachOther) {
  ManagerUI* ui = ManagerUI::instance;
  ASSERT_NE(ui, nullptr);
  const float h = float(eng::GameScreen().height);
  auto make = [&](glm::vec2 at) {
    eng::GameObject* o = scene().Instantiate(*gun->prefab_flyScore, glm::vec3(at, 0.0f), glm::quat(1, 0, 0, 0),
                                             ui->gameObject());
    return o->transform.position();
  };
  const glm::vec3 a = make({270.0f, 500.0f});
  const glm::vec3 b = make({275.0f, 505.0f});  // a second merge at almost the same point
  EXPECT_NEAR(a.y, 500.0f, 1e-3f);
  EXPECT_LT(b.y, a.y - 30.0f) << "placed below the first, not on it";
  const glm::vec3 c = make({100.0f, h - 20.0f});  // a merge thrown up behind the top bar
  EXPECT_LE(c.y, h * 0.66f + 1e-3f);
}

TEST_F(ComboTest, FirstMergePaysAndALoneLaterMergeDoesNot) {
  ASSERT_EQ(gun->combo, 0);
  const int64_t s0 = Score();
  gun->CheckCombo();  // the window starts open
  EXPECT_EQ(gun->combo, 1);
  h->Seconds(2.9f);
  EXPECT_EQ(Score(), s0);
  h->Seconds(0.2f);
  EXPECT_EQ(Score(), s0 + 1024);
  EXPECT_EQ(gun->combo, 0);
  h->Seconds(1.0f);  // 4 s after that merge: the window has closed
  gun->CheckCombo();
  EXPECT_EQ(gun->combo, 1);
  EXPECT_FALSE(gun->IsInvoking("ResetCombo"));
  h->Seconds(4.0f);
  EXPECT_EQ(Score(), s0 + 1024);
  EXPECT_FALSE(gun->comboUI->holder->activeSelf());
}

TEST_F(ComboTest, ThreeMergesASecondApartPayNineKThreeSecondsAfterTheLast) {
  gun->CheckCombo();
  h->Seconds(3.1f);  // the first merge's 1024 is paid
  h->Seconds(1.0f);
  const int64_t s0 = Score();
  gun->CheckCombo();  // a lone merge: count 1, no reset
  h->Seconds(1.0f);
  gun->CheckCombo();
  EXPECT_EQ(gun->combo, 2);
  ComboUI* ui = gun->comboUI;
  EXPECT_TRUE(ui->holder->activeSelf());
  EXPECT_EQ(ui->images[0]->sprite, ui->numberImages[2]);
  h->Seconds(1.0f);
  gun->CheckCombo();
  EXPECT_EQ(gun->combo, 3);
  EXPECT_EQ(ui->images[0]->sprite, ui->numberImages[3]);
  const size_t flyBefore = FlyScores(scene()).size();
  h->Seconds(2.9f);
  EXPECT_EQ(Score(), s0);
  h->Seconds(0.2f);
  EXPECT_EQ(Score(), s0 + 9216);
  std::vector<FlyScore*> fly = FlyScores(scene());
  ASSERT_EQ(fly.size(), flyBefore + 1);
  EXPECT_EQ(fly.back()->text->text, "+9k");
  EXPECT_EQ(fly.back()->transform().parent(), &ManagerUI::instance->transform());
  // The display animates out 3 s after its last refresh and its holder goes 5 s later.
  h->Seconds(5.0f);
  EXPECT_FALSE(ui->holder->activeSelf());
}

TEST_F(ComboTest, DisplayShowsTwoAndThreeDigitsAndCapsAt999) {
  ComboUI* ui = gun->comboUI;
  struct Case {
    int combo;
    std::array<bool, 3> visible;
    std::array<int, 3> digits;  // -1: not checked
  };
  const Case cases[] = {
      {2, {true, false, false}, {2, -1, -1}},
      {12, {true, true, false}, {1, 2, -1}},
      {105, {true, true, true}, {1, 0, 5}},
      {1000, {true, true, true}, {9, 9, 9}},
      {123456, {true, true, true}, {9, 9, 9}},
  };
  for (const Case& c : cases) {
    ui->ShowCombo(c.combo);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(ui->images[i]->gameObject()->activeSelf(), c.visible[i]) << c.combo << " digit " << i;
      if (c.digits[i] >= 0) {
        EXPECT_EQ(ui->images[i]->sprite, ui->numberImages[size_t(c.digits[i])]) << c.combo;
      }
    }
  }
  // Popping in: from 3x back to 1x, with the combo effect at the anchor.
  h->Seconds(0.5f);
  EXPECT_NEAR(ui->holder->transform.localScale().x, 1.0f, 1e-4f);
  EXPECT_NE(h->Find("ComboEffect"), nullptr);
}

// The ink's left and right edges of a shown combo digit, in the holder's units.
std::pair<float, float> InkSpan(eng::Image* img) {
  const eng::Sprite& sp = *img->sprite;
  int first = sp.width, last = -1;
  for (int y = 0; y < sp.height; ++y)
    for (int x = 0; x < sp.width; ++x)
      if (sp.rgba[(size_t(y) * size_t(sp.width) + size_t(x)) * 4 + 3] > 8) {
        first = std::min(first, x);
        last = std::max(last, x);
      }
  auto* rt = img->gameObject()->GetComponent<eng::RectTransform>();
  const float scale = rt->sizeDelta.x / float(sp.width);
  const float left = rt->anchoredPosition().x - 0.5f * rt->sizeDelta.x;
  return {left + float(first) * scale, left + float(last + 1) * scale};
}

TEST_F(ComboTest, DigitsSitAsCloseAsTheirInkAllowsAndStayCentred) {
  ComboUI* ui = gun->comboUI;
  auto gapAndMiddle = [&](int combo) {
    ui->ShowCombo(combo);
    h->Frame();  // the row lays the shown digits out
    const auto a = InkSpan(ui->images[0]), b = InkSpan(ui->images[1]);
    return std::pair<float, float>{b.first - a.second, 0.5f * (a.first + b.second)};
  };
  const auto [gap80, mid80] = gapAndMiddle(80);
  const auto [gap12, mid12] = gapAndMiddle(12);  // a narrow "1": no hole after it
  const auto [gap11, mid11] = gapAndMiddle(11);
  EXPECT_GT(gap80, 0.0f);
  EXPECT_NEAR(gap12, gap80, 2.0f);
  EXPECT_NEAR(gap11, gap80, 2.0f);
  for (float mid : {mid80, mid12, mid11}) EXPECT_NEAR(mid, 0.0f, 2.0f);
}

TEST_F(ComboTest, MergeFloatsItsScoreWhereItHappened) {
  DorvCube* a = PlaceCube(512, {-1.0f, 0.5f, 10.0f});
  DorvCube* b = PlaceCube(512, {0.0f, 0.5f, 10.0f});
  Touch(a, b);
  std::vector<FlyScore*> fly = FlyScores(scene());
  ASSERT_EQ(fly.size(), 1u);
  EXPECT_EQ(fly[0]->text->text, "+512");
  const glm::vec3 onScreen = eng::Camera::main()->WorldToScreenPoint({-1.0f, 0.5f, 10.0f});
  EXPECT_NEAR(fly[0]->transform().position().x, onScreen.x, 0.5f);
  EXPECT_NEAR(fly[0]->transform().position().y, onScreen.y, 0.5f);
  // It rises 2 screen-layer units a frame, popping in or not: 1 window pixel at 540 x 960.
  ASSERT_EQ(eng::GameScreen().width, 540);
  for (int i = 0; i < 3; ++i) {
    const glm::vec3 before = fly[0]->transform().position();
    const glm::vec3 localBefore = fly[0]->transform().localPosition();
    h->Frame();
    EXPECT_NEAR(fly[0]->transform().position().y - before.y, 1.0f, 1e-3f);
    EXPECT_NEAR(fly[0]->transform().localPosition().y - localBefore.y, 2.0f, 1e-3f);
    EXPECT_NEAR(fly[0]->transform().position().x, before.x, 1e-4f);
  }
  h->Seconds(2.6f);
  EXPECT_TRUE(FlyScores(scene()).empty()) << "gone after popping (0.5 s) and fading (2 s)";
}

TEST_F(ComboTest, WonHeartArrivesAfterItsFlightAndCountsOnce) {
  ASSERT_EQ(GameData::heart(), 3);
  ui()->OnGetItem(PopupItemType::heart);
  ASSERT_EQ(scene().FindObjectsOfType<FlyItem>().size(), 1u);
  h->Seconds(1.7f);
  EXPECT_EQ(GameData::heart(), 3);
  h->Seconds(0.2f);
  EXPECT_EQ(GameData::heart(), 4);
  EXPECT_EQ(ui()->txtHeart->text, "4");
  EXPECT_EQ(GameData::bomb(), 3);
  h->Seconds(0.3f);
  EXPECT_TRUE(scene().FindObjectsOfType<FlyItem>(true).empty());
  EXPECT_EQ(GameData::heart(), 4);
}

TEST_F(ComboTest, FlyItemRemovedBeforeArrivalCreditsNothing) {
  ui()->OnGetItem(PopupItemType::bomb);
  h->Seconds(1.0f);
  for (FlyItem* f : scene().FindObjectsOfType<FlyItem>()) scene().Destroy(f->gameObject());
  h->Seconds(2.0f);
  EXPECT_EQ(GameData::bomb(), 3);
}

}  // namespace
}  // namespace coretest

namespace coretest {
namespace {

// The combo anchor: 5 units in front of the camera, 50 pixels below the combo display.
TEST_F(ComboTest, ComboAnchorSitsUnderTheDisplay) {
  eng::Camera* cam = eng::Camera::main();
  ASSERT_NE(gun->objComboEffect, nullptr);
  const glm::vec3 anchor = cam->WorldToScreenPoint(gun->objComboEffect->transform.position());
  const glm::vec3 display = gun->comboUI->transform().position();
  EXPECT_NEAR(anchor.x, display.x, 0.5f);
  EXPECT_NEAR(anchor.y, display.y - 50.0f, 0.5f);
  EXPECT_NEAR(anchor.z, 5.0f, 1e-3f);
}

}  // namespace
}  // namespace coretest
