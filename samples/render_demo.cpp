// The renderer's demo lane: the scene the frame benchmark and the render tests draw.
#include "render_demo.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <glm/gtc/constants.hpp>

#include "engine/base/rotation.h"
#include "engine/gui/gui.h"
#include "engine/render/render.h"
#include "engine/time/time.h"

namespace samples {

using namespace eng;

namespace {

// Slides its object to and fro along z (so that its trail has something to draw).
class DemoSlider : public Component {
 public:
  glm::vec3 origin{0.0f};
  float amplitude = 0.6f;
  float speed = 2.0f;
  float phase = 0.0f;
  // The rest position is read once, when the component starts, so the object must already be in
  // place by then; BuildRenderDemo positions each cube before it adds a slider.
  void Start() override { origin = transform().localPosition(); }
  void Update() override {
    // The offset is computed from the clock and added to the fixed origin, not to the last
    // position, so no error builds up over frames. It stays between -amplitude and +amplitude, and
    // `phase` (radians) keeps sliders out of step.
    float z = std::sin(time::Now() * speed + phase) * amplitude;
    transform().SetLocalPosition(origin + glm::vec3(0.0f, 0.0f, z));
  }
};

// Restarts its burst every `period` seconds by switching the component off and on.
class DemoBurstLoop : public Component {
 public:
  ParticleBurst* burst = nullptr;
  float period = 1.0f;
  // Clock time, in the units of time::Now(), before which nothing happens; the starting value
  // delays the first restart.
  float next = 0.0f;
  void Update() override {
    if (!burst || time::Now() < next) return;
    // Counted from now and not from the old `next`, so after a long frame there is one restart and
    // no run of catch-up restarts.
    next = time::Now() + period;
    burst->SetEnabled(false);
    burst->SetEnabled(true);
  }
};

// Each call makes a separate material. To share one between renderers, keep the returned pointer,
// as the cube loop does with `mats`.
MaterialPtr Mat(const std::string& name, glm::vec4 c, float emission = 0.0f) {
  auto m = std::make_shared<Material>();
  m->name = name;
  m->color = c;
  m->emission = emission;
  return m;
}

// Local poses of the six face labels: each label's -Z points out of its face.
struct FacePose {
  // In the cube's own units: 0.502 is the half-extent 0.5 of a unit box plus 0.002, which keeps
  // the label just off the face so that the two surfaces do not fight for the same depth.
  glm::vec3 pos;
  // Turns -Z to the face's outward direction: +90 degrees about X takes (0, 0, -1) to (0, 1, 0),
  // which matches the label at y = +0.502. The first entry, quat(1, 0, 0, 0), is the identity, as
  // glm takes w first.
  glm::quat rot;
};
// Points to the first of six entries, so only indices 0 to 5 are valid. The table is built on the
// first call and lives until the program ends.
const FacePose* Faces() {
  static const FacePose faces[6] = {
      {{0, 0, -0.502f}, glm::quat(1, 0, 0, 0)},
      {{0, 0.502f, 0}, glm::angleAxis(glm::half_pi<float>(), glm::vec3(1, 0, 0))},
      {{0.502f, 0, 0}, glm::angleAxis(-glm::half_pi<float>(), glm::vec3(0, 1, 0))},
      {{-0.502f, 0, 0}, glm::angleAxis(glm::half_pi<float>(), glm::vec3(0, 1, 0))},
      {{0, 0, 0.502f}, glm::angleAxis(glm::pi<float>(), glm::vec3(0, 1, 0))},
      {{0, -0.502f, 0}, glm::angleAxis(-glm::half_pi<float>(), glm::vec3(1, 0, 0))},
  };
  return faces;
}

}  // namespace

// Powers count from 1. Those outside the palette wrap round in both directions, so any small int
// gives a colour.
glm::vec4 DemoCubeColor(int power) {
  static const glm::vec4 palette[] = {
      {1.00f, 0.80f, 0.22f, 1}, {1.00f, 0.56f, 0.20f, 1}, {0.96f, 0.30f, 0.30f, 1},
      {0.98f, 0.38f, 0.62f, 1}, {0.70f, 0.42f, 0.95f, 1}, {0.36f, 0.52f, 0.98f, 1},
      {0.22f, 0.74f, 0.92f, 1}, {0.25f, 0.80f, 0.55f, 1}, {0.55f, 0.82f, 0.28f, 1},
      {0.95f, 0.70f, 0.10f, 1}, {0.90f, 0.20f, 0.45f, 1},
  };
  int n = int(sizeof palette / sizeof palette[0]);
  // The remainder of a negative number is negative in C++, hence the added n and the second %.
  // With n = 11, power 12 gives index 0, and power 0 gives (-1 + 11) % 11 = 10, the last colour.
  return palette[((power - 1) % n + n) % n];
}

void BuildRenderDemo(Scene& scene, const RenderDemoOptions& opt) {
  GameObject* camObj = scene.CreateObject("Main Camera");
  camObj->tag = "MainCamera";
  auto* cam = camObj->AddComponent<Camera>();
  cam->fieldOfView = 60.0f;
  cam->backgroundColor = {0.56f, 0.80f, 0.98f, 1.0f};
  camObj->transform.SetPosition({0.0f, 9.0f, -8.0f});
  // The view direction is target minus position, here (0, -9, 12.5): forward and down onto the
  // lane.
  camObj->transform.SetRotation(LookRotation(glm::vec3(0.0f, 0.0f, 4.5f) - glm::vec3(0.0f, 9.0f, -8.0f)));

  GameObject* envObj = scene.CreateObject("Environment");
  auto* env = envObj->AddComponent<Environment>();
  // Fog and background share one colour, so distant ground fades into the backdrop without a
  // visible edge. The camera has to be set up first for this.
  env->fogColor = cam->backgroundColor;
  env->fogStart = 25.0f;
  env->fogEnd = 70.0f;

  // The lane: a floor, two low walls, and the ground far below.
  auto ground = scene.CreateObject("Ground");
  ground->transform.SetPosition({0.0f, -0.6f, 10.0f});
  ground->transform.SetLocalScale({80.0f, 1.0f, 80.0f});
  auto* gm = ground->AddComponent<MeshRenderer>();
  gm->shape = MeshRenderer::Shape::Plane;
  gm->material = Mat("ground", {0.55f, 0.78f, 0.95f, 1.0f});
  gm->castShadow = false;

  const float laneW = 7.2f, laneL = 15.0f;
  auto floor = scene.CreateObject("Lane");
  // Puts the top of the floor at y = 0 (-0.25 plus half of 0.5) and its length from z = -1 to z =
  // 14. The heights of the cubes and lines below count from that y = 0.
  floor->transform.SetPosition({0.0f, -0.25f, laneL * 0.5f - 1.0f});
  floor->transform.SetLocalScale({laneW, 0.5f, laneL});
  auto* fm = floor->AddComponent<MeshRenderer>();
  fm->shape = MeshRenderer::Shape::Box;
  fm->material = Mat("lane", {0.90f, 0.88f, 0.96f, 1.0f});
  fm->castShadow = false;
  for (int side = -1; side <= 1; side += 2) {
    auto wall = scene.CreateObject(side < 0 ? "WallLeft" : "WallRight");
    // The wall's centre is half its 0.4 width beyond the lane's edge: 3.6 + 0.2 = 3.8, so the
    // inner face meets the edge at 3.6.
    wall->transform.SetPosition({side * (laneW * 0.5f + 0.2f), 0.1f, laneL * 0.5f - 1.0f});
    wall->transform.SetLocalScale({0.4f, 0.7f, laneL});
    auto* wm = wall->AddComponent<MeshRenderer>();
    wm->shape = MeshRenderer::Shape::RoundedBox;
    wm->material = Mat("wall", {0.62f, 0.56f, 0.92f, 1.0f});
    wm->castShadow = false;
  }

  // The cubes: rows of 8 on the lane, a second layer over the first when there are many.
  std::vector<MaterialPtr> mats;
  // Eleven materials, "cube2" to "cube2048", are made once and shared by all cubes of the same
  // value; power p sits at index p - 1. The count must agree with the % 11 that picks the power
  // below.
  for (int p = 1; p <= 11; ++p) mats.push_back(Mat("cube" + std::to_string(1 << p), DemoCubeColor(p)));
  const int cols = 8;
  // Leaves a gap of 0.12 between cubes. Eight columns take 7 * 0.86 + 0.74 = 6.76 of the lane's
  // 7.2.
  const float pitch = 0.86f, size = 0.74f;
  // 14 rows make 112 cubes a layer, so the default 200 fill one layer and put 88 on the second.
  const int perLayer = cols * 14;
  for (int i = 0; i < opt.cubes; ++i) {
    // Cube 150, for example, is in layer 1 with k = 38, so row 4 and column 6.
    int layer = i / perLayer, k = i % perLayer;
    int row = k / cols, col = k % cols;
    // Stays within 1 to 11. As 7 and 11 have no common factor, the eight cubes of a row all get
    // different values. Cube 150 gets 1 + (1050 + 4) % 11 = 10, labelled 1024.
    int power = 1 + (i * 7 + row) % 11;
    auto cube = scene.CreateObject("Cube" + std::to_string(i));
    cube->tag = "Cube";
    // Columns are centred on x = 0, from -3.01 to 3.01. Layer 0 has its centres at y = 0.37,
    // resting on the floor, and layer 1 at 1.11, resting on layer 0.
    cube->transform.SetPosition({(float(col) - (cols - 1) * 0.5f) * pitch, size * 0.5f + float(layer) * size,
                                 float(row) * pitch + 0.4f});
    // A yaw from -10 to 10 degrees that looks random but is the same on every run; cube 1 gets 37
    // % 21 - 10 = 6. At 10 degrees a cube spans about 0.857, just under the pitch of 0.86, so
    // resting neighbours do not overlap.
    cube->transform.SetRotation(glm::angleAxis(glm::radians(float((i * 37) % 21) - 10.0f), glm::vec3(0, 1, 0)));
    cube->transform.SetLocalScale(glm::vec3(size));
    auto* mr = cube->AddComponent<MeshRenderer>();
    mr->shape = opt.rounded ? MeshRenderer::Shape::RoundedBox : MeshRenderer::Shape::Box;
    mr->material = mats[size_t(power - 1)];
    if (opt.labels) {
      std::string text = std::to_string(1 << power);
      for (int f = 0; f < 6; ++f) {
        // The labels are children of the cube, so they follow its scale, yaw and sliding. They add
        // six objects per cube, 1200 by default.
        auto face = scene.CreateObject("Face", cube);
        face->transform.SetLocalPosition(Faces()[f].pos);
        face->transform.SetLocalRotation(Faces()[f].rot);
        auto* tm = face->AddComponent<TextMesh>();
        tm->text = text;
        tm->size = {0.8f, 0.55f};
      }
    }
    if (opt.trails) {
      auto* tr = cube->AddComponent<TrailRenderer>();
      tr->startWidth = size * 0.8f;
      tr->endWidth = 0.0f;
      glm::vec3 c = glm::vec3(DemoCubeColor(power));
      // The trail starts half blended with white at alpha 0.55 and ends in the plain colour at
      // alpha 0, where its width is 0 too.
      tr->colorGradient.SetKeys({{glm::mix(c, glm::vec3(1.0f), 0.5f), 0.0f}, {c, 1.0f}},
                                {{0.55f, 0.0f}, {0.0f, 1.0f}});
      // Every cube has its trail; one in eight is on the move (as shot and merging cubes are).
      if (i % 8 == 3) {
        // As rows have 8 cubes, these are all in the fourth column, 25 of them by default. The
        // position set above becomes the slider's origin.
        auto* s = cube->AddComponent<DemoSlider>();
        s->amplitude = 0.6f;
        s->speed = 4.0f;
        // The next slider is 8 cubes on, so its phase differs by 2.96 radians, close to half a
        // cycle: neighbours move almost opposite to each other.
        s->phase = float(i) * 0.37f;
      }
    }
  }

  if (opt.effects) {
    const ParticleBurst::Look looks[3] = {ParticleBurst::Look::Spark, ParticleBurst::Look::Star,
                                          ParticleBurst::Look::Square};
    const ParticleBurst::Shape shapes[3] = {ParticleBurst::Shape::Sphere, ParticleBurst::Shape::Up,
                                            ParticleBurst::Shape::Ring};
    for (int i = 0; i < 3; ++i) {
      auto fx = scene.CreateObject("Burst" + std::to_string(i));
      fx->transform.SetPosition({-2.5f + 2.5f * float(i), 1.6f, 2.0f + 2.0f * float(i)});
      auto* pb = fx->AddComponent<ParticleBurst>();
      pb->look = looks[i];
      pb->shape = shapes[i];
      pb->count = 30;
      pb->lifetime = 0.9f;
      pb->colorStart = i == 2 ? glm::vec4(0.98f, 0.45f, 0.7f, 1.0f) : glm::vec4(1.0f, 0.9f, 0.45f, 1.0f);
      // Same colour with alpha 0, so particles fade out without changing hue.
      pb->colorEnd = glm::vec4(pb->colorStart.r, pb->colorStart.g, pb->colorStart.b, 0.0f);
      pb->additive = i != 2;
      auto* loop = fx->AddComponent<DemoBurstLoop>();
      loop->burst = pb;
      loop->period = 1.0f;
      // The three bursts come due at 0, 0.3 and 0.6 s on the clock. The 0.9 s lifetime is shorter
      // than the 1 s period, so particles are gone before the restart.
      loop->next = 0.3f * float(i);
    }
    auto aim = scene.CreateObject("AimLine");
    auto* al = aim->AddComponent<LineRenderer>();
    al->useWorldSpace = true;
    // 0.05 above the floor's top, so the floor does not hide the line.
    al->positions = {{0.0f, 0.05f, -0.6f}, {0.0f, 0.05f, 11.5f}};
    al->width = 0.09f;
    al->dashed = true;
    al->color = {1.0f, 1.0f, 1.0f, 0.85f};
    auto warn = scene.CreateObject("WarningLine");
    auto* wl = warn->AddComponent<LineRenderer>();
    wl->useWorldSpace = true;
    // Spans the full lane at z = 12.6, between the last full row of cubes, which ends near 11.95,
    // and the lane's end at 14.
    wl->positions = {{-laneW * 0.5f, 0.03f, 12.6f}, {laneW * 0.5f, 0.03f, 12.6f}};
    wl->width = 0.12f;
    wl->color = {0.95f, 0.18f, 0.2f, 0.9f};
  }

  // Parents are created before their children: the score hangs under the bar, the bar and the
  // progress image under the canvas. All values are fixed, so the layer looks the same in each
  // run.
  if (opt.screen) {
    GameObject* canvasObj = CreateUIObject(scene, "Canvas", nullptr);
    canvasObj->AddComponent<Canvas>();
    GameObject* bar = CreateUIObject(scene, "TopBar", canvasObj);
    bar->GetComponent<RectTransform>()->Set({0, 1}, {1, 1}, {0.5f, 1}, {0, -40}, {-80, 150});
    auto* barImg = bar->AddComponent<Image>();
    barImg->color = {1.0f, 1.0f, 1.0f, 0.55f};
    barImg->cornerRadius = 40.0f;
    barImg->raycastTarget = false;
    GameObject* score = CreateUIObject(scene, "Score", bar);
    score->GetComponent<RectTransform>()->Set({0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
    auto* txt = score->AddComponent<Text>();
    txt->text = "12 480";
    txt->fontSize = 84;
    txt->bold = true;
    txt->color = {0.30f, 0.24f, 0.55f, 1.0f};
    GameObject* prog = CreateUIObject(scene, "Progress", canvasObj);
    prog->GetComponent<RectTransform>()->Set({0.5f, 1}, {0.5f, 1}, {0.5f, 1}, {0, -215}, {640, 34});
    auto* pi = prog->AddComponent<Image>();
    pi->type = Image::Type::Filled;
    pi->fillMethod = Image::FillMethod::Horizontal;
    pi->fillAmount = 0.62f;
    pi->color = {1.0f, 0.55f, 0.25f, 1.0f};
    pi->raycastTarget = false;
  }
}

void RegisterRenderDemoScene() {
  // Nothing is built here; the lambda runs with fresh default options whenever the registered
  // builder is called.
  Scene::RegisterScene("render-demo", [](Scene& s) { BuildRenderDemo(s, RenderDemoOptions{}); });
}

}  // namespace samples
