// The camera's framings of the lane: the heap large in the window at home and in play (cubes and
// the ink of their numbers projected through the camera), merge hops that leave through the top
// and come back, the waiting cube, the red line and the widgets where the layout puts them, and a
// view that changes nothing of the game (the drag works in screen terms).
#include <algorithm>
#include <tuple>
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

// A widget's rectangle on screen: pixels, origin bottom-left, as (left, bottom, right, top).
glm::vec4 ScreenRect(eng::GameObject* o) {
  glm::vec2 c[4];
  o->GetComponent<eng::RectTransform>()->GetWorldCorners(c);
  return {std::min(c[0].x, c[2].x), std::min(c[0].y, c[2].y), std::max(c[0].x, c[2].x), std::max(c[0].y, c[2].y)};
}

bool Overlap(const glm::vec4& a, const glm::vec4& b) { return a.x < b.z && b.x < a.z && a.y < b.w && b.y < a.w; }

// The highest point of an ordinary hop: a push of 380 for one 0.02 s step on a 0.5 mass against
// gravity 15.81 lifts a cube about 7.2 units, from a resting height of up to 2.5.
constexpr float kOrdinaryHop = 9.7f;

// The play camera draws the heap large, under the score; while a merge result hops (a push lifts
// it about 7 units, a jump onto its target 5 above the target) the picture widens about the
// waiting cube, up to 1.3 times, and narrows back afterwards; the highest hops still leave through
// the top for a moment. In a seeded game played through the launcher: the picture is not much
// wider on the whole, a cube wholly out of the window is back within a hop's time, every cube
// stays inside the window's width and above its bottom, the waiting cube where it stands, a cube in the air never over the combo display, and the picture is the
// play framing again once the board is still.
TEST(CompositionTest, MergeHopsStayInViewAsThePictureWidens) {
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
  // Where the launcher holds its cube, on screen in the play framing.
  const glm::vec3 launcher = DorvGun::instance->transform().position();
  float launcherY = -1.0f;

  double fovSum = 0.0;
  std::map<const eng::GameObject*, float> outSince;
  float longestOut = 0.0f;
  int playFrames = 0;
  float highest = 0.0f, widest = 0.0f, launcherDrift = 0.0f, ordinaryTop = -1e9f;
  int ordinaryOut = 0, airOverCombo = 0, outside = 0, merges = 0, widened = 0;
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
      // An interstitial between screens pauses the game until it is closed.
      if (ClickAny(h.scene(), {"btnAdClose"})) h.UnscaledSeconds(0.6f);
      // The first touch glides the camera from its home framing to the play framing; the
      // framing of play is what counts.
      if (glm::distance(cam->transform().position(), content::kPlayCamera.position) > 1e-3f) continue;
      if (eng::time::Scale() == 0.0f) continue;  // the board stands still under a popup
      const float fov = cam->fieldOfView;
      widest = std::max(widest, fov);
      fovSum += fov;
      ++playFrames;
      if (fov > content::kPlayCamera.fov + 0.01f) ++widened;
      const float ly = cam->WorldToScreenPoint(launcher).y;
      if (launcherY < 0.0f) launcherY = ly;
      launcherDrift = std::max(launcherDrift, std::fabs(ly - launcherY));
      for (DorvCube* c : h.scene().FindObjectsOfType<DorvCube>()) {
        const eng::Transform& t = c->gameObject()->transform;
        if (t.parent()) continue;
        const glm::vec3 p = t.position();
        if (p.y < -1.0f) continue;  // nothing should fall off; the bottom check below would say so
        highest = std::max(highest, p.y);
        // The cube's extent on screen, with room for a turned cube's corners.
        const float r = 0.7f;
        float lo = 1e9f, hi = -1e9f, l = 1e9f, rt = -1e9f;
        for (int corner = 0; corner < 8; ++corner) {
          const glm::vec3 q = p + r * glm::vec3(corner & 1 ? 1 : -1, corner & 2 ? 1 : -1, corner & 4 ? 1 : -1);
          const glm::vec3 sp = cam->WorldToScreenPoint(q);
          lo = std::min(lo, sp.y);
          hi = std::max(hi, sp.y);
          l = std::min(l, sp.x);
          rt = std::max(rt, sp.x);
        }
        if (l < 0.0f || rt > width || lo < 0.0f) ++outside;
        if (p.y > 1.6f && Overlap({l, lo, rt, hi}, combo)) ++airOverCombo;
        // How long a cube stays wholly above the window.
        float& since = outSince[c->gameObject()];
        if (lo > height) {
          if (since <= 0.0f) since = eng::time::Now();
          longestOut = std::max(longestOut, eng::time::Now() - since);
        } else {
          since = 0.0f;
        }
        if (p.y <= kOrdinaryHop) {
          ordinaryTop = std::max(ordinaryTop, hi);
          if (hi > height) ++ordinaryOut;
        }
      }
      // The lose popup offers a continue; the cube-created offer does not.
      for (eng::Button* b : h.scene().FindObjectsOfType<eng::Button>())
        if (b->gameObject()->name == "btnContinue" && b->isActiveAndEnabled()) lost = true;
      if (lost) break;
    }
    if (ScoreManager::instance) {
      const int64_t s = ScoreManager::instance->currentScore;
      if (s != lastScore) ++merges;
      lastScore = s;
    }
  }
  std::printf("highest centre %.1f; %d scoring throws; widest field of view %.1f (play %.1f), widened in %d of %d frames, mean %.1f; "
              "ordinary hops' tops up to %.0f px of %.0f (%d frames out), a cube wholly out for %.2f s at most; the waiting cube moved %.2f px; lost %d\n",
              double(highest), merges, double(widest), double(content::kPlayCamera.fov), widened, playFrames, fovSum / std::max(1, playFrames), double(ordinaryTop),
              double(height), ordinaryOut, double(longestOut), double(launcherDrift), lost);
  EXPECT_GT(merges, 10);
  EXPECT_GT(highest, 5.0f) << "merge results hop";
  EXPECT_GT(widened, 0) << "hops rise near the top of the play framing";
  EXPECT_LE(widest, content::kPlayCamera.fov * 1.6f + 0.01f) << "the picture widens at most 1.6 times";
  EXPECT_LE(fovSum / std::max(1, playFrames), content::kPlayCamera.fov * 1.2f) << "the heap stays large on the whole";
  EXPECT_LE(longestOut, 1.5f) << "a cube that leaves the window is back within a hop's time";
  EXPECT_EQ(outside, 0) << "a cube was drawn past the window's sides or bottom";
  EXPECT_EQ(airOverCombo, 0) << "a cube in the air passed over the combo display";
  EXPECT_LT(launcherDrift, 1.5f) << "the widening keeps the waiting cube in its place";
  // A still, low board: the play framing again.
  content::LayOutBenchCubes(h.scene(), 12);
  h.UnscaledSeconds(5.0f);
  EXPECT_NEAR(cam->fieldOfView, content::kPlayCamera.fov, 1e-3f);
  EXPECT_NEAR(cam->transform().eulerAngles().x, content::kPlayCamera.pitch, 1e-3f);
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
  // middle; a full one (the benchmark's 200 cubes) is drawn from the farthest home framing.
  content::LayOutBenchCubes(h.scene(), 40);
  h.UnscaledSeconds(1.5f);
  const HeapView v40 = MeasureHeap(h.scene(), *cam);
  std::printf("home, 40 cubes: heap %.0f%% of the width, from %.0f to %.0f px\n", double(v40.widthShare * 100.0f),
              double(v40.top), double(v40.bottom));
  EXPECT_GT(glm::distance(cam->transform().position(), content::kHomeCamera.position), 0.5f);
  EXPECT_GT(glm::distance(cam->transform().position(), content::kHomeFarCamera.position), 0.5f);
  EXPECT_LT(v40.widthShare, 0.97f);
  EXPECT_GE(v40.top, 0.3f * height);
  EXPECT_LE(v40.bottom, 0.8f * height);
  content::LayOutBenchCubes(h.scene(), 200);
  h.UnscaledSeconds(1.5f);
  EXPECT_NEAR(glm::distance(cam->transform().position(), content::kHomeFarCamera.position), 0.0f, 1e-3f);
  EXPECT_EQ(cam->fieldOfView, content::kHomeFarCamera.fov);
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
  // In play too the heap spans most of the width and every number on it reads; it lies below the
  // score and above the red line.
  EXPECT_GE(v.widthShare, 0.6f);
  EXPECT_GE(v.numbers, 12);
  EXPECT_GE(v.smallestNumber, 14.0f) << v.smallestWhat;
  ASSERT_NE(ManagerUI::instance, nullptr);
  const glm::vec4 score = ScreenRect(ManagerUI::instance->txtScore->gameObject());
  const float height = float(eng::GameScreen().height);
  EXPECT_GE(v.top, height - score.y);
  EXPECT_LE(v.bottom, height - cam->WorldToScreenPoint({0.0f, 0.0f, content::kWarningFarZ}).y);
  h.Release({270.0f, 300.0f});
  h.Frame();
}

// What a seeded game of scripted touches plays out as: every cube's value and pose, the score,
// the launcher's place and what waits on it.
struct Outcome {
  std::vector<std::pair<int64_t, glm::vec3>> cubes;
  int64_t score = 0;
  float launcherX = 0.0f;
  std::vector<float> dragged;  // the launcher's x after each drag
  float fov = 0.0f;            // the camera's at the end
};

// Plays 30 throws of the same seed and touches; with `view` set, the camera is put there
// (position, angle and field of view) every frame after the glide.
Outcome PlayScripted(const content::CameraPose* view) {
  RegisterOnce();
  eng::EventSystem::current().Reset();
  harness::Harness::Options o;
  o.seed = 21;
  harness::Harness h(o);
  h.LoadScene("main");
  h.Seconds(0.7f);
  eng::Camera* cam = eng::Camera::main();
  Outcome out;
  if (!cam || !DorvGun::instance) return out;
  bool glided = false;
  const auto frame = [&] {
    h.Frame();
    glided = glided || glm::distance(cam->transform().position(), content::kPlayCamera.position) < 1e-4f;
    if (view && glided) {
      cam->transform().SetPosition(view->position);
      cam->transform().SetEulerAngles({view->pitch, 0.0f, 0.0f});
      cam->fieldOfView = view->fov;
    }
  };
  const float aims[] = {270.0f, 130.0f, 410.0f, 240.0f, 300.0f, 170.0f, 370.0f};
  for (int shot = 0; shot < 30; ++shot) {
    const float x = aims[shot % 7];
    h.Press({250.0f + float(shot % 3) * 20.0f, 260.0f});
    frame();
    h.Drag({x, 270.0f});
    frame();
    out.dragged.push_back(DorvGun::instance->transform().localPosition().x);
    h.Release({x, 270.0f});
    for (int f = 0; f < 70; ++f) {
      frame();
      if (eng::time::Scale() == 0.0f && ClickAny(h.scene(), {"btnNoThanks", "btnClose"}))
        for (int g = 0; g < 36; ++g) frame();
    }
  }
  for (DorvCube* c : h.scene().FindObjectsOfType<DorvCube>())
    if (!c->gameObject()->transform.parent()) out.cubes.push_back({c->currentValue, c->gameObject()->transform.position()});
  // In the order of their places (the scene lists objects in the slots they took, and a slot a
  // floating text left can go to a cube sooner or later).
  std::sort(out.cubes.begin(), out.cubes.end(), [](const auto& a, const auto& b) {
    return std::tie(a.second.z, a.second.x, a.second.y, a.first) < std::tie(b.second.z, b.second.x, b.second.y, b.first);
  });
  if (ScoreManager::instance) out.score = ScoreManager::instance->currentScore;
  out.launcherX = DorvGun::instance->transform().localPosition().x;
  out.fov = cam->fieldOfView;
  return out;
}

// The view is only the view: the same seed and touches play the same game, to the last bit,
// whatever the camera's place and field of view (the finger moves the launcher in screen terms).
TEST(CompositionTest, TheCameraDoesNotChangeTheGame) {
  const Outcome play = PlayScripted(nullptr);
  const content::CameraPose views[] = {content::kHomeCamera, content::kHomeFarCamera,
                                       {{0.0f, 60.0f, -40.0f}, 50.0f, 10.0f}};
  std::printf("30 throws: score %lld, %zu cubes\n", (long long)play.score, play.cubes.size());
  ASSERT_GT(play.score, 100);
  ASSERT_GT(play.cubes.size(), 3u);
  for (const content::CameraPose& v : views) {
    const Outcome other = PlayScripted(&v);
    EXPECT_EQ(other.fov, v.fov);
    EXPECT_EQ(other.score, play.score);
    EXPECT_EQ(other.launcherX, play.launcherX);
    EXPECT_EQ(other.dragged, play.dragged);
    ASSERT_EQ(other.cubes.size(), play.cubes.size());
    for (size_t i = 0; i < play.cubes.size(); ++i) {
      EXPECT_EQ(other.cubes[i].first, play.cubes[i].first);
      EXPECT_EQ(other.cubes[i].second, play.cubes[i].second) << "cube " << i;
    }
  }
}

// The drag is the same stroke in any framing: a quarter of the window's width (135 px at
// 540 x 960) moves the launcher 0.169 of its local units (just short of the 0.17 bound), and the
// whole travel takes 28 % of the window's height, with the home, the far home and the play
// camera alike.
TEST(CompositionTest, TheDragIsTheSameStrokeInEveryFraming) {
  RegisterOnce();
  eng::EventSystem::current().Reset();
  harness::Harness h;
  h.LoadScene("main");
  h.Seconds(0.7f);
  eng::Camera* cam = eng::Camera::main();
  ASSERT_NE(cam, nullptr);
  ASSERT_NE(DorvGun::instance, nullptr);
  DorvGun& gun = *DorvGun::instance;
  for (const content::CameraPose& v : {content::kHomeCamera, content::kHomeFarCamera, content::kPlayCamera}) {
    cam->transform().SetPosition(v.position);
    cam->transform().SetEulerAngles({v.pitch, 0.0f, 0.0f});
    cam->fieldOfView = v.fov;
    const float x0 = gun.transform().localPosition().x;
    h.Press({200.0f, 300.0f});
    h.Frame();
    h.Drag({200.0f + 50.0f, 300.0f});
    h.Frame();
    const float moved = x0 - gun.transform().localPosition().x;
    EXPECT_NEAR(moved, 50.0f * 1.2017f / 960.0f, 1e-4f) << "fov " << v.fov;
    // Back where it started, then release off the board's middle (a throw; the next cube comes).
    h.Drag({200.0f, 300.0f});
    h.Frame();
    EXPECT_NEAR(gun.transform().localPosition().x, x0, 1e-6f);
    h.Release({200.0f, 300.0f});
    h.Seconds(1.2f);
  }
  EXPECT_NEAR(2.0f * DorvGun::BOUND_X_DORV_GUN / 1.2017f, 0.283f, 0.001f);
  EXPECT_NEAR(DorvGun::DragX(540.0f) - DorvGun::DragX(0.0f), 540.0f / 960.0f * 1.2017f, 1e-4f);
}

// In play the waiting cube stands in the lower part of the window, above the banner, and the
// heap's region of the lane, from the warning line to the end wall, fills the window above it up
// to the score; the back rows are large enough to read, their tops too (what shows of them behind the rows in front);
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
  cam->fieldOfView = content::kPlayCamera.fov;
  const float height = float(eng::GameScreen().height);
  const auto fromTop = [&](glm::vec3 p) { return 1.0f - cam->WorldToScreenPoint(p).y / height; };
  EXPECT_GT(fromTop({0.0f, 0.5f, 0.0f}), 0.78f);
  // The banner covers the bottom 75 of 960 px.
  EXPECT_LT(fromTop({0.0f, 0.0f, -0.5f}), 1.0f - 75.0f / 960.0f);
  const float line = fromTop({0.0f, 0.0f, content::kWarningFarZ});
  const float wall = fromTop({0.0f, 1.2f, content::kLaneEndZ});
  EXPECT_GT(line, 0.55f);
  EXPECT_LT(line, 0.75f);
  // The far end just below the score's box.
  h.UnscaledSeconds(1.0f);
  ASSERT_NE(ManagerUI::instance, nullptr);
  const glm::vec4 score = ScreenRect(ManagerUI::instance->txtScore->gameObject());
  EXPECT_GT(wall, 1.0f - score.y / height);
  EXPECT_LT(wall, 0.25f);
  // A cube of the back row, against the end wall: its front face and its top on screen.
  const float z = content::kLaneEndZ - 0.5f;
  const float faceWidth = cam->WorldToScreenPoint({0.5f, 0.5f, z - 0.5f}).x - cam->WorldToScreenPoint({-0.5f, 0.5f, z - 0.5f}).x;
  const float topDepth = cam->WorldToScreenPoint({0.0f, 1.0f, z + 0.5f}).y - cam->WorldToScreenPoint({0.0f, 1.0f, z - 0.5f}).y;
  std::printf("back row: face %.1f px wide, top %.1f px deep\n", double(faceWidth), double(topDepth));
  EXPECT_GT(faceWidth, 32.0f);
  EXPECT_GT(topDepth, 20.0f);
  // The slide hint (shown before play, once popped in) between the red line and the top of the
  // waiting cube.
  ASSERT_TRUE(ManagerUI::instance->txtSlide->activeInHierarchy());
  ASSERT_NEAR(ManagerUI::instance->txtSlide->transform.localScale().y, 1.0f, 1e-3f);
  const glm::vec4 slide = ScreenRect(ManagerUI::instance->txtSlide);
  EXPECT_LT(slide.w, cam->WorldToScreenPoint({0.0f, 0.0f, content::kWarningFarZ}).y);
  EXPECT_GT(slide.y, cam->WorldToScreenPoint({0.0f, content::kLauncherHeight + 0.5f, 0.5f}).y);
  std::printf("slide hint y %.0f-%.0f px\n", double(slide.y), double(slide.w));
}

}  // namespace
