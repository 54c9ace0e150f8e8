// Camera projections: screen points (pixels, bottom-left origin, z = distance along the view
// axis) to world points and back, the screen's orientation, and agreement between the math the
// launcher uses and the matrices the renderer draws with.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/base/rotation.h"
#include "engine/render/render.h"
#include "harness/harness.h"

namespace {

class CameraTest : public ::testing::Test {
 protected:
  CameraTest() {
    obj = h.scene().CreateObject("Main Camera");
    obj->tag = "MainCamera";
    cam = obj->AddComponent<eng::Camera>();
  }
  void Pose(glm::vec3 pos, glm::vec3 target) {
    obj->transform.SetPosition(pos);
    obj->transform.SetRotation(eng::LookRotation(target - pos));
  }
  harness::Harness h;
  eng::GameObject* obj = nullptr;
  eng::Camera* cam = nullptr;
};

TEST_F(CameraTest, ScreenToWorldAndBackLandsOnTheSamePixel) {
  struct CamPose {
    glm::vec3 pos, target;
    float fov;
  };
  const CamPose poses[] = {
      {{0, 0, 0}, {0, 0, 1}, 60.0f},
      {{0, 9, -8}, {0, 0, 4.5f}, 60.0f},
      {{3.5f, 2, -11}, {-1, 0.5f, 7}, 40.0f},
      {{-20, 14, 30}, {5, -3, 2}, 75.0f},
  };
  const glm::vec2 points[] = {{0, 0}, {540, 960}, {270, 480}, {12.5f, 900}, {533, 41}, {100, 700}};
  const float depths[] = {0.3f, 1.0f, 7.5f, 42.0f};
  for (const CamPose& p : poses) {
    cam->fieldOfView = p.fov;
    Pose(p.pos, p.target);
    for (glm::vec2 s : points)
      for (float d : depths) {
        glm::vec3 world = cam->ScreenToWorldPoint({s, d});
        glm::vec3 back = cam->WorldToScreenPoint(world);
        EXPECT_NEAR(back.x, s.x, 0.01f) << "pose at " << p.pos.x << "," << p.pos.y << " depth " << d;
        EXPECT_NEAR(back.y, s.y, 0.01f);
        EXPECT_NEAR(back.z, d, 1e-3f * d);
        // z is the distance along the view axis, not along the ray.
        EXPECT_NEAR(glm::dot(world - p.pos, glm::normalize(p.target - p.pos)), d, 1e-3f * d);
      }
  }
}

TEST_F(CameraTest, ScreenIsOrientedLikeTheCamera) {
  Pose(glm::vec3(0, 5, -10), glm::vec3(0, 5, 0));  // looking along +z, level
  const eng::Screen& sc = eng::GameScreen();
  glm::vec3 centre = cam->WorldToScreenPoint({0, 5, 0});
  EXPECT_NEAR(centre.x, sc.width * 0.5f, 1e-3f);
  EXPECT_NEAR(centre.y, sc.height * 0.5f, 1e-3f);
  EXPECT_NEAR(centre.z, 10.0f, 1e-4f);
  // +x of the world is the camera's right; +y is up (screen y grows upwards).
  EXPECT_GT(cam->WorldToScreenPoint({1, 5, 0}).x, centre.x);
  EXPECT_GT(cam->WorldToScreenPoint({0, 6, 0}).y, centre.y);
  // The top edge of the view at distance d is d * tan(fov / 2) above the axis.
  float top = 10.0f * std::tan(glm::radians(cam->fieldOfView * 0.5f));
  EXPECT_NEAR(cam->WorldToScreenPoint({0, 5 + top, 0}).y, float(sc.height), 0.01f);
  // Behind the camera: negative depth.
  EXPECT_LT(cam->WorldToScreenPoint({0, 5, -20}).z, 0.0f);
}

TEST_F(CameraTest, DrawingMatricesPutPointsWhereTheMathSays) {
  cam->fieldOfView = 55.0f;
  Pose({3.5f, 7, -9}, {-0.5f, 0, 5});
  glm::mat4 vp = cam->projectionMatrix() * cam->viewMatrix();
  const eng::Screen& sc = eng::GameScreen();
  const glm::vec3 worlds[] = {{0, 0, 0}, {2, 1, 6}, {-3, 0.5f, 12}, {1, 4, 1}};
  for (glm::vec3 w : worlds) {
    glm::vec4 clip = vp * glm::vec4(w, 1.0f);
    ASSERT_GT(clip.w, 0.0f);
    glm::vec2 ndc = glm::vec2(clip) / clip.w;
    glm::vec2 px((ndc.x * 0.5f + 0.5f) * sc.width, (ndc.y * 0.5f + 0.5f) * sc.height);
    glm::vec3 s = cam->WorldToScreenPoint(w);
    EXPECT_NEAR(px.x, s.x, 0.05f);
    EXPECT_NEAR(px.y, s.y, 0.05f);
    EXPECT_NEAR(clip.w, s.z, 1e-3f);  // eye depth
  }
}

TEST_F(CameraTest, ProjectionFollowsTheScreenSize) {
  Pose(glm::vec3(0, 0, -5), glm::vec3(0, 0, 0));
  eng::GameScreen().width = 1080;
  eng::GameScreen().height = 1920;
  glm::vec3 s = cam->WorldToScreenPoint({1, 1, 0});
  glm::vec3 w = cam->ScreenToWorldPoint(s);
  EXPECT_NEAR(w.x, 1.0f, 1e-4f);
  EXPECT_NEAR(w.y, 1.0f, 1e-4f);
  EXPECT_NEAR(s.x, 540.0f + 1.0f / (5.0f * std::tan(glm::radians(30.0f)) * (1080.0f / 1920.0f)) * 540.0f,
              0.05f);
}

TEST_F(CameraTest, MainPrefersTheTaggedActiveCamera) {
  auto* other = h.scene().CreateObject("Other")->AddComponent<eng::Camera>();
  EXPECT_EQ(eng::Camera::main(), cam);
  obj->SetActive(false);
  EXPECT_EQ(eng::Camera::main(), other);  // no tagged one left: the first camera
  auto* tagged = h.scene().CreateObject("Tagged");
  tagged->tag = "MainCamera";
  auto* third = tagged->AddComponent<eng::Camera>();
  EXPECT_EQ(eng::Camera::main(), third);
  obj->SetActive(true);
  EXPECT_EQ(eng::Camera::main(), cam);  // made first
  h.scene().Destroy(obj);
  h.scene().Destroy(tagged);
  h.Frame();
  EXPECT_EQ(eng::Camera::main(), other);
  h.scene().Destroy(other->gameObject());
  h.Frame();
  EXPECT_EQ(eng::Camera::main(), nullptr);
}

}  // namespace
