// Transforms: template copies under a scaled and rotated parent (local pose kept, or placed at a
// world pose), and Euler angles outside 0..360 coming back inside it.
#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include "engine/scene/scene.h"
#include "harness/harness.h"

using namespace eng;

namespace {

struct TemplateUnderParent : ::testing::Test {
  harness::Harness h;
  GameObject* parent = nullptr;
  Prefab p;
  void SetUp() override {
    parent = h.scene().CreateObject("parent");
    parent->transform.SetLocalPosition({1, 2, 3});
    parent->transform.SetLocalEulerAngles({0, 90, 0});
    parent->transform.SetLocalScale({2, 2, 2});
    p.name = "piece";
    p.build = [](Scene& s, const Prefab&) {
      GameObject* r = s.CreateObject("piece");
      r->transform.SetLocalPosition({1, 0, 0});
      r->transform.SetLocalEulerAngles({0, 0, 30});
      r->transform.SetLocalScale({0.5f, 0.5f, 0.5f});
      return r;
    };
  }
};

TEST_F(TemplateUnderParent, KeepsTheTemplatesLocalPose) {
  GameObject* c = h.scene().Instantiate(p, parent);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->transform.parent(), &parent->transform);
  EXPECT_NEAR(glm::distance(c->transform.localPosition(), glm::vec3(1, 0, 0)), 0.0f, 1e-5f);
  EXPECT_NEAR(c->transform.localEulerAngles().z, 30.0f, 1e-3f);
  EXPECT_NEAR(c->transform.localScale().x, 0.5f, 1e-6f);
  // Parent turns +x into -z and doubles it.
  EXPECT_NEAR(glm::distance(c->transform.position(), glm::vec3(1, 2, 1)), 0.0f, 1e-4f);
  EXPECT_NEAR(c->transform.lossyScale().x, 1.0f, 1e-5f);
}

TEST_F(TemplateUnderParent, PlacedAtAWorldPose) {
  glm::vec3 at(-4, 7, 0.5f);
  glm::quat rot = glm::angleAxis(glm::radians(40.0f), glm::normalize(glm::vec3(1, 1, 0)));
  GameObject* c = h.scene().Instantiate(p, at, rot, parent);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->transform.parent(), &parent->transform);
  EXPECT_NEAR(glm::distance(c->transform.position(), at), 0.0f, 1e-4f);
  EXPECT_NEAR(std::abs(glm::dot(c->transform.rotation(), rot)), 1.0f, 1e-5f);
  EXPECT_NEAR(c->transform.localScale().x, 0.5f, 1e-6f) << "the template's own scale is kept";
}

// Translate goes along the object's own axes in its parent's units: the parent's scale and
// rotation apply, the object's own scale does not.
TEST_F(TemplateUnderParent, TranslateMovesAlongOwnAxesInTheParentsUnits) {
  GameObject* o = h.scene().CreateObject("o", parent);
  o->transform.SetLocalEulerAngles({0, 0, 90});  // own x axis = the parent's y axis
  o->transform.SetLocalScale({3, 3, 3});
  const glm::vec3 local0 = o->transform.localPosition();
  const glm::vec3 world0 = o->transform.position();
  o->transform.Translate({1, 0, 0});
  const glm::vec3 dl = o->transform.localPosition() - local0;
  EXPECT_NEAR(dl.x, 0.0f, 1e-5f);
  EXPECT_NEAR(dl.y, 1.0f, 1e-5f);
  EXPECT_NEAR(glm::length(o->transform.position() - world0), 2.0f, 1e-5f) << "the parent's scale of 2";
}

TEST(Euler, AnglesOutsideTheRangeComeBackInsideIt) {
  harness::Harness h;
  GameObject* o = h.scene().CreateObject("o");
  struct Case {
    glm::vec3 in, out;
  };
  for (const Case& c : {Case{{-10, 370, 720}, {350, 10, 0}}, Case{{0, -90, 0}, {0, 270, 0}},
                        Case{{0, 0, -0.0001f}, {0, 0, 359.9999f}}, Case{{30, 360, -360}, {30, 0, 0}}}) {
    o->transform.SetEulerAngles(c.in);
    glm::vec3 e = o->transform.eulerAngles();
    for (int i = 0; i < 3; ++i) {
      EXPECT_GE(e[i], 0.0f) << i;
      EXPECT_LT(e[i], 360.0f) << i;
      // Compare on the circle: 359.9999 and 0 are the same angle.
      float d = std::fmod(std::abs(e[i] - c.out[i]), 360.0f);
      EXPECT_LT(std::min(d, 360.0f - d), 2e-3f) << "axis " << i << " of (" << c.in.x << ", "
                                                << c.in.y << ", " << c.in.z << ")";
    }
  }
}

}  // namespace
