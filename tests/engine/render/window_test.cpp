// The window under a real display (CTest runs these under Xvfb): drawing a scene with cubes and
// labels through the screenshot path, the screen layer's fills and blending, and the SDL event
// pump (pointer with y flipped, pause/resume, quit). Without a display they skip.
// DORV_KEEP_SHOT=PATH keeps the scene pictures for a look.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "engine/app/app.h"
#include "engine/gui/gui.h"
#include "engine/input/input.h"
#include "engine/base/rotation.h"
#include "render_demo.h"
#include "engine/render/png_io.h"
#include "engine/render/render.h"
#include "engine/render/renderer.h"
#include "harness/harness.h"

namespace {

struct Picture {
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;
  // Pixel at screen point p (origin bottom-left, like GameScreen and the pointer).
  glm::vec3 At(glm::vec2 p) const {
    int x = std::clamp(int(p.x), 0, w - 1), y = std::clamp(h - 1 - int(p.y), 0, h - 1);
    const uint8_t* px = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
    return glm::vec3(px[0], px[1], px[2]) / 255.0f;
  }
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h = std::make_unique<harness::Harness>();
    shot = h->dataDir() + "/shot.png";
    eng::Settings& s = h->app().settings;
    s.headless = false;
    s.screenshot = shot;
    s.screenshotAt = 0.0f;
    eng::InstallScreenLayer(h->app());
    if (!eng::InstallPresentation(h->app())) GTEST_SKIP() << "no display for a window";
  }
  void TearDown() override { h.reset(); }

  Picture Shoot() {
    h->Frame();
    Picture p;
    EXPECT_TRUE(eng::png::Read(shot, p.w, p.h, p.rgba)) << "the screenshot was not written";
    EXPECT_EQ(p.w, eng::GameScreen().width);
    EXPECT_EQ(p.h, eng::GameScreen().height);
    return p;
  }

  eng::MeshRenderer* Mesh(const char* name, eng::MeshRenderer::Shape shape, glm::vec3 pos, glm::vec3 scale,
                          glm::vec4 color, bool shadow = true) {
    auto* o = h->scene().CreateObject(name);
    o->transform.SetPosition(pos);
    o->transform.SetLocalScale(scale);
    auto* mr = o->AddComponent<eng::MeshRenderer>();
    mr->shape = shape;
    mr->material = std::make_shared<eng::Material>();
    mr->material->color = color;
    mr->castShadow = shadow;
    return mr;
  }

  std::unique_ptr<harness::Harness> h;
  std::string shot;
};

float Luma(glm::vec3 c) { return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b; }

TEST_F(WindowTest, DrawsLitCubesLabelsAndShadows) {
  auto* camObj = h->scene().CreateObject("Main Camera");
  camObj->tag = "MainCamera";
  auto* cam = camObj->AddComponent<eng::Camera>();
  cam->backgroundColor = {0.2f, 0.4f, 0.8f, 1.0f};
  camObj->transform.SetPosition({0, 3.5f, -6});
  camObj->transform.SetRotation(eng::LookRotation(glm::vec3(0, 0.3f, 0) - glm::vec3(0, 3.5f, -6)));
  Mesh("Floor", eng::MeshRenderer::Shape::Box, {0, -0.25f, 0}, {8, 0.5f, 8}, {0.9f, 0.9f, 0.9f, 1}, false);
  Mesh("Red", eng::MeshRenderer::Shape::Box, {-1.3f, 0.5f, 0}, glm::vec3(1), {0.9f, 0.1f, 0.1f, 1});
  auto* blue = Mesh("Blue", eng::MeshRenderer::Shape::RoundedBox, {1.3f, 0.5f, 0}, glm::vec3(1), {0.1f, 0.2f, 0.7f, 1});
  auto* face = h->scene().CreateObject("Face", blue->gameObject());
  face->transform.SetLocalPosition({0, 0, -0.502f});
  auto* label = face->AddComponent<eng::TextMesh>();
  label->text = "8";
  label->characterSize = 0.7f;

  Picture p = Shoot();
  if (const char* keep = std::getenv("DORV_KEEP_SHOT")) eng::png::Write(std::string(keep) + ".cubes.png", p.w, p.h, p.rgba);
  // Background at a corner.
  glm::vec3 bg = p.At({2, float(p.h - 3)});
  EXPECT_NEAR(bg.r, 0.2f, 0.02f);
  EXPECT_NEAR(bg.g, 0.4f, 0.02f);
  EXPECT_NEAR(bg.b, 0.8f, 0.02f);

  // The red cube reads red on its front face, and its top (towards the sky and the light) is
  // brighter than its front: faces are lit by their own side, not seen from inside.
  glm::vec2 front(cam->WorldToScreenPoint({-1.3f, 0.5f, -0.5f}));
  glm::vec2 top(cam->WorldToScreenPoint({-1.3f, 1.0f, 0.0f}));
  glm::vec3 cf = p.At(front), ct = p.At(top);
  EXPECT_GT(cf.r, 0.35f);
  EXPECT_GT(cf.r, cf.g + 0.25f);
  EXPECT_GT(cf.r, cf.b + 0.25f);
  EXPECT_GT(ct.r, ct.g + 0.25f);
  EXPECT_GT(Luma(ct), Luma(cf));

  // The label: white pixels near the centre of the blue cube's front face, blue around it.
  glm::vec2 lc(cam->WorldToScreenPoint({1.3f, 0.5f, -0.502f}));
  int white = 0;
  for (int dy = -12; dy <= 12; ++dy)
    for (int dx = -12; dx <= 12; ++dx) {
      glm::vec3 c = p.At(lc + glm::vec2(dx, dy));
      if (c.r > 0.85f && c.g > 0.85f && c.b > 0.85f) ++white;
    }
  EXPECT_GT(white, 20) << "no label pixels at " << lc.x << "," << lc.y;
  glm::vec3 edge = p.At(glm::vec2(cam->WorldToScreenPoint({1.3f + 0.42f, 0.5f, -0.5f})));
  EXPECT_GT(edge.b, edge.r + 0.15f);

  // A contact shadow darkens the floor right in front of the red cube, not far from it.
  glm::vec3 nearShadow = p.At(glm::vec2(cam->WorldToScreenPoint({-1.3f, 0.0f, -0.62f})));
  glm::vec3 openFloor = p.At(glm::vec2(cam->WorldToScreenPoint({0.0f, 0.0f, -2.5f})));
  EXPECT_LT(Luma(nearShadow), Luma(openFloor) - 0.05f);
}

TEST_F(WindowTest, ScreenLayerFillsAndBlends) {
  auto* canvasObj = eng::CreateUIObject(h->scene(), "Canvas", nullptr);
  canvasObj->AddComponent<eng::Canvas>();
  auto widget = [&](const char* name, glm::vec2 pos, glm::vec2 size) {
    auto* o = eng::CreateUIObject(h->scene(), name, canvasObj);
    o->GetComponent<eng::RectTransform>()->Set({0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, pos, size);
    return o->AddComponent<eng::Image>();
  };
  // Reference units are 1080 x 1920 on a 540 x 960 window: half a pixel each.
  auto* bar = widget("Bar", {0, 300}, {400, 100});
  bar->color = {1.0f, 0.5f, 0.0f, 1.0f};
  bar->type = eng::Image::Type::Filled;
  bar->fillMethod = eng::Image::FillMethod::Horizontal;
  bar->fillAmount = 0.5f;
  widget("White", {0, -300}, {400, 200})->color = glm::vec4(1.0f);
  widget("Veil", {0, -300}, {400, 200})->color = {0.0f, 0.0f, 1.0f, 0.5f};

  Picture p = Shoot();
  const float cx = p.w * 0.5f, cy = p.h * 0.5f;
  glm::vec3 left = p.At({cx - 70, cy + 150}), right = p.At({cx + 70, cy + 150});
  EXPECT_NEAR(left.r, 1.0f, 0.02f);
  EXPECT_NEAR(left.g, 0.5f, 0.03f);
  EXPECT_NEAR(left.b, 0.0f, 0.02f);
  glm::vec3 bg(0.55f, 0.75f, 0.95f);  // no camera: the default clear colour
  EXPECT_NEAR(right.r, bg.r, 0.02f);
  EXPECT_NEAR(right.b, bg.b, 0.02f);
  glm::vec3 mixed = p.At({cx, cy - 150});
  EXPECT_NEAR(mixed.r, 0.5f, 0.03f);
  EXPECT_NEAR(mixed.g, 0.5f, 0.03f);
  EXPECT_NEAR(mixed.b, 1.0f, 0.02f);
}

// The screen layer draws small pictures from one atlas. Nine pictures of 500 x 500 texels (it
// holds four at that size; drawn at 150 pixels they are stored halved) are all drawn, each with
// its own colour, in the first frame and in the frames after.
TEST_F(WindowTest, PicturesBeyondTheScreenAtlasAreStillDrawn) {
  auto* canvasObj = eng::CreateUIObject(h->scene(), "Canvas", nullptr);
  canvasObj->AddComponent<eng::Canvas>();
  std::vector<glm::vec3> colours;
  std::vector<glm::vec2> centres;
  for (int i = 0; i < 9; ++i) {
    const glm::vec3 c(float(i % 3) * 0.4f + 0.1f, float(i / 3) * 0.4f + 0.1f, i % 2 ? 0.9f : 0.2f);
    auto sprite = std::make_shared<eng::Sprite>();
    sprite->name = "tile" + std::to_string(i);
    sprite->width = sprite->height = 500;
    sprite->rgba.resize(500 * 500 * 4);
    for (size_t k = 0; k < sprite->rgba.size(); k += 4) {
      sprite->rgba[k] = uint8_t(c.r * 255.0f + 0.5f);
      sprite->rgba[k + 1] = uint8_t(c.g * 255.0f + 0.5f);
      sprite->rgba[k + 2] = uint8_t(c.b * 255.0f + 0.5f);
      sprite->rgba[k + 3] = 255;
    }
    const glm::vec2 pos(float(i % 3 - 1) * 320.0f, float(i / 3 - 1) * 320.0f);  // reference units
    auto* o = eng::CreateUIObject(h->scene(), sprite->name.c_str(), canvasObj);
    o->GetComponent<eng::RectTransform>()->Set({0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, pos, {300, 300});
    o->AddComponent<eng::Image>()->sprite = sprite;
    colours.push_back(c);
    centres.push_back(pos * 0.5f);  // half a pixel per reference unit on the 540 x 960 window
  }
  for (int frame = 0; frame < 3; ++frame) {
    // A new file name asks for another screenshot.
    shot = h->dataDir() + "/shot" + std::to_string(frame) + ".png";
    h->app().settings.screenshot = shot;
    Picture p = Shoot();
    for (size_t i = 0; i < colours.size(); ++i) {
      const glm::vec3 got = p.At(glm::vec2(p.w * 0.5f, p.h * 0.5f) + centres[i]);
      EXPECT_NEAR(got.r, colours[i].r, 0.02f) << "picture " << i << ", frame " << frame;
      EXPECT_NEAR(got.g, colours[i].g, 0.02f) << "picture " << i << ", frame " << frame;
      EXPECT_NEAR(got.b, colours[i].b, 0.02f) << "picture " << i << ", frame " << frame;
    }
  }
}

// A picture drawn from a texture of its own (one larger than the screen atlas takes) gives that
// texture back once it has not been drawn for ten seconds, though the picture itself lives on
// (a popup's picture kept with its popup): otherwise every picture that once got a texture of
// its own (an icon that missed a full atlas) would keep it for the rest of the run. Shown again,
// it is uploaded again and drawn as before.
TEST_F(WindowTest, OwnTexturesOfPicturesNotDrawnForAWhileAreGivenBack) {
  auto* canvasObj = eng::CreateUIObject(h->scene(), "Canvas", nullptr);
  canvasObj->AddComponent<eng::Canvas>();
  auto sprite = std::make_shared<eng::Sprite>();  // alive all along
  sprite->name = "poster";
  sprite->width = sprite->height = 600;
  sprite->rgba.resize(600 * 600 * 4);
  for (size_t k = 0; k < sprite->rgba.size(); k += 4) {
    sprite->rgba[k] = 60;
    sprite->rgba[k + 1] = 200;
    sprite->rgba[k + 2] = 150;
    sprite->rgba[k + 3] = 255;
  }
  auto* o = eng::CreateUIObject(h->scene(), "poster", canvasObj);
  // 1200 reference units: 600 pixels on the 540 x 960 window, one texel a pixel.
  o->GetComponent<eng::RectTransform>()->Set({0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {1200, 1200});
  o->AddComponent<eng::Image>()->sprite = sprite;
  h->Frames(2);
  EXPECT_EQ(eng::OwnTextureCount(), 1);
  o->SetActive(false);
  h->Frames(300);
  EXPECT_EQ(eng::OwnTextureCount(), 1) << "kept for a while";
  h->Frames(480);
  EXPECT_EQ(eng::OwnTextureCount(), 0) << "not drawn for ten seconds: given back";
  o->SetActive(true);
  shot = h->dataDir() + "/again.png";
  h->app().settings.screenshot = shot;
  Picture p = Shoot();
  EXPECT_EQ(eng::OwnTextureCount(), 1);
  const glm::vec3 got = p.At(glm::vec2(p.w * 0.5f, p.h * 0.5f));
  EXPECT_NEAR(got.r, 60.0f / 255.0f, 0.02f);
  EXPECT_NEAR(got.g, 200.0f / 255.0f, 0.02f);
  EXPECT_NEAR(got.b, 150.0f / 255.0f, 0.02f);
}

// Large pictures drawn at half their size or less are stored smaller in the screen atlas, so a
// screen of icons fits it: twenty pictures of 256 texels drawn at 100 pixels take no texture of
// their own, and each is drawn in its own colour, its edges as sharp as before.
TEST_F(WindowTest, IconsDrawnSmallFitTheScreenAtlasStoredSmaller) {
  auto* canvasObj = eng::CreateUIObject(h->scene(), "Canvas", nullptr);
  canvasObj->AddComponent<eng::Canvas>();
  std::vector<eng::SpritePtr> sprites;
  for (int i = 0; i < 20; ++i) {
    auto sprite = std::make_shared<eng::Sprite>();
    sprite->name = "icon" + std::to_string(i);
    sprite->width = sprite->height = 256;
    sprite->rgba.resize(256 * 256 * 4);
    for (size_t k = 0; k < sprite->rgba.size(); k += 4) {
      sprite->rgba[k] = uint8_t(10 * i + 20);
      sprite->rgba[k + 1] = uint8_t(240 - 10 * i);
      sprite->rgba[k + 2] = 128;
      sprite->rgba[k + 3] = 255;
    }
    const glm::vec2 pos(float(i % 4) * 240.0f - 360.0f, float(i / 4) * 240.0f - 480.0f);  // reference units
    auto* o = eng::CreateUIObject(h->scene(), sprite->name.c_str(), canvasObj);
    o->GetComponent<eng::RectTransform>()->Set({0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, pos, {200, 200});
    o->AddComponent<eng::Image>()->sprite = sprite;
    sprites.push_back(sprite);
  }
  Picture p = Shoot();
  EXPECT_EQ(eng::OwnTextureCount(), 0) << "twenty icons of 256 texels did not fit the atlas";
  for (int i = 0; i < 20; ++i) {
    const glm::vec2 c = glm::vec2(p.w * 0.5f, p.h * 0.5f) +
                        glm::vec2(float(i % 4) * 120.0f - 180.0f, float(i / 4) * 120.0f - 240.0f);
    const glm::vec3 got = p.At(c);
    EXPECT_NEAR(got.r, float(10 * i + 20) / 255.0f, 0.02f) << "icon " << i;
    EXPECT_NEAR(got.g, float(240 - 10 * i) / 255.0f, 0.02f) << "icon " << i;
    // 100 pixels wide: full colour 2 pixels inside its edge, background 2 pixels outside.
    const glm::vec3 in = p.At(c + glm::vec2(47.0f, 0.0f)), out = p.At(c + glm::vec2(53.0f, 0.0f));
    EXPECT_NEAR(in.r, got.r, 0.03f) << "icon " << i;
    EXPECT_GT(glm::length(out - got), 0.1f) << "icon " << i;
  }
}

TEST_F(WindowTest, ScreenshotIsTakenOnceWhenItsTimeComes) {
  h->app().settings.screenshotAt = 0.05f;
  h->Frame();  // 1/60 s
  EXPECT_FALSE(std::ifstream(shot).good());
  h->Frames(3);
  EXPECT_TRUE(std::ifstream(shot).good());
  std::remove(shot.c_str());
  h->Frames(3);
  EXPECT_FALSE(std::ifstream(shot).good());
}

TEST_F(WindowTest, PumpTurnsSdlEventsIntoPointerAndAppState) {
  ASSERT_TRUE(h->app().platformPump);
  auto pump = [&] {
    float dt = h->app().platformPump();
    EXPECT_GT(dt, 0.0f);
    EXPECT_LE(dt, 0.1f);
    h->app().Frame(dt);
  };
  pump();
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.state = SDL_PRESSED;
  e.button.x = 10;
  e.button.y = 20;  // from the top of the window
  SDL_PushEvent(&e);
  pump();
  eng::Input& in = eng::GameInput();
  EXPECT_TRUE(in.GetMouseButtonDown());
  EXPECT_NEAR(in.mousePosition().x, 10.5f, 1e-3f);
  EXPECT_NEAR(in.mousePosition().y, float(eng::GameScreen().height) - 20.5f, 1e-3f);
  e.type = SDL_MOUSEBUTTONUP;
  e.button.state = SDL_RELEASED;
  e.button.y = 900;
  SDL_PushEvent(&e);
  pump();
  EXPECT_TRUE(in.GetMouseButtonUp());
  EXPECT_NEAR(in.mousePosition().y, float(eng::GameScreen().height) - 900.5f, 1e-3f);

  SDL_Event w{};
  w.type = SDL_WINDOWEVENT;
  w.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  SDL_PushEvent(&w);
  pump();
  EXPECT_TRUE(h->app().paused());
  w.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
  SDL_PushEvent(&w);
  pump();
  EXPECT_FALSE(h->app().paused());

  SDL_Event q{};
  q.type = SDL_QUIT;
  SDL_PushEvent(&q);
  h->app().platformPump();
  EXPECT_TRUE(h->app().quitting());
}

TEST_F(WindowTest, DemoLaneDrawsEverything) {
  samples::RenderDemoOptions o;
  o.cubes = 40;
  samples::BuildRenderDemo(h->scene(), o);
  h->app().settings.screenshotAt = 1.0f;
  h->Seconds(1.05f);
  Picture p;
  ASSERT_TRUE(eng::png::Read(shot, p.w, p.h, p.rgba));
  if (const char* keep = std::getenv("DORV_KEEP_SHOT")) eng::png::Write(keep, p.w, p.h, p.rgba);
  // Sky at the top corner, lane in the middle bottom.
  glm::vec3 sky = p.At({2, float(p.h - 3)});
  EXPECT_NEAR(sky.b, 0.98f, 0.03f);
}

}  // namespace

namespace {

TEST_F(WindowTest, ResizingTheWindowResizesTheScreenAndItsSafeArea) {
  h->app().settings.safeAreaTop = 40;
  SDL_Window* win = SDL_GL_GetCurrentWindow();
  ASSERT_NE(win, nullptr);
  SDL_SetWindowSize(win, 600, 800);
  // The window system answers asynchronously; give it a few pumps.
  for (int i = 0; i < 50 && eng::GameScreen().height != 800; ++i) {
    SDL_Delay(10);
    h->app().Frame(h->app().platformPump());
  }
  if (eng::GameScreen().height != 800) GTEST_SKIP() << "the display did not resize the window";
  EXPECT_EQ(eng::GameScreen().width, 600);
  EXPECT_EQ(eng::GameScreen().safeArea, glm::vec4(0, 0, 600, 760));
  Picture p = Shoot();
  EXPECT_EQ(p.w, 600);
  EXPECT_EQ(p.h, 800);
}

}  // namespace

namespace {

// Top-down view of the plane y = 0: screen right is +x, screen up is +z.
eng::Camera* TopDownCamera(eng::Scene& scene) {
  auto* obj = scene.CreateObject("Main Camera");
  obj->tag = "MainCamera";
  auto* cam = obj->AddComponent<eng::Camera>();
  cam->backgroundColor = {0.1f, 0.1f, 0.1f, 1.0f};
  obj->transform.SetPosition({0, 10, 0});
  obj->transform.SetRotation(eng::LookRotation({0, -1, 0}, {0, 0, 1}));
  return cam;
}

TEST_F(WindowTest, DashedLinesAndFadingTrails) {
  eng::Camera* cam = TopDownCamera(h->scene());
  auto* line = h->scene().CreateObject("Line")->AddComponent<eng::LineRenderer>();
  line->useWorldSpace = true;
  line->positions = {{-3, 0, 2}, {3, 0, 2}};
  line->width = 0.3f;
  line->color = {1, 0, 0, 1};
  line->dashed = true;
  line->dashLength = 0.5f;

  auto* mover = h->scene().CreateObject("Mover");
  mover->transform.SetPosition({0, 0, -3});
  auto* trail = mover->AddComponent<eng::TrailRenderer>();
  trail->time = 100.0f;
  trail->startWidth = trail->endWidth = 0.5f;
  trail->colorGradient.SetKeys({{glm::vec3(0, 1, 0), 0.0f}, {glm::vec3(0, 1, 0), 1.0f}}, {{1.0f, 0.0f}, {0.0f, 1.0f}});
  h->app().settings.screenshotAt = 1.0f;  // after the move
  for (int i = 0; i <= 40; ++i) {
    mover->transform.SetPosition({0, 0, -3.0f + 0.1f * float(i)});  // ends at z = 1
    h->Frame();
  }
  h->Seconds(1.0f);
  Picture p;
  ASSERT_TRUE(eng::png::Read(shot, p.w, p.h, p.rgba));
  auto at = [&](glm::vec3 w) { return p.At(glm::vec2(cam->WorldToScreenPoint(w))); };

  // Dashes of 0.5 and gaps of 0.5 from the line's start at x = -3.
  for (float d : {0.25f, 1.25f, 2.25f, 4.25f}) {
    glm::vec3 c = at({-3.0f + d, 0, 2});
    EXPECT_GT(c.r, 0.8f) << "dash at " << d;
    EXPECT_LT(c.g, 0.2f);
  }
  for (float d : {0.75f, 1.75f, 3.75f}) EXPECT_LT(at({-3.0f + d, 0, 2}).r, 0.2f) << "gap at " << d;

  // The trail: opaque at the object, fading to nothing at its oldest point.
  glm::vec3 head = at({0, 0, 0.9f}), mid = at({0, 0, -1.0f}), tail = at({0, 0, -2.9f});
  EXPECT_GT(head.g, 0.85f);
  EXPECT_GT(mid.g, 0.35f);
  EXPECT_LT(mid.g, 0.75f);
  EXPECT_LT(tail.g, 0.2f);
  EXPECT_LT(at({1.0f, 0, -1.0f}).g, 0.15f);  // the ribbon is only as wide as asked
}

TEST_F(WindowTest, AdditiveBurstsBrightenWhatIsBehindThem) {
  eng::Camera* cam = TopDownCamera(h->scene());
  auto* fx = h->scene().CreateObject("Fx");
  fx->SetActive(false);
  auto* pb = fx->AddComponent<eng::ParticleBurst>();
  pb->count = 1;
  pb->speedMin = pb->speedMax = 0.0f;
  pb->gravity = 0.0f;
  pb->lifetime = 10.0f;
  pb->sizeStart = pb->sizeEnd = 2.0f;
  pb->look = eng::ParticleBurst::Look::Square;
  pb->colorStart = pb->colorEnd = {0.0f, 0.0f, 0.8f, 1.0f};
  fx->SetActive(true);
  Picture p = Shoot();
  glm::vec3 c = p.At(glm::vec2(cam->WorldToScreenPoint({0, 0, 0})));
  EXPECT_NEAR(c.r, 0.1f, 0.02f);          // background 0.1 plus nothing in red
  EXPECT_NEAR(c.b, 0.9f, 0.05f);          // 0.1 + 0.8
  glm::vec3 off = p.At(glm::vec2(cam->WorldToScreenPoint({3, 0, 0})));
  EXPECT_NEAR(off.b, 0.1f, 0.02f);
}

}  // namespace

// Opens a window for `h` whose screenshots go to `shot`, with one setting given; false when
// there is no display for it.
bool OpenWindow(harness::Harness& h, const std::string& shot, const std::string& setting,
                const std::string& value) {
  eng::Settings& s = h.app().settings;
  s.headless = false;
  s.screenshot = shot;
  s.extra[setting] = value;
  eng::InstallScreenLayer(h.app());
  return eng::InstallPresentation(h.app());
}

eng::Camera* AddMainCamera(eng::Scene& scene, glm::vec4 background, glm::vec3 position) {
  auto* camObj = scene.CreateObject("Main Camera");
  camObj->tag = "MainCamera";
  auto* cam = camObj->AddComponent<eng::Camera>();
  cam->backgroundColor = background;
  camObj->transform.SetPosition(position);
  return cam;
}

// Silhouette smoothing: a turned, flat-coloured box over a plain background. Off, every pixel
// along its slanted outline is either the box or the background; with silhouettes smoothed
// most rows crossing the outline have a pixel in between, and the inside stays the box's colour.
int MixedOutlinePixels(const char* mode, bool& drawn) {
  harness::Harness h;
  const std::string shot = h.dataDir() + "/outline.png";
  h.app().settings.screenshotAt = 0.0f;
  drawn = OpenWindow(h, shot, "antialias", mode);
  if (!drawn) return 0;
  eng::Camera* cam = AddMainCamera(h.scene(), {0.2f, 0.4f, 0.8f, 1.0f}, {0, 0, -6});
  auto* o = h.scene().CreateObject("Box");
  o->transform.SetLocalScale(glm::vec3(2.0f));
  o->transform.SetLocalEulerAngles({0.0f, 0.0f, 27.0f});
  auto* mr = o->AddComponent<eng::MeshRenderer>();
  mr->material = std::make_shared<eng::Material>();
  mr->material->color = {0.9f, 0.1f, 0.1f, 1.0f};
  mr->material->emission = 1.0f;  // flat: the box's own colour everywhere
  mr->castShadow = false;
  h.Frame();
  Picture p;
  if (!eng::png::Read(shot, p.w, p.h, p.rgba)) {
    ADD_FAILURE() << "no screenshot";
    return 0;
  }
  const glm::vec2 c(cam->WorldToScreenPoint({0, 0, 0}));
  EXPECT_NEAR(p.At(c).r, 0.9f, 0.03f) << mode;
  int mixed = 0;
  for (int dy = -60; dy <= 60; dy += 4) {
    // Walk left from the middle of the box to the background.
    for (int x = int(c.x); x > 0; --x) {
      const glm::vec3 px = p.At({float(x), c.y + float(dy)});
      if (px.b > 0.75f) break;  // background reached
      if (px.r < 0.85f && px.r > 0.25f && px.b > 0.15f) {
        ++mixed;
        break;
      }
    }
  }
  return mixed;
}

TEST(WindowOutlineTest, SmoothedSilhouettesBlendTheOutlineOnlyWhenAsked) {
  bool drawn = false;
  const int off = MixedOutlinePixels("off", drawn);
  if (!drawn) GTEST_SKIP() << "no display for a window";
  const int smooth = MixedOutlinePixels("silhouette", drawn);
  EXPECT_LE(off, 2);
  EXPECT_GE(smooth, 20) << "of 31 rows";
}

// A lit box with a label whose text changes after the first frame (a new picture uploaded
// mid-run), drawn in a window with Mesa's GL thread asked for or not; the picture of the third
// frame.
Picture ThirdFrameWith(const char* glThread, bool& drawn, glm::vec2& labelAt) {
  harness::Harness h;
  eng::Settings& s = h.app().settings;
  const std::string shot = h.dataDir() + "/glthread.png";
  drawn = OpenWindow(h, shot, "gl-thread", glThread);
  Picture p;
  if (!drawn) return p;
  eng::Camera* cam = AddMainCamera(h.scene(), {0.2f, 0.4f, 0.8f, 1.0f}, {0, 2.5f, -6});
  cam->transform().SetRotation(eng::LookRotation(glm::vec3(0, 0.3f, 0) - glm::vec3(0, 2.5f, -6)));
  auto* o = h.scene().CreateObject("Box");
  o->transform.SetLocalScale(glm::vec3(2.0f));
  o->transform.SetLocalEulerAngles({0.0f, 20.0f, 0.0f});
  auto* mr = o->AddComponent<eng::MeshRenderer>();
  mr->shape = eng::MeshRenderer::Shape::RoundedBox;
  mr->material = std::make_shared<eng::Material>();
  mr->material->color = {0.1f, 0.6f, 0.3f, 1.0f};
  auto* face = h.scene().CreateObject("Face", o);
  face->transform.SetLocalPosition({0, 0, -0.502f});
  auto* label = face->AddComponent<eng::TextMesh>();
  label->text = "2";
  h.Frame();
  label->text = "4096";
  h.Frame();
  s.screenshotAt = 0.0f;  // the next frame's picture
  h.Frame();
  EXPECT_TRUE(eng::png::Read(shot, p.w, p.h, p.rgba)) << glThread;
  labelAt = glm::vec2(cam->WorldToScreenPoint(glm::vec3(face->transform.localToWorld()[3])));
  return p;
}

TEST(WindowGlThreadTest, DrawsTheSamePictureAsWithoutAndLeavesTheEnvironmentAsItWas) {
  unsetenv("mesa_glthread");
  bool drawn = false;
  glm::vec2 labelAt(0.0f);
  const Picture off = ThirdFrameWith("off", drawn, labelAt);
  if (!drawn) GTEST_SKIP() << "no display for a window";
  const Picture on = ThirdFrameWith("on", drawn, labelAt);
  // Asked for through the environment while the window opened, then taken out again.
  EXPECT_EQ(std::getenv("mesa_glthread"), nullptr);
  ASSERT_EQ(on.rgba.size(), off.rgba.size());
  ASSERT_FALSE(on.rgba.empty());
  size_t differing = 0;
  for (size_t i = 0; i < on.rgba.size(); ++i)
    if (std::abs(int(on.rgba[i]) - int(off.rgba[i])) > 1) ++differing;
  EXPECT_EQ(differing, 0u);
  // The label's new text was drawn: white pixels across the middle of the green face, where
  // "4096" reaches well left and right of the centre and "2" does not.
  int whiteLeft = 0, whiteRight = 0;
  for (int dy = -30; dy <= 30; dy += 2)
    for (int dx = 40; dx <= 110; dx += 2) {
      const glm::vec3 l = on.At(labelAt + glm::vec2(-dx, dy)), r = on.At(labelAt + glm::vec2(dx, dy));
      if (l.r > 0.85f && l.g > 0.85f && l.b > 0.85f) ++whiteLeft;
      if (r.r > 0.85f && r.g > 0.85f && r.b > 0.85f) ++whiteRight;
    }
  EXPECT_GT(whiteLeft, 15);
  EXPECT_GT(whiteRight, 15);
}

// With smoothed silhouettes, a near box's outline where it crosses a far box blends with that
// box, not with the background: the depth pass that lets hidden pixels go unshaded must leave the
// outline's pixels open for what lies behind them.
TEST(WindowOutlineTest, AnOutlineOverAnotherBoxBlendsWithThatBox) {
  harness::Harness h;
  const std::string shot = h.dataDir() + "/overlap.png";
  h.app().settings.screenshotAt = 0.0f;
  if (!OpenWindow(h, shot, "antialias", "silhouette")) GTEST_SKIP() << "no display for a window";
  eng::Camera* cam = AddMainCamera(h.scene(), {0.0f, 0.0f, 0.0f, 1.0f}, {0, 0, -8});
  auto box = [&](const char* name, glm::vec3 pos, float size, glm::vec4 color) {
    auto* o = h.scene().CreateObject(name);
    o->transform.SetPosition(pos);
    o->transform.SetLocalScale(glm::vec3(size));
    o->transform.SetLocalEulerAngles({0.0f, 0.0f, 27.0f});
    auto* mr = o->AddComponent<eng::MeshRenderer>();
    mr->material = std::make_shared<eng::Material>();
    mr->material->color = color;
    mr->material->emission = 1.0f;  // flat: the box's own colour everywhere
    mr->castShadow = true;          // sorted by distance, like the cubes
  };
  box("Far", {0, 0, 5}, 6.0f, {0.9f, 0.0f, 0.0f, 1.0f});
  box("Near", {0, 0, 0}, 1.5f, {0.0f, 0.0f, 0.9f, 1.0f});
  h.Frame();
  Picture p;
  ASSERT_TRUE(eng::png::Read(shot, p.w, p.h, p.rgba));
  const glm::vec2 c(cam->WorldToScreenPoint({0, 0, 0}));
  EXPECT_GT(p.At(c).b, 0.85f);
  int blendedWithRed = 0, blendedWithBackground = 0;
  for (int dy = -30; dy <= 30; dy += 3) {
    // Walk left from the near box's middle onto the far box.
    for (int x = int(c.x); x > 0; --x) {
      const glm::vec3 px = p.At({float(x), c.y + float(dy)});
      if (px.r > 0.85f) break;  // the far box reached
      if (px.b < 0.85f) {  // between the two: blue over red adds up to the full 0.9, over black not
        if ((px.r + px.b) / 0.9f > 0.85f) ++blendedWithRed;
        else ++blendedWithBackground;
        break;
      }
    }
  }
  EXPECT_GE(blendedWithRed, 15) << "of 21 rows";
  EXPECT_EQ(blendedWithBackground, 0);
}
