// Cost of the screen layer per frame: building the draw list and hit-testing a press for a
// heads-up display with one popup open (about 80 widgets), texts already rasterized.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/base/screen.h"
#include "engine/gui/drawlist.h"
#include "engine/gui/gui.h"
#include "engine/scene/scene.h"

namespace {

using namespace eng;

// HudScene builds a fixed widget tree through Rect, AddImage and AddText and makes its scene the
// current one. The two benchmarks then time BuildDrawList and EventSystem's Raycast over that
// tree. Neither call is handed the scene, so a HudScene has to stay alive for as long as they run.
struct HudScene {
  Scene scene;
  SpritePtr icon, panel;
  int widgets = 0;

  // The scene becomes current and the screen gets its size before the first widget exists. The
  // canvas object is made without Rect, so it is not in the widget count, which comes to 80.
  HudScene() {
    SetCurrentScene(&scene);
    GameScreen().width = 540;
    GameScreen().height = 960;
    GameScreen().safeArea = {0, 0, 540, 960};
    icon = Sprite256("icon");
    panel = Sprite256("panel");
    GameObject* canvasObj = CreateUIObject(scene, "Canvas", nullptr);
    canvasObj->AddComponent<Canvas>();

    // Heads-up display: top bar with score, logo, settings; item buttons with counters.
    GameObject* top = Rect("TopUI", canvasObj, {0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, 300});
    AddText(Rect("txtScore", top, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {600, 160}),
            "12480", 110, true);
    AddImage(Rect("objLogo", top, {0.5f, 0}, {0.5f, 0}, {0.5f, 1}, {0, 0}, {400, 200}), icon);
    GameObject* setting = Rect("btnSetting", top, {0, 1}, {0, 1}, {0, 1}, {30, -30}, {140, 140});
    AddImage(setting, icon)->gameObject()->AddComponent<Button>();
    const char* items[] = {"btnBomb", "btnHeart"};
    for (int i = 0; i < 2; ++i) {
      // The index doubles as the horizontal anchor: button 0 sits 150 in from the left edge,
      // button 1 150 in from the right.
      GameObject* b = Rect(items[i], canvasObj, {float(i), 0}, {float(i), 0}, {0.5f, 0},
                           {i ? -150.0f : 150.0f, 60}, {180, 180});
      AddImage(b, panel)->gameObject()->AddComponent<Button>();
      AddImage(Rect("icon", b, {.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {0, 0}, {120, 120}), icon);
      GameObject* badge = Rect("badge", b, {1, 1}, {1, 1}, {.5f, .5f}, {-10, -10}, {70, 70});
      // A radius of 35 is half the 70-unit side, which rounds the square into a disc.
      AddImage(badge, nullptr)->cornerRadius = 35;
      AddText(Rect("count", badge, {0, 0}, {1, 1}, {.5f, .5f}, {0, 0}, {0, 0}), "3", 44, true);
    }
    AddText(Rect("txtSlide", canvasObj, {.5f, .3f}, {.5f, .3f}, {.5f, .5f}, {0, 0}, {800, 100}),
            "Slide to shoot", 56, false);

    // An open popup: dimmer, rounded panel, title, a local top list, a progress ring and bar,
    // and three buttons with labels.
    GameObject* popup = Rect("PopupLocalRank", canvasObj, {0, 0}, {1, 1}, {.5f, .5f}, {0, 0}, {0, 0});
    AddImage(popup, nullptr)->color = {0, 0, 0, 0.6f};
    GameObject* box = Rect("panel", popup, {.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {0, 0}, {900, 1850});
    AddImage(box, nullptr)->cornerRadius = 48;
    AddText(Rect("title", box, {.5f, 1}, {.5f, 1}, {.5f, 1}, {0, -40}, {700, 120}), "Top Scores",
            80, true);
    for (int r = 0; r < 14; ++r) {
      // Rows are 90 high on a step of 100, which leaves gaps of 10: row 0 starts 180 below the
      // panel's top, row 13 starts 1480 below. The anchors stretch across the panel, so the width
      // of -80 is taken off its 900 and gives 820.
      GameObject* row = Rect("row", box, {0, 1}, {1, 1}, {.5f, 1}, {0, -180.0f - 100.0f * r},
                             {-80, 90});
      AddImage(row, nullptr)->cornerRadius = 20;
      AddImage(Rect("medal", row, {0, .5f}, {0, .5f}, {0, .5f}, {10, 0}, {80, 80}), icon)
          ->preserveAspect = true;
      // The name is 200 narrower than the 820-wide row and moved right by 40, so its left edge is
      // at 140, clear of the medal that ends at 90.
      AddText(Rect("name", row, {0, 0}, {1, 1}, {.5f, .5f}, {40, 0}, {-200, 0}),
              "Player " + std::to_string(r + 1), 44, false)
          ->alignment = Text::Align::MiddleLeft;
      // Scores run from 50000 down to 11000, so each row has its own five-digit text.
      AddText(Rect("score", row, {1, .5f}, {1, .5f}, {1, .5f}, {-20, 0}, {240, 90}),
              std::to_string(50000 - 3000 * r), 44, true);
    }
    Image* ring = AddImage(Rect("ring", box, {.5f, 0}, {.5f, 0}, {.5f, 0}, {-250, 220}, {160, 160}), icon);
    ring->type = Image::Type::Filled;
    ring->fillMethod = Image::FillMethod::Radial360;
    ring->fillAmount = 0.62f;
    Image* bar = AddImage(Rect("bar", box, {.5f, 0}, {.5f, 0}, {.5f, 0}, {120, 250}, {500, 50}), panel);
    bar->type = Image::Type::Filled;
    bar->fillAmount = 0.4f;
    const char* labels[] = {"Continue", "Restart", "Menu"};
    for (int i = 0; i < 3; ++i) {
      // The offsets come out as -280, 0 and 280; with a width of 250 that leaves 30 between
      // neighbours.
      GameObject* b = Rect(labels[i], box, {.5f, 0}, {.5f, 0}, {.5f, 0}, {-280.0f + 280.0f * i, 60},
                           {250, 110});
      AddImage(b, panel)->gameObject()->AddComponent<Button>();
      AddText(Rect("label", b, {0, 0}, {1, 1}, {.5f, .5f}, {0, 0}, {0, 0}), labels[i], 44, true);
    }
  }
  // The objects are destroyed while their scene is still current, and the pointer is cleared
  // before the scene member itself goes away.
  ~HudScene() {
    scene.DestroyAllNow();
    SetCurrentScene(nullptr);
  }

  // Fills an opaque white 256 by 256 image in memory, four bytes to a pixel, so the benchmark
  // needs no asset files.
  static SpritePtr Sprite256(const std::string& name) {
    auto s = std::make_shared<Sprite>();
    s->name = name;
    s->width = s->height = 256;
    s->rgba.assign(256 * 256 * 4, 255);
    return s;
  }
  GameObject* Rect(const std::string& name, GameObject* parent, glm::vec2 aMin, glm::vec2 aMax,
                   glm::vec2 pivot, glm::vec2 pos, glm::vec2 size) {
    GameObject* o = CreateUIObject(scene, name, parent);
    o->GetComponent<RectTransform>()->Set(aMin, aMax, pivot, pos, size);
    ++widgets;
    return o;
  }
  Image* AddImage(GameObject* o, SpritePtr sprite) {
    auto* img = o->AddComponent<Image>();
    img->sprite = std::move(sprite);
    return img;
  }
  // The outline flag also decides whether the text is bold.
  Text* AddText(GameObject* o, const std::string& s, int size, bool outline) {
    auto* t = o->AddComponent<Text>();
    t->text = s;
    t->fontSize = size;
    t->bold = outline;
    if (outline) {
      t->outlineColor = {0.2f, 0.1f, 0.3f, 1};
      t->outlineWidth = 6;
    }
    return t;
  }
};

void BM_BuildDrawList(benchmark::State& state) {
  HudScene hud;
  DrawList dl;
  BuildDrawList(dl);  // texts rasterize once here
  for (auto _ : state) {
    BuildDrawList(dl);
    benchmark::DoNotOptimize(dl.vertices.data());
  }
  // The counters are read after the loop, outside the measured time.
  state.counters["widgets"] = double(hud.widgets);
  state.counters["vertices"] = double(dl.vertices.size());
  state.counters["batches"] = double(dl.batches.size());
}
BENCHMARK(BM_BuildDrawList)->Unit(benchmark::kMicrosecond);

void BM_RaycastPress(benchmark::State& state) {
  HudScene hud;
  for (auto _ : state) {
    // The point is halfway across the 540-wide screen, where the popup's full-screen dimmer lies
    // over the heads-up display.
    GameObject* hit = EventSystem::current().Raycast({270, 300});
    benchmark::DoNotOptimize(hit);
  }
}
BENCHMARK(BM_RaycastPress)->Unit(benchmark::kMicrosecond);

}  // namespace
