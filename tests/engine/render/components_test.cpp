// The renderer's components without a window: gradients, trail recording and expiry, particle
// bursts, label fitting.
#include <gtest/gtest.h>

#include "engine/app/app.h"
#include "engine/base/random.h"
#include "engine/render/render.h"
#include "engine/time/time.h"
#include "harness/harness.h"

namespace {

// Drives gradients, trails, particle bursts and text labels directly and checks the data they
// expose, so nothing has to be drawn on a screen. Gradient tests are plain calls. The others build
// a harness, add a component to a scene object and step frames of 1/60 s, after which `points()`,
// `particles()` or `drawnSize()` shows the result. Order matters for bursts, which emit on
// becoming active, and for trails, which record as frames run. Label tests skip themselves when no
// font gives them a picture.
TEST(Gradient, EvaluatesKeysLinearlyAndHoldsTheEnds) {
  eng::Gradient g;
  g.SetKeys({{glm::vec3(1, 0, 0), 0.0f}, {glm::vec3(0, 0, 1), 0.5f}, {glm::vec3(0, 1, 0), 1.0f}},
            {{1.0f, 0.2f}, {0.0f, 0.8f}});
  struct Case {
    float t;
    glm::vec4 want;
  };
  // Colour and alpha have separate key lists, so each is interpolated on its own. At t = 0.25 the
  // colour is halfway from red (0) to blue (0.5), while alpha is (0.8 - 0.25) / (0.8 - 0.2) =
  // 0.9167. At 0.1 the colour has moved a fifth of the way, but alpha still holds its first key's
  // 1.
  const Case cases[] = {
      {-1.0f, {1, 0, 0, 1}},      {0.0f, {1, 0, 0, 1}},    {0.1f, {0.8f, 0, 0.2f, 1}},
      {0.25f, {0.5f, 0, 0.5f, 0.9166667f}}, {0.5f, {0, 0, 1, 0.5f}}, {0.75f, {0, 0.5f, 0.5f, 0.0833333f}},
      {0.8f, {0, 0.6f, 0.4f, 0}}, {1.0f, {0, 1, 0, 0}},    {2.0f, {0, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    glm::vec4 got = g.Evaluate(c.t);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.want[i], 1e-4f) << "t=" << c.t << " channel " << i;
  }
}

TEST(Gradient, KeysInAnyOrderAndEmptyLists) {
  eng::Gradient g;
  // The key at 1 is listed before the key at 0. Read in time order, white fades to black, so t =
  // 0.25 gives 0.75.
  g.SetKeys({{glm::vec3(0), 1.0f}, {glm::vec3(1), 0.0f}}, {});
  EXPECT_NEAR(g.Evaluate(0.25f).r, 0.75f, 1e-5f);
  EXPECT_FLOAT_EQ(g.Evaluate(0.25f).a, 1.0f);  // no alpha keys: opaque
  eng::Gradient single;
  // With one key there is no pair to interpolate between, so its value holds on both sides of 0.5.
  single.SetKeys({{glm::vec3(0.2f, 0.4f, 0.6f), 0.5f}}, {{0.3f, 0.5f}});
  EXPECT_NEAR(single.Evaluate(0.0f).g, 0.4f, 1e-6f);
  EXPECT_NEAR(single.Evaluate(1.0f).a, 0.3f, 1e-6f);
  // A gradient whose keys were never set evaluates to opaque white, which leaves a colour
  // multiplied by it unchanged.
  eng::Gradient dflt;
  EXPECT_EQ(dflt.Evaluate(0.4f), glm::vec4(1.0f));
}

class TrailTest : public ::testing::Test {
 protected:
  TrailTest() {
    obj = h.scene().CreateObject("Cube");
    trail = obj->AddComponent<eng::TrailRenderer>();
    trail->time = 0.3f;
    // Slightly under two steps of 0.05, so rounding in the positions cannot push a point to a
    // third frame.
    trail->minVertexDistance = 0.09f;
  }
  harness::Harness h;  // 1/60 s frames
  eng::GameObject* obj = nullptr;
  eng::TrailRenderer* trail = nullptr;
};

TEST_F(TrailTest, RecordsWhileMovingAndForgetsAfterItsTime) {
  h.Frame();
  // The first frame records a point where the object stands, without any movement. The counts
  // below include it.
  ASSERT_EQ(trail->points().size(), 1u);
  // 0.05 per frame: a point every other frame.
  for (int i = 1; i <= 10; ++i) {
    obj->transform.SetPosition({0, 0, 0.05f * float(i)});
    h.Frame();
  }
  const auto& pts = trail->points();
  // The starting point plus one each at z = 0.1, 0.2, 0.3, 0.4 and 0.5. The oldest is only 10
  // frames (0.17 s) old, so none has expired yet.
  ASSERT_EQ(pts.size(), 6u);
  for (size_t i = 1; i < pts.size(); ++i) {
    EXPECT_GE(glm::distance(pts[i].pos, pts[i - 1].pos), 0.09f);
    EXPECT_GT(pts[i].born, pts[i - 1].born);  // oldest first
  }
  EXPECT_NEAR(pts.back().pos.z, 0.5f, 1e-5f);
  // Standing still adds nothing; after `time` every point has expired, and a point comes back
  // only once the object moves again.
  h.Seconds(0.2f);
  // Twelve more frames make the oldest point 22 frames old, past the 18 frames of 0.3 s, while the
  // newest is only 12. The next 0.2 s takes that one past the limit too.
  EXPECT_LT(trail->points().size(), 6u);
  h.Seconds(0.2f);
  EXPECT_TRUE(trail->points().empty());
  obj->transform.SetPosition({0, 0, 1.0f});
  h.Frame();
  EXPECT_EQ(trail->points().size(), 1u);
}

TEST_F(TrailTest, StopsAddingWhenNotEmittingAndClearsOnEnable) {
  h.Frame();
  trail->emitting = false;
  for (int i = 1; i <= 5; ++i) {
    obj->transform.SetPosition({0.2f * float(i), 0, 0});
    h.Frame();
  }
  // Each step of 0.2 exceeds the minimum distance, so only `emitting` holds points back. The one
  // left is from the first frame, still younger than 0.3 s; switching emission off does not remove
  // it.
  EXPECT_EQ(trail->points().size(), 1u);
  trail->emitting = true;
  obj->transform.SetPosition({2, 0, 0});
  h.Frame();
  EXPECT_EQ(trail->points().size(), 2u);
  obj->SetActive(false);
  obj->SetActive(true);
  EXPECT_TRUE(trail->points().empty());
}

TEST_F(TrailTest, StandsStillWithTheClock) {
  for (int i = 0; i < 3; ++i) {
    obj->transform.SetPosition({0, 0, 0.2f * float(i)});
    h.Frame();
  }
  // Sixty frames would be a full second at normal speed, over three times the trail's 0.3 s. The
  // points survive because their age follows scaled time.
  eng::time::SetScale(0.0f);
  h.Frames(60);
  EXPECT_EQ(trail->points().size(), 3u);
  // The scale is set through a free function, not on this test's harness, so the normal rate is
  // put back before leaving.
  eng::time::SetScale(1.0f);
}

TEST(ParticleBurst, SpawnsOnEnableAndMovesInGameTime) {
  harness::Harness h;
  struct Case {
    eng::ParticleBurst::Shape shape;
    const char* name;
  };
  for (Case c : {Case{eng::ParticleBurst::Shape::Sphere, "sphere"}, Case{eng::ParticleBurst::Shape::Ring, "ring"},
                 Case{eng::ParticleBurst::Shape::Up, "up"}}) {
    auto* obj = h.scene().CreateObject("Fx");
    // Inactive while it is set up: the burst emits on activation, so shape, count and speeds must
    // be in place before that.
    obj->SetActive(false);
    obj->transform.SetPosition({1, 2, 3});
    auto* pb = obj->AddComponent<eng::ParticleBurst>();
    pb->shape = c.shape;
    pb->count = 40;
    pb->speedMin = 2.0f;
    pb->speedMax = 4.0f;
    pb->gravity = 0.0f;
    pb->lifetime = 0.5f;
    EXPECT_TRUE(pb->particles().empty()) << c.name;
    obj->SetActive(true);
    ASSERT_EQ(pb->particles().size(), 40u) << c.name;
    for (const auto& p : pb->particles()) {
      EXPECT_EQ(p.pos, glm::vec3(1, 2, 3));
      float speed = glm::length(p.vel);
      EXPECT_GE(speed, 2.0f - 1e-4f) << c.name;
      EXPECT_LE(speed, 4.0f + 1e-4f) << c.name;
      // A vertical share above half the speed keeps Up sparks within 60 degrees of straight up.
      // For Ring, a share below 0.2 keeps them within about 12 degrees of the horizontal plane.
      if (c.shape == eng::ParticleBurst::Shape::Up) {
        EXPECT_GT(p.vel.y, 0.5f * speed) << c.name;
      }
      if (c.shape == eng::ParticleBurst::Shape::Ring) {
        EXPECT_LT(std::fabs(p.vel.y), 0.2f * speed) << c.name;
      }
    }
    // A copy, not a reference, since the next frame moves the particles. With gravity at zero,
    // each should travel exactly its velocity times 1/60 s.
    std::vector<eng::ParticleBurst::Particle> before = pb->particles();
    h.Frame();
    for (size_t i = 0; i < before.size(); ++i)
      EXPECT_NEAR(glm::distance(pb->particles()[i].pos, before[i].pos + before[i].vel / 60.0f), 0.0f, 1e-4f);
    h.Seconds(0.5f);
    EXPECT_TRUE(pb->particles().empty()) << c.name << ": all gone after their lifetime";
    h.scene().Destroy(obj);
    h.Frame();
  }
}

TEST(ParticleBurst, GravityBendsThePathAndTheSeedRepeats) {
  // Builds a fresh harness for each run, because the seed is handed over at construction. Returns
  // the launch velocities, read before any frame has let gravity change them.
  auto run = [](uint64_t seed) {
    harness::Harness::Options o;
    o.seed = seed;
    harness::Harness h(o);
    auto* pb = h.scene().CreateObject("Fx")->AddComponent<eng::ParticleBurst>();
    pb->gravity = -10.0f;
    pb->lifetime = 5.0f;
    std::vector<glm::vec3> v0;
    for (auto& p : pb->particles()) v0.push_back(p.vel);
    h.Frames(30);  // 0.5 s
    // Gravity of -10 over 0.5 s takes 5 off each vertical speed, whatever the launch direction.
    for (size_t i = 0; i < v0.size(); ++i) EXPECT_NEAR(pb->particles()[i].vel.y, v0[i].y - 5.0f, 1e-3f);
    return v0;
  };
  auto a = run(7), b = run(7), c = run(8);
  EXPECT_EQ(a, b);
  // This also guards the checks above against running on nothing: two bursts without particles
  // would give equal, empty lists.
  EXPECT_NE(a, c);
}

// An effect's sparks are looks: they take nothing from the game's stream, so changing an effect
// does not change the game a seed plays.
TEST(ParticleBurst, LeavesTheGameStreamAlone) {
  harness::Harness::Options o;
  o.seed = 7;
  harness::Harness h(o);
  // Copies the whole engine state. Comparing engines compares states, so even a single number
  // drawn from the game's stream would show up at the end.
  const std::mt19937_64 before = eng::GameRandom().engine();
  eng::GameObject* fx = h.scene().CreateObject("Fx");
  auto* pb = fx->AddComponent<eng::ParticleBurst>();
  pb->count = 40;
  fx->SetActive(false);
  fx->SetActive(true);  // a burst emits when it becomes active
  h.Frames(3);
  // The burst already emitted when it was added to an active object, before `count` was set.
  // Exactly 40 means that activating it again replaced those particles instead of adding to them.
  ASSERT_EQ(pb->particles().size(), 40u);
  EXPECT_TRUE(eng::GameRandom().engine() == before);
  // Two bursts lit in one frame at different places do not throw the same sparks.
  eng::GameObject* a = h.scene().CreateObject("A");
  eng::GameObject* b = h.scene().CreateObject("B");
  b->transform.SetPosition({1.0f, 0.0f, 0.0f});
  auto* pa = a->AddComponent<eng::ParticleBurst>();
  auto* pbb = b->AddComponent<eng::ParticleBurst>();
  ASSERT_FALSE(pa->particles().empty());
  EXPECT_NE(pa->particles()[0].vel, pbb->particles()[0].vel);
}

TEST(TextMesh, FitsItsNaturalSizeIntoTheBox) {
  harness::Harness h;
  auto* tm = h.scene().CreateObject("Label")->AddComponent<eng::TextMesh>();
  tm->text = "8";
  tm->characterSize = 0.45f;
  tm->size = {0.8f, 0.8f};
  glm::vec2 one = tm->drawnSize();
  // Checked while the text is not empty, because an empty text has no picture either and would
  // look like a missing font.
  if (!tm->sprite()) GTEST_SKIP() << "no font installed";
  EXPECT_NEAR(one.y, 0.45f, 1e-4f);  // fits: natural size, one line is characterSize high
  tm->text = "2048";
  glm::vec2 wide = tm->drawnSize();
  EXPECT_NEAR(wide.x, 0.8f, 1e-4f);  // too wide: shrunk to the box's width
  EXPECT_LT(wide.y, 0.45f);
  // Shrinking scales both sides alike, so the drawn size keeps the picture's proportions.
  EXPECT_NEAR(wide.x / wide.y, float(tm->sprite()->width) / float(tm->sprite()->height), 1e-3f);
  // Holding this pointer keeps the picture alive while the text changes, so an equal pointer later
  // means the same picture, not a new one at a reused address.
  eng::SpritePtr first = tm->sprite();
  tm->text = "16";
  tm->text = "2048";
  EXPECT_EQ(tm->sprite(), first);  // equal texts share the font's picture
  tm->text = "";
  EXPECT_EQ(tm->sprite(), nullptr);
  EXPECT_EQ(tm->drawnSize(), glm::vec2(0.0f));
}

TEST(TextMesh, FitByLengthGivesEveryTextOfOneLengthOneSize) {
  harness::Harness h;
  auto* tm = h.scene().CreateObject("Label")->AddComponent<eng::TextMesh>();
  tm->characterSize = 0.7f;
  // The box is lower than `characterSize` (0.66 against 0.7), so even a short text cannot keep its
  // natural height.
  tm->size = {0.84f, 0.66f};
  tm->fitByLength = true;
  tm->outlineColor = {0.0f, 0.0f, 0.1f, 1.0f};
  tm->outlineWidth = 0.1f;
  tm->text = "11";
  if (!tm->sprite()) GTEST_SKIP() << "no font installed";
  const float narrow = tm->drawnSize().y;
  tm->text = "88";
  const float wide = tm->drawnSize().y;
  EXPECT_NEAR(narrow, wide, 1e-4f);  // same digit count, same height, although "11" is narrower
  tm->text = "4096";
  const glm::vec2 four = tm->drawnSize();
  EXPECT_LT(four.y, wide);           // more digits: smaller
  EXPECT_LE(four.x, 0.84f + 1e-4f);  // and inside the face
  // The outline is baked: the picture holds dark pixels around the white glyphs.
  int dark = 0;
  const eng::Sprite& px = *tm->sprite();
  // Steps through RGBA pixels four bytes at a time. High alpha leaves out the transparent
  // surroundings, and low red separates the outline, whose red is 0, from the white glyphs.
  for (size_t i = 0; i + 3 < px.rgba.size(); i += 4)
    if (px.rgba[i + 3] > 200 && px.rgba[i] < 60) ++dark;
  EXPECT_GT(dark, 50);
}

}  // namespace
