// The camera's framing of the lane: in a seeded game played through the launcher, merge results
// at the top of their hops stay inside the 540 x 960 window, the ordinary ones below the score
// and clear of the combo display, and the waiting cube and the heap sit where the layout puts
// them. A merge result's push lifts it about 7 units; a result made in mid-air by two hopping
// cubes can be pushed again from there, which the camera does not try to keep in view (a few in
// a long game).
#include <algorithm>
#include <map>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "content/content.h"
#include "content/lane.h"
#include "core/ComboUI.h"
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
// Most hops top out lower, up to 8 above the floor: those pass below the score.
constexpr float kCommonHop = 8.0f;

// A widget's rectangle on screen: pixels, origin bottom-left, as (left, bottom, right, top).
glm::vec4 ScreenRect(eng::GameObject* o) {
  glm::vec2 c[4];
  o->GetComponent<eng::RectTransform>()->GetWorldCorners(c);
  return {std::min(c[0].x, c[2].x), std::min(c[0].y, c[2].y), std::max(c[0].x, c[2].x), std::max(c[0].y, c[2].y)};
}

bool Overlap(const glm::vec4& a, const glm::vec4& b) { return a.x < b.z && b.x < a.z && a.y < b.w && b.y < a.w; }

struct Highest {
  float worldY = -1.0f;  // the highest cube centre seen
  float worldZ = 0.0f;
  float screenTop = -1e9f;  // the highest cube top on screen, pixels from the bottom
  float screenBottom = 1e9f;
  float commonTop = -1e9f;  // the highest cube top on screen while its centre is at most kCommonHop up
  int overComboDisplay = 0;  // frames a cube on an ordinary hop was drawn over the combo display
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
  ASSERT_NE(DorvGun::instance, nullptr);
  ASSERT_NE(DorvGun::instance->comboUI, nullptr);
  // The combo display's whole frame at rest (its title and up to three digits lie inside).
  eng::Transform* comboView = DorvGun::instance->comboUI->transform().Find("view");
  ASSERT_NE(comboView, nullptr);
  const glm::vec4 combo = ScreenRect(comboView->gameObject());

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
      // The first touch glides the camera from its home framing to the play framing; the
      // framing of play is what counts.
      if (glm::distance(cam->transform().position(), content::kPlayCamera.position) > 1e-3f) continue;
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
        if (p.y <= kCommonHop) top.commonTop = std::max(top.commonTop, up.y);
        top.screenBottom = std::min(top.screenBottom, down.y);
        // The cube's extent on screen, with room for a turned cube's corners.
        const float r = 0.6f;
        const glm::vec3 l = cam->WorldToScreenPoint(p - glm::vec3(r, 0.0f, 0.0f));
        const glm::vec3 rt = cam->WorldToScreenPoint(p + glm::vec3(r, 0.0f, 0.0f));
        const glm::vec3 hi = cam->WorldToScreenPoint(p + glm::vec3(0.0f, r, 0.0f));
        const glm::vec3 lo = cam->WorldToScreenPoint(p - glm::vec3(0.0f, r, 0.0f));
        if (p.y <= kOrdinaryHop && Overlap({l.x, lo.y, rt.x, hi.y}, combo)) ++top.overComboDisplay;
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
  // The score's box (its value, the lower part of the score block) at rest.
  ASSERT_NE(ManagerUI::instance, nullptr);
  ASSERT_TRUE(ManagerUI::instance->objGameplayScore->activeInHierarchy());
  const glm::vec4 score = ScreenRect(ManagerUI::instance->txtScore->gameObject());
  std::printf("common hops' tops up to %.0f px; the score's box from %.0f px; combo display x %.0f-%.0f y %.0f-%.0f\n",
              double(top.commonTop), double(score.y), double(combo.x), double(combo.z), double(combo.y),
              double(combo.w));
  EXPECT_GT(top.merges, 10);
  EXPECT_GT(top.worldY, 5.0f) << "merge results hop";
  EXPECT_LE(top.screenTop, height) << "an ordinary hop left the window";
  EXPECT_LT(top.commonTop, score.y) << "a merge result flew through the score";
  EXPECT_EQ(top.overComboDisplay, 0) << "a merge result flew through the combo display";
  EXPECT_GE(top.screenBottom, 0.0f);
}

// The ink rows of a label's picture: the first and last row (top to bottom) holding a glyph
// pixel (the light fill; the dark outline around it is left out), or {-1, -1}.
std::pair<int, int> InkRows(const eng::Sprite& s) {
  int first = -1, last = -1;
  for (int y = 0; y < s.height; ++y) {
    const uint8_t* row = &s.rgba[size_t(y) * size_t(s.width) * 4];
    for (int x = 0; x < s.width; ++x) {
      const uint8_t* px = row + size_t(x) * 4;
      if (px[3] > 128 && px[0] > 128 && px[1] > 128 && px[2] > 128) {
        if (first < 0) first = y;
        last = y;
        break;
      }
    }
  }
  return {first, last};
}

struct HeapView {
  float widthShare = 0.0f;   // the heap's extent across the window, of its width
  float top = 1e9f, bottom = -1e9f;  // the heap's extent, pixels from the window's top
  float smallestNumber = 1e9f;  // the smallest height of a visible number's digits, pixels
  std::string smallestWhat;
  int numbers = 0;  // visible numbers measured
};

// Projects every cube of the board and every number the renderer would draw on it (facing the
// camera, not covered by a neighbouring cube, on screen) through the main camera.
HeapView MeasureHeap(eng::Scene& scene, const eng::Camera& cam) {
  HeapView v;
  const float width = float(eng::GameScreen().width), height = float(eng::GameScreen().height);
  std::vector<glm::vec3> centres;
  for (DorvCube* c : scene.FindObjectsOfType<DorvCube>())
    if (!c->gameObject()->transform.parent()) centres.push_back(c->gameObject()->transform.position());
  float left = 1e9f, right = -1e9f;
  for (const glm::vec3& p : centres)
    for (int corner = 0; corner < 8; ++corner) {
      const glm::vec3 q = p + 0.5f * glm::vec3(corner & 1 ? 1 : -1, corner & 2 ? 1 : -1, corner & 4 ? 1 : -1);
      const glm::vec3 sp = cam.WorldToScreenPoint(q);
      left = std::min(left, sp.x);
      right = std::max(right, sp.x);
      v.top = std::min(v.top, height - sp.y);
      v.bottom = std::max(v.bottom, height - sp.y);
    }
  v.widthShare = (std::min(right, width) - std::max(left, 0.0f)) / width;
  const glm::vec3 eye = cam.transform().position();
  for (DorvCube* c : scene.FindObjectsOfType<DorvCube>()) {
    eng::GameObject* body = c->gameObject();
    if (body->transform.parent()) continue;
    const glm::vec3 centre = body->transform.position();
    for (eng::TextMesh* tm : body->GetComponentsInChildren<eng::TextMesh>()) {
      if (!tm->isActiveAndEnabled()) continue;
      const eng::Transform& t = tm->gameObject()->transform;
      const glm::vec3 at = t.position();
      const glm::vec3 facing = glm::normalize(at - centre);  // the face's outward normal
      const glm::vec3 toCam = glm::normalize(eye - at);
      if (glm::dot(facing, toCam) <= 0.1f) continue;  // the renderer leaves these out
      bool covered = false;
      for (const glm::vec3& o : centres)
        if (glm::distance(o, centre + facing * 1.02f) < 0.3f) covered = true;
      if (covered) continue;
      glm::vec2 size(0.0f);
      const eng::SpritePtr& sprite = tm->sprite(size);
      if (!sprite || sprite->height <= 0) continue;
      const auto [first, last] = InkRows(*sprite);
      if (first < 0) continue;
      const float y0 = (0.5f - float(first) / float(sprite->height)) * size.y;
      const float y1 = (0.5f - float(last + 1) / float(sprite->height)) * size.y;
      const glm::vec3 a = cam.WorldToScreenPoint(t.TransformPoint({0.0f, y0, 0.0f}));
      const glm::vec3 b = cam.WorldToScreenPoint(t.TransformPoint({0.0f, y1, 0.0f}));
      if (a.x < 0.0f || a.x > width || a.y < 0.0f || a.y > height) continue;
      const float px = std::fabs(a.y - b.y);
      ++v.numbers;
      if (px < v.smallestNumber) {
        v.smallestNumber = px;
        v.smallestWhat = tm->text + (facing.y > 0.5f ? " (top)" : " (side)") + " at z " + std::to_string(centre.z);
      }
    }
  }
  return v;
}

// At home the camera stands close to the heap: the board the frame benchmark lays out with 12
// cubes spans most of the window's width, in its middle, below the logo, and every number on it
// reads (at 540 x 960).
TEST(CompositionTest, HomeShowsTheHeapLargeInTheMiddle) {
  RegisterOnce();
  eng::EventSystem::current().Reset();
  harness::Harness h;
  h.LoadScene("main");
  h.Seconds(0.7f);  // after the board restore
  content::LayOutBenchCubes(h.scene(), 12);
  h.Frames(2);
  eng::Camera* cam = eng::Camera::main();
  ASSERT_NE(cam, nullptr);
  ASSERT_NE(ManagerUI::instance, nullptr);
  ASSERT_FALSE(ManagerUI::instance->isStarted);
  const HeapView v = MeasureHeap(h.scene(), *cam);
  std::printf("home: heap %.0f%% of the width, from %.0f to %.0f px; %d numbers, the smallest %.1f px (%s)\n",
              double(v.widthShare * 100.0f), double(v.top), double(v.bottom), v.numbers, double(v.smallestNumber),
              v.smallestWhat.c_str());
  EXPECT_GE(v.widthShare, 0.6f);
  EXPECT_GE(v.numbers, 12);
  EXPECT_GE(v.smallestNumber, 14.0f) << v.smallestWhat;
  // Below the logo, above the play prompt, its middle near the window's.
  h.UnscaledSeconds(1.0f);
  const glm::vec4 logo = ScreenRect(ManagerUI::instance->objLogo);
  const glm::vec4 prompt = ScreenRect(ManagerUI::instance->txtSlide);
  const float height = float(eng::GameScreen().height);
  EXPECT_GE(v.top, height - logo.y - 10.0f);
  EXPECT_LE(v.bottom, height - prompt.w);
  EXPECT_NEAR(0.5f * (v.top + v.bottom), 0.5f * height, 0.1f * height);

  // A bigger heap moves the home camera back until it fits across the width, below the logo's
  // middle; a full one (the benchmark's 200 cubes) is framed as in play.
  content::LayOutBenchCubes(h.scene(), 40);
  h.UnscaledSeconds(1.5f);
  const HeapView v40 = MeasureHeap(h.scene(), *cam);
  std::printf("home, 40 cubes: heap %.0f%% of the width, from %.0f to %.0f px\n", double(v40.widthShare * 100.0f),
              double(v40.top), double(v40.bottom));
  EXPECT_GT(glm::distance(cam->transform().position(), content::kHomeCamera.position), 0.5f);
  EXPECT_GT(glm::distance(cam->transform().position(), content::kPlayCamera.position), 0.5f);
  EXPECT_LT(v40.widthShare, 0.97f);
  EXPECT_GE(v40.top, 0.3f * height);
  EXPECT_LE(v40.bottom, 0.8f * height);
  content::LayOutBenchCubes(h.scene(), 200);
  h.UnscaledSeconds(1.5f);
  EXPECT_NEAR(glm::distance(cam->transform().position(), content::kPlayCamera.position), 0.0f, 1e-3f);
}

// From the first touch on the camera glides back to the play framing (the waiting cube in view)
// and stays there; a replay starts at home again.
TEST(CompositionTest, PlayStartsTheGlideToThePlayFraming) {
  RegisterOnce();
  eng::EventSystem::current().Reset();
  harness::Harness h;
  h.LoadScene("main");
  h.Seconds(0.7f);
  eng::Camera* cam = eng::Camera::main();
  ASSERT_NE(cam, nullptr);
  const glm::vec3 home = cam->transform().position();
  EXPECT_NEAR(glm::distance(home, content::kHomeCamera.position), 0.0f, 1e-4f);
  h.Press({270.0f, 300.0f});
  h.Frame();
  h.UnscaledSeconds(content::kGlideSeconds * 0.5f);
  const glm::vec3 mid = cam->transform().position();
  EXPECT_GT(glm::distance(mid, home), 0.5f);
  EXPECT_GT(glm::distance(mid, content::kPlayCamera.position), 0.5f);
  h.UnscaledSeconds(content::kGlideSeconds);
  EXPECT_NEAR(glm::distance(cam->transform().position(), content::kPlayCamera.position), 0.0f, 1e-4f);
  EXPECT_NEAR(cam->transform().eulerAngles().x, content::kPlayCamera.pitch, 0.01f);
  content::LayOutBenchCubes(h.scene(), 12);
  h.Frame();
  const HeapView v = MeasureHeap(h.scene(), *cam);
  std::printf("play: heap %.0f%% of the width, from %.0f to %.0f px; %d numbers, the smallest %.1f px (%s)\n",
              double(v.widthShare * 100.0f), double(v.top), double(v.bottom), v.numbers, double(v.smallestNumber),
              v.smallestWhat.c_str());
  h.Release({270.0f, 300.0f});
  h.Frame();
}

// In play the waiting cube stands in the lower part of the window, above the banner, and the
// heap's region of the lane, from the warning line to the end wall, fills the middle; the back
// rows are large enough to read, their tops too (what shows of them behind the rows in front);
// the slide hint lies between the red line and the waiting cube.
TEST(CompositionTest, LauncherLowHeapInTheMiddle) {
  RegisterOnce();
  harness::Harness h;
  h.LoadScene("main");
  h.Frame();
  eng::Camera* cam = eng::Camera::main();
  ASSERT_NE(cam, nullptr);
  // The play framing (the home one is the test above).
  cam->transform().SetPosition(content::kPlayCamera.position);
  cam->transform().SetEulerAngles({content::kPlayCamera.pitch, 0.0f, 0.0f});
  ASSERT_NE(cam, nullptr);
  const float height = float(eng::GameScreen().height);
  const auto fromTop = [&](glm::vec3 p) { return 1.0f - cam->WorldToScreenPoint(p).y / height; };
  EXPECT_GT(fromTop({0.0f, 0.5f, 0.0f}), 0.78f);
  // The banner covers the bottom 75 of 960 px.
  EXPECT_LT(fromTop({0.0f, 0.0f, -0.5f}), 1.0f - 75.0f / 960.0f);
  const float line = fromTop({0.0f, 0.0f, content::kWarningFarZ});
  const float wall = fromTop({0.0f, 1.2f, content::kLaneEndZ});
  EXPECT_GT(line, 0.55f);
  EXPECT_LT(wall, 0.45f);
  EXPECT_GT(wall, 0.2f);
  // A cube of the back row, against the end wall: its front face and its top on screen.
  const float z = content::kLaneEndZ - 0.5f;
  const float faceWidth = cam->WorldToScreenPoint({0.5f, 0.5f, z - 0.5f}).x - cam->WorldToScreenPoint({-0.5f, 0.5f, z - 0.5f}).x;
  const float topDepth = cam->WorldToScreenPoint({0.0f, 1.0f, z + 0.5f}).y - cam->WorldToScreenPoint({0.0f, 1.0f, z - 0.5f}).y;
  std::printf("back row: face %.1f px wide, top %.1f px deep\n", double(faceWidth), double(topDepth));
  EXPECT_GT(faceWidth, 32.0f);
  EXPECT_GT(topDepth, 20.0f);
  // The slide hint (shown before play, once popped in) between the red line and the top of the
  // waiting cube.
  h.UnscaledSeconds(1.0f);
  ASSERT_NE(ManagerUI::instance, nullptr);
  ASSERT_TRUE(ManagerUI::instance->txtSlide->activeInHierarchy());
  ASSERT_NEAR(ManagerUI::instance->txtSlide->transform.localScale().y, 1.0f, 1e-3f);
  const glm::vec4 slide = ScreenRect(ManagerUI::instance->txtSlide);
  EXPECT_LT(slide.w, cam->WorldToScreenPoint({0.0f, 0.0f, content::kWarningFarZ}).y);
  EXPECT_GT(slide.y, cam->WorldToScreenPoint({0.0f, content::kLauncherHeight + 0.5f, 0.5f}).y);
  std::printf("slide hint y %.0f-%.0f px\n", double(slide.y), double(slide.w));
}

}  // namespace
