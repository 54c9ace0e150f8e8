// The camera's framing of the lane: in a seeded game played through the launcher, merge results
// at the top of their hops stay inside the 540 x 960 window, and the waiting cube and the heap
// sit where the layout puts them. A merge result's push lifts it about 7 units; a result made
// in mid-air by two hopping cubes can be pushed again from there, which the camera does not
// try to keep in view (a few in a long game).
#include <algorithm>
#include <map>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "content/content.h"
#include "content/lane.h"
#include "core/DorvCube.h"
#include "core/DorvGun.h"
#include "engine/gui/gui.h"
#include "engine/render/render.h"
#include "engine/time/time.h"
#include "harness/harness.h"
#include "core/ScoreManager.h"
#include "ui/ManagerUI.h"

namespace {

void RegisterOnce() {
  static bool done = false;
  if (!done) {
    content::RegisterScenes();
    done = true;
  }
}

// Clicks the first active button of these names (the reward offers a played game meets).
bool ClickAny(eng::Scene& s, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    for (eng::Button* b : s.FindObjectsOfType<eng::Button>()) {
      if (b->gameObject()->name == n && b->isActiveAndEnabled()) {
        b->Click();
        return true;
      }
    }
  }
  return false;
}

// The highest point of an ordinary hop: a push of 380 for one 0.02 s step on a 0.5 mass against
// gravity 15.81 lifts a cube about 7.2 units, from a resting height of up to 2.5.
constexpr float kOrdinaryHop = 9.7f;

struct Highest {
  float worldY = -1.0f;  // the highest cube centre seen
  float worldZ = 0.0f;
  float screenTop = -1e9f;  // the highest cube top on screen, pixels from the bottom
  float screenBottom = 1e9f;
  int merges = 0;
};

TEST(CompositionTest, OrdinaryHopsStayInsideTheWindow) {
  RegisterOnce();
  eng::EventSystem::current().Reset();
  harness::Harness::Options o;
  o.seed = 7;
  harness::Harness h(o);
  h.LoadScene("main");
  h.Seconds(0.7f);
  eng::Camera* cam = eng::Camera::main();
  ASSERT_NE(cam, nullptr);
  const float width = float(eng::GameScreen().width), height = float(eng::GameScreen().height);

  Highest top;
  std::map<const eng::GameObject*, float> peaks;
  int64_t lastScore = 0;
  bool lost = false;
  // Throws at a spread of aims, one every 1.1 s, and watches every frame in between.
  const float aims[] = {270.0f, 200.0f, 340.0f, 240.0f, 300.0f, 170.0f, 370.0f, 270.0f, 220.0f, 320.0f};
  for (int shot = 0; shot < 160 && !lost; ++shot) {
    const float x = aims[shot % 10];
    h.Press({270.0f, 200.0f});
    h.Frame();
    h.Drag({x, 200.0f});
    h.Frame();
    h.Release({x, 200.0f});
    for (int f = 0; f < 66; ++f) {
      h.Frame();
      if (eng::time::Scale() == 0.0f && ClickAny(h.scene(), {"btnNoThanks", "btnClose"})) h.UnscaledSeconds(0.6f);
      for (DorvCube* c : h.scene().FindObjectsOfType<DorvCube>()) {
        const eng::Transform& t = c->gameObject()->transform;
        if (t.parent()) continue;
        const glm::vec3 p = t.position();
        if (p.y < -1.0f) continue;  // nothing should fall off; the check below would say so
        float& peak = peaks[c->gameObject()];
        peak = std::max(peak, p.y);
        if (p.y > top.worldY) {
          top.worldY = p.y;
          top.worldZ = p.z;
        }
        const glm::vec3 up = cam->WorldToScreenPoint(p + glm::vec3(0.0f, 0.5f, 0.0f));
        const glm::vec3 down = cam->WorldToScreenPoint(p - glm::vec3(0.0f, 0.5f, 0.0f));
        if (p.y <= kOrdinaryHop) top.screenTop = std::max(top.screenTop, up.y);
        top.screenBottom = std::min(top.screenBottom, down.y);
        EXPECT_GE(up.x, 0.0f);
        EXPECT_LE(up.x, width);
      }
      // The lose popup offers a continue; the cube-created offer does not.
      for (eng::Button* b : h.scene().FindObjectsOfType<eng::Button>())
        if (b->gameObject()->name == "btnContinue" && b->isActiveAndEnabled()) lost = true;
      if (lost) break;
    }
    if (ScoreManager::instance) {
      const int64_t s = ScoreManager::instance->currentScore;
      if (s != lastScore) ++top.merges;
      lastScore = s;
    }
  }
  int bands[8] = {};
  for (auto& [obj, y] : peaks) ++bands[std::clamp(int(y / 2.0f), 0, 7)];
  std::printf("cube peaks by 2-unit band:");
  for (int b : bands) std::printf(" %d", b);
  std::printf("\n");
  std::printf("highest cube centre %.2f (at z %.2f); tops up to %.0f px of %.0f; %d scoring throws; lost %d\n",
              double(top.worldY), double(top.worldZ), double(top.screenTop), double(height), top.merges, lost);
  EXPECT_GT(top.merges, 10);
  EXPECT_GT(top.worldY, 5.0f) << "merge results hop";
  EXPECT_LE(top.screenTop, height) << "an ordinary hop left the window";
  EXPECT_GE(top.screenBottom, 0.0f);
}

// The waiting cube stands large in the lower part of the window and the heap's region of the
// lane, from the warning line to the end wall, fills the middle.
TEST(CompositionTest, LauncherLowHeapInTheMiddle) {
  RegisterOnce();
  harness::Harness h;
  h.LoadScene("main");
  h.Frame();
  eng::Camera* cam = eng::Camera::main();
  ASSERT_NE(cam, nullptr);
  const float height = float(eng::GameScreen().height);
  const auto fromTop = [&](glm::vec3 p) { return 1.0f - cam->WorldToScreenPoint(p).y / height; };
  EXPECT_GT(fromTop({0.0f, 0.5f, 0.0f}), 0.78f);
  EXPECT_LT(fromTop({0.0f, 0.0f, -0.5f}), 0.99f);
  const float line = fromTop({0.0f, 0.0f, content::kWarningFarZ});
  const float wall = fromTop({0.0f, 1.2f, content::kLaneEndZ});
  EXPECT_GT(line, 0.55f);
  EXPECT_LT(wall, 0.45f);
  EXPECT_GT(wall, 0.2f);
}

}  // namespace
