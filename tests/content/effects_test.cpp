// The game's effects as a player sees them: a merge burst in the colour of the cube it made, a
// bomb blast knocking the cubes near it outwards and letting them go again, and the combo bonus
// flying from the combo display to the score while a merge's floating score stays over the heap.
#include <cmath>

#include <gtest/gtest.h>

#include "content/content.h"
#include "core/DorvCube.h"
#include "core/DorvGun.h"
#include "core/FlyScore.h"
#include "core/GameData.h"
#include "engine/gui/gui.h"
#include "engine/render/render.h"
#include "harness/harness.h"
#include "ui/ManagerUI.h"

namespace {

void RegisterOnce() {
  static bool done = false;
  if (!done) {
    content::RegisterScenes();
    done = true;
  }
}

class EffectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterOnce();
    eng::EventSystem::current().Reset();
    harness::Harness::Options o;
    o.seed = 5;
    h = std::make_unique<harness::Harness>(o);
    h->LoadScene("main");
    h->Seconds(0.7f);
    gun = DorvGun::instance;
    ASSERT_NE(gun, nullptr);
    for (DorvCube* c : h->scene().FindObjectsOfType<DorvCube>())
      if (!c->gameObject()->transform.parent()) h->scene().Destroy(c->gameObject());
    h->Frame();
  }
  eng::GameObject* Cube(glm::vec3 p, int64_t value) {
    eng::GameObject* o = h->scene().Instantiate(*gun->prefab_dorv, p, glm::quat(1, 0, 0, 0), nullptr);
    o->GetComponent<DorvCube>()->SetupValue(value, false);
    return o;
  }
  std::vector<FlyScore*> FloatingScores() {
    std::vector<FlyScore*> out;
    for (FlyScore* f : h->scene().FindObjectsOfType<FlyScore>()) out.push_back(f);
    return out;
  }
  std::unique_ptr<harness::Harness> h;
  DorvGun* gun = nullptr;
};

// Every value from 2 to 2^20 looks like no other: the cubes without the gold trim (2 to 1024)
// differ clearly in colour, and so do those with it (2048 on); a colour may come back only with
// the trim. The numbers are white with a dark outline, so no colour is near white.
TEST_F(EffectsTest, EveryValueHasALookOfItsOwn) {
  struct Look {
    int64_t value;
    glm::vec3 colour;
    bool trim;
  };
  std::vector<Look> looks;
  for (int k = 1; k <= 20; ++k) {
    eng::GameObject* c = Cube({-2.0f + 0.2f * float(k), 0.5f, 4.0f}, int64_t(1) << k);
    h->Frame();
    eng::Transform* body = c->transform.Find("body");
    ASSERT_NE(body, nullptr);
    eng::Transform* trim = body->Find("trim");  // made only for a value that wears it
    looks.push_back({int64_t(1) << k, glm::vec3(body->gameObject()->GetComponent<eng::MeshRenderer>()->material->color),
                     trim && trim->gameObject()->activeSelf()});
    h->scene().Destroy(c);
  }
  // A trimmed cube that becomes a plain one (a value set in place) takes the trim off.
  eng::GameObject* c = Cube({0.0f, 0.5f, 4.0f}, 4096);
  h->Frame();
  ASSERT_NE(c->transform.Find("body")->Find("trim"), nullptr);
  c->GetComponent<DorvCube>()->SetupValue(64, false);
  h->Frame();
  EXPECT_FALSE(c->transform.Find("body")->Find("trim")->gameObject()->activeSelf());
  for (const Look& a : looks) {
    EXPECT_EQ(a.trim, a.value >= 2048) << a.value;
    EXPECT_LT(0.2126f * a.colour.r + 0.7152f * a.colour.g + 0.0722f * a.colour.b, 0.7f) << a.value << " is too pale for white numbers";
    for (const Look& b : looks) {
      if (a.value < b.value && a.trim == b.trim) {
        EXPECT_GT(glm::distance(a.colour, b.colour), 0.2f) << a.value << " and " << b.value << " look alike";
      }
    }
  }
}

TEST_F(EffectsTest, MergeBurstTakesTheColourOfTheCubeItMade) {
  for (int64_t value : {16, 512, 8192}) {
    eng::GameObject* a = Cube({0.0f, 0.5f, 9.0f}, value / 2);
    eng::GameObject* b = Cube({0.0f, 1.5f, 9.0f}, value / 2);
    // A larger neighbour one cube away lends the burst nothing.
    eng::GameObject* neighbour = Cube({1.02f, 0.5f, 9.2f}, value * 4);
    gun->SpawnNewDorvAt(a, b, {0.0f, 0.5f, 9.0f}, value, false);
    h->Frame();
    DorvCube* made = nullptr;
    for (DorvCube* c : h->scene().FindObjectsOfType<DorvCube>())
      if (c->currentValue == value) made = c;
    ASSERT_NE(made, nullptr);
    const glm::vec3 colour = glm::vec3(made->transform().Find("body")->gameObject()->GetComponent<eng::MeshRenderer>()->material->color);
    eng::GameObject* fx = nullptr;
    for (eng::ParticleBurst* pb : h->scene().FindObjectsOfType<eng::ParticleBurst>())
      if (eng::Transform* p = pb->transform().parent(); p && p->gameObject()->name == "MergeEffect") fx = p->gameObject();
    ASSERT_NE(fx, nullptr) << value;
    const auto bursts = fx->GetComponentsInChildren<eng::ParticleBurst>();
    ASSERT_GE(bursts.size(), 3u);
    EXPECT_LT(glm::distance(glm::vec3(bursts[1]->colorStart), colour), 1e-4f) << "the ring of " << value;
    EXPECT_GT(bursts[1]->colorStart.a, 0.9f);
    h->scene().Destroy(fx);
    h->scene().Destroy(made->gameObject());
    h->scene().Destroy(neighbour);
    h->Frame();
  }
}

TEST_F(EffectsTest, BombBlastKnocksTheCubesNearItOutwardsAndLetsThemGo) {
  eng::GameObject* near = Cube({1.5f, 0.5f, 9.0f}, 8);
  eng::GameObject* far = Cube({-2.0f, 0.5f, 4.0f}, 16);
  h->Frames(30);  // settled, popped in
  eng::Transform* nearBody = near->transform.Find("body");
  eng::Transform* farBody = far->transform.Find("body");
  gun->SpawnEffect(glm::vec3(0.0f, 0.5f, 9.0f) + DorvGun::kEffectOffset, gun->effectBomb);
  h->Frames(6);  // 0.1 s
  const glm::vec3 knocked = nearBody->localPosition();
  EXPECT_GT(knocked.x, 0.05f) << "pushed away from the blast, to the right";
  EXPECT_NEAR(glm::length(farBody->localPosition()), 0.0f, 1e-6f);
  // Only the drawing moves: the body stays where the rules put it.
  EXPECT_NEAR(near->transform.position().x, 1.5f, 0.05f);
  h->Seconds(1.0f);
  EXPECT_NEAR(glm::length(nearBody->localPosition()), 0.0f, 1e-6f);
}

TEST_F(EffectsTest, ComboBonusFliesToTheScoreAndMergeScoresStayPut) {
  ASSERT_NE(ManagerUI::instance, nullptr);
  ManagerUI::instance->OnGamePlay();
  h->UnscaledSeconds(1.0f);  // the camera's glide to play
  // A merge over the heap: its floating score keeps the ordinary look and place.
  eng::GameObject* a = Cube({0.0f, 0.5f, 9.0f}, 4);
  eng::GameObject* b = Cube({0.0f, 1.5f, 9.0f}, 4);
  gun->SpawnNewDorvAt(a, b, {0.0f, 0.5f, 9.0f}, 8, false);
  h->Frame();
  ASSERT_EQ(FloatingScores().size(), 1u);
  eng::Text* merge = FloatingScores()[0]->gameObject()->GetComponent<eng::Text>();
  const int mergeSize = merge->fontSize;
  // The combo's bonus: 4 merges pay 16 x 1024.
  gun->combo = 4;
  gun->ResetCombo();
  h->Frame();
  eng::Text* bonus = nullptr;
  for (FlyScore* f : FloatingScores())
    if (f->gameObject()->GetComponent<eng::Text>()->text == "+16k") bonus = f->gameObject()->GetComponent<eng::Text>();
  ASSERT_NE(bonus, nullptr);
  h->Frame();
  EXPECT_GT(bonus->fontSize, mergeSize * 3 / 2) << "the bonus is drawn large";
  EXPECT_EQ(merge->fontSize, mergeSize);
  glm::vec2 c[4];
  ManagerUI::instance->txtScore->gameObject()->GetComponent<eng::RectTransform>()->GetWorldCorners(c);
  const glm::vec2 score = 0.5f * (c[0] + c[2]);
  const eng::ObjRef ref = bonus->gameObject()->ref();
  const glm::vec2 start = glm::vec2(bonus->transform().position());
  glm::vec2 last = start;
  for (int f = 0; f < 90 && h->scene().Resolve(ref); ++f) {
    last = glm::vec2(bonus->transform().position());
    h->Frame();
  }
  EXPECT_EQ(h->scene().Resolve(ref), nullptr) << "gone once it reached the score";
  EXPECT_LT(glm::distance(last, score), 0.25f * glm::distance(start, score));
  EXPECT_NE(h->scene().Resolve(merge->gameObject()->ref()), nullptr) << "the merge's score is still floating";
}

// With none left, the item's badge turns into a green "+" that invites the offer; the count
// keeps its value (what the state dump reads).
TEST_F(EffectsTest, EmptyItemBadgeInvitesWithAPlus) {
  ASSERT_NE(ManagerUI::instance, nullptr);
  GameData::bomb(0);
  ManagerUI::instance->OnGamePlay();
  h->Frames(2);
  eng::Text* count = ManagerUI::instance->txtBomb;
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count->text, "0");
  eng::Transform* badge = count->transform().parent();
  ASSERT_NE(badge, nullptr);
  EXPECT_TRUE(badge->Find("Plus")->gameObject()->activeSelf());
  EXPECT_EQ(count->drawAlpha, 0.0f);
  GameData::bomb(2);
  ManagerUI::instance->UpdateTextBomb();
  h->Frame();
  EXPECT_FALSE(badge->Find("Plus")->gameObject()->activeSelf());
  EXPECT_EQ(count->drawAlpha, 1.0f);
}

}  // namespace
