// Templates of the lane's bodies, effects, floating texts and fly items, the cube palette,
// and the tuning and ready-made-board assets (with built-in copies when a file is missing).
#include "content/gameplay_content.h"

#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "content/art.h"
#include "core/DorvCube.h"
#include "core/FlyItem.h"
#include "core/FlyScore.h"
#include "engine/app/log.h"
#include "engine/gui/gui.h"

namespace content {

namespace {

// Bright, saturated colours, one per power of two (the exponent picks the entry, modulo the
// count), dark enough everywhere for the white numbers to read.
constexpr std::array<glm::vec3, 12> kPalette{{
    {0.10f, 0.22f, 0.55f},  // 4096: navy
    {0.93f, 0.27f, 0.33f},  // 2: coral red
    {0.98f, 0.52f, 0.08f},  // 4: orange
    {0.90f, 0.66f, 0.00f},  // 8: amber
    {0.30f, 0.70f, 0.10f},  // 16: green
    {0.00f, 0.62f, 0.56f},  // 32: teal
    {0.10f, 0.50f, 0.95f},  // 64: sky blue
    {0.36f, 0.33f, 0.92f},  // 128: indigo
    {0.62f, 0.25f, 0.90f},  // 256: violet
    {0.90f, 0.20f, 0.66f},  // 512: magenta
    {0.78f, 0.08f, 0.14f},  // 1024: crimson
    {0.00f, 0.52f, 0.28f},  // 2048: emerald
}};

// The trail is the cube's colour, lifted towards white so it glows against the lane.
glm::vec3 TrailColor(glm::vec3 c) { return glm::mix(c, glm::vec3(1.0f), 0.25f); }

const char* kBombLabel = "\xE2\x9C\xB9";   // a heavy star, printed on the bomb's faces
const char* kHeartLabel = "\xE2\x99\xA5";  // a heart

eng::MaterialPtr MakeMaterial(const std::string& name, glm::vec3 c, float emission = 0.0f) {
  auto m = std::make_shared<eng::Material>();
  m->name = name;
  m->color = glm::vec4(c, 1.0f);
  m->emission = emission;
  return m;
}

// One label per face. A label draws on its local XY plane facing its -Z, so each is turned to
// face outwards and pushed just off the surface.
void AddFaceLabels(eng::Scene& s, eng::GameObject* root, const std::string& text, glm::vec4 color) {
  struct Face { glm::vec3 pos; glm::vec3 euler; };
  const Face faces[6] = {
      {{0, 0, -0.505f}, {0, 0, 0}},   {{0, 0, 0.505f}, {0, 180, 0}}, {{0.505f, 0, 0}, {0, -90, 0}},
      {{-0.505f, 0, 0}, {0, 90, 0}},  {{0, 0.505f, 0}, {90, 0, 0}},  {{0, -0.505f, 0}, {-90, 0, 0}},
  };
  for (int i = 0; i < 6; ++i) {
    eng::GameObject* l = s.CreateObject("label" + std::to_string(i), root);
    l->transform.SetLocalPosition(faces[i].pos);
    l->transform.SetLocalEulerAngles(faces[i].euler);
    auto* tm = l->AddComponent<eng::TextMesh>();
    tm->text = text;
    tm->color = color;
    tm->size = {0.78f, 0.62f};
    tm->characterSize = 0.5f;
  }
}

struct BodyLook {
  std::string name, tag, label;
  eng::MaterialPtr material;
  eng::MeshRenderer::Shape shape;
  bool trail;
};

eng::PrefabPtr MakeBodyTemplate(const BodyLook& look, const eng::PhysicMaterialPtr& physMat) {
  auto p = std::make_shared<eng::Prefab>();
  p->name = look.name;
  p->material = physMat;
  p->body.mass = 0.5f;
  p->body.drag = 0.0f;
  p->body.angularDrag = 0.0f;
  p->build = [look](eng::Scene& s, const eng::Prefab& self) {
    eng::GameObject* root = s.CreateObject(look.name);
    root->tag = look.tag;
    root->layer = kLayerBodies;
    auto* rb = root->AddComponent<eng::Rigidbody>();
    rb->mass = self.body.mass;
    rb->drag = self.body.drag;
    rb->angularDrag = self.body.angularDrag;
    auto* col = root->AddComponent<eng::BoxCollider>();
    col->size = glm::vec3(1.0f);
    col->material = std::static_pointer_cast<eng::PhysicMaterial>(self.material);
    auto* mr = root->AddComponent<eng::MeshRenderer>();
    mr->shape = look.shape;
    mr->material = look.material;
    root->AddComponent<DorvCube>();
    AddFaceLabels(s, root, look.label, glm::vec4(1.0f));
    if (look.trail) {
      eng::GameObject* t = s.CreateObject("trail", root);
      auto* tr = t->AddComponent<eng::TrailRenderer>();
      tr->time = 0.35f;
      tr->startWidth = 0.7f;
      tr->endWidth = 0.0f;
      t->SetActive(false);  // switched on for cubes that come from the launcher
    }
    return root;
  };
  return p;
}

struct BurstLook {
  eng::ParticleBurst::Shape shape;
  int count;
  float speedMin, speedMax, lifetime, sizeStart;
  glm::vec4 colorStart, colorEnd;
  float gravity;
  eng::ParticleBurst::Look look;
  bool additive;
};

eng::PrefabPtr MakeEffectTemplate(const std::string& name, const BurstLook& b) {
  auto p = std::make_shared<eng::Prefab>();
  p->name = name;
  p->build = [name, b](eng::Scene& s, const eng::Prefab&) {
    eng::GameObject* root = s.CreateObject(name);
    auto* pb = root->AddComponent<eng::ParticleBurst>();
    pb->shape = b.shape;
    pb->count = b.count;
    pb->speedMin = b.speedMin;
    pb->speedMax = b.speedMax;
    pb->lifetime = b.lifetime;
    pb->sizeStart = b.sizeStart;
    pb->sizeEnd = 0.0f;
    pb->colorStart = b.colorStart;
    pb->colorEnd = b.colorEnd;
    pb->gravity = b.gravity;
    pb->look = b.look;
    pb->additive = b.additive;
    return root;
  };
  return p;
}

eng::PrefabPtr MakeFlyScoreTemplate() {
  auto p = std::make_shared<eng::Prefab>();
  p->name = "FlyScore";
  p->build = [](eng::Scene& s, const eng::Prefab&) {
    eng::GameObject* root = eng::CreateUIObject(s, "FlyScore", nullptr);
    root->GetComponent<eng::RectTransform>()->sizeDelta = {420.0f, 110.0f};
    auto* t = root->AddComponent<eng::Text>();
    t->text = "+0";
    t->fontSize = 72;
    t->bold = true;
    t->color = glm::vec4(1.0f, 0.96f, 0.55f, 1.0f);
    t->outlineColor = glm::vec4(0.25f, 0.12f, 0.0f, 0.9f);
    t->outlineWidth = 5.0f;
    root->AddComponent<FlyScore>();
    return root;
  };
  return p;
}

eng::PrefabPtr MakeFlyItemTemplate(PopupItemType type) {
  auto p = std::make_shared<eng::Prefab>();
  const bool heart = type == PopupItemType::heart;
  p->name = heart ? "FlyItemHeart" : "FlyItemBomb";
  p->build = [type, heart, name = p->name](eng::Scene& s, const eng::Prefab&) {
    eng::GameObject* root = eng::CreateUIObject(s, name, nullptr);
    root->GetComponent<eng::RectTransform>()->sizeDelta = {130.0f, 130.0f};
    auto* img = root->AddComponent<eng::Image>();
    img->sprite = GetArt(heart ? Art::Heart : Art::Bomb);
    img->preserveAspect = true;
    img->raycastTarget = false;
    auto* fi = root->AddComponent<FlyItem>();
    fi->type = type;
    return root;
  };
  return p;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return std::string();
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace

GameplayTemplates MakeGameplayTemplates() {
  GameplayTemplates t;
  t.bodyMaterial = std::make_shared<eng::PhysicMaterial>();
  for (size_t i = 0; i < kPalette.size(); ++i) {
    t.cubeMaterials.push_back(MakeMaterial("cube" + std::to_string(i), kPalette[i]));
    t.trailColors.push_back(TrailColor(kPalette[i]));
  }
  t.cube = MakeBodyTemplate({"Dorv", DorvCube::kTagDorv, "2", t.cubeMaterials[1], eng::MeshRenderer::Shape::RoundedBox, true},
                            t.bodyMaterial);
  t.bomb = MakeBodyTemplate({"Bomb", DorvCube::kTagBomb, kBombLabel, MakeMaterial("bomb", {0.13f, 0.13f, 0.17f}),
                             eng::MeshRenderer::Shape::RoundedBox, false},
                            t.bodyMaterial);
  t.heart = MakeBodyTemplate({"Heart", DorvCube::kTagHeart, kHeartLabel, MakeMaterial("heart", {0.95f, 0.12f, 0.30f}, 0.15f),
                              eng::MeshRenderer::Shape::RoundedBox, false},
                             t.bodyMaterial);
  using PB = eng::ParticleBurst;
  t.mergeEffect = MakeEffectTemplate("MergeEffect", {PB::Shape::Sphere, 26, 2.0f, 5.0f, 0.8f, 0.35f, {1.0f, 1.0f, 0.8f, 1.0f},
                                                     {1.0f, 0.7f, 0.2f, 0.0f}, -6.0f, PB::Look::Spark, true});
  t.bombEffect = MakeEffectTemplate("BombEffect", {PB::Shape::Sphere, 48, 3.0f, 8.0f, 1.0f, 0.6f, {1.0f, 0.75f, 0.2f, 1.0f},
                                                   {0.5f, 0.1f, 0.05f, 0.0f}, -4.0f, PB::Look::Star, true});
  t.bombAppearEffect = MakeEffectTemplate("BombAppearEffect", {PB::Shape::Ring, 24, 1.5f, 3.0f, 0.6f, 0.3f,
                                                               {0.7f, 0.6f, 1.0f, 1.0f}, {0.3f, 0.2f, 0.5f, 0.0f}, 0.0f,
                                                               PB::Look::Spark, true});
  t.heartMergeEffect = MakeEffectTemplate("HeartMergeEffect", {PB::Shape::Up, 30, 2.0f, 5.0f, 1.0f, 0.45f,
                                                               {1.0f, 0.45f, 0.65f, 1.0f}, {1.0f, 0.1f, 0.3f, 0.0f}, -2.0f,
                                                               PB::Look::Star, true});
  t.comboEffect = MakeEffectTemplate("ComboEffect", {PB::Shape::Ring, 36, 2.0f, 4.5f, 0.9f, 0.3f, {1.0f, 0.95f, 0.5f, 1.0f},
                                                     {1.0f, 0.5f, 0.1f, 0.0f}, 0.0f, PB::Look::Star, true});
  t.flyScore = MakeFlyScoreTemplate();
  t.flyItemBomb = MakeFlyItemTemplate(PopupItemType::bomb);
  t.flyItemHeart = MakeFlyItemTemplate(PopupItemType::heart);
  return t;
}

std::string ReadAsset(const std::string& name) {
  namespace fs = std::filesystem;
  std::vector<fs::path> places;
#ifdef DORV_SOURCE_DIR
  places.push_back(fs::path(DORV_SOURCE_DIR) / "assets" / name);
#endif
  char exe[4096];
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    exe[n] = '\0';
    fs::path dir = fs::path(exe).parent_path();
    places.push_back(dir / "assets" / name);
    places.push_back(dir.parent_path() / "assets" / name);
  }
  for (const fs::path& p : places) {
    std::string text = ReadFile(p);
    if (!text.empty()) return text;
  }
  return std::string();
}

GameplayConfig LoadGameplayConfig() {
  std::string text = ReadAsset("gameplay_config.json");
  if (!text.empty()) {
    if (auto c = GameplayConfig::FromJson(text)) return *c;
    eng::log::Warn("assets/gameplay_config.json is unreadable; using the built-in tuning");
  } else {
    eng::log::Warn("assets/gameplay_config.json not found; using the built-in tuning");
  }
  return GameplayConfig::FromJson(BuiltInGameplayConfig()).value_or(GameplayConfig{});
}

MapDefault LoadReadyMadeBoards() {
  std::string text = ReadAsset("boards.json");
  if (!text.empty()) {
    if (auto m = MapDefault::FromJson(text)) return *m;
    eng::log::Warn("assets/boards.json is unreadable; using the built-in boards");
  } else {
    eng::log::Warn("assets/boards.json not found; using the built-in boards");
  }
  return MapDefault::FromJson(BuiltInBoards()).value_or(MapDefault{});
}

const char* BuiltInGameplayConfig() {
  return R"json({
  "cubeMoveSpeed": 800,
  "jumpVelocity": 380,
  "physicGravityY": -15.81,
  "cubeDynamicFriction": 0.3,
  "cubeStaticFriction": 0.6,
  "cubeBounciness": 0,
  "cubeMass": 0.5,
  "cubeMoveDrag": 0,
  "cubeMoveAngleDrag": 0,
  "dorvTargetJumpY": 80,
  "dorvTargetJumpZ": 10
}
)json";
}

const char* BuiltInBoards() {
  return R"json({
  "listMapDefault": [
    {"score":36,"data":[{"p":{"x":0.1,"y":0.5,"z":12.2},"r":{"x":0.0,"y":90.0,"z":0.0},"v":16},{"p":{"x":-1.3,"y":0.5,"z":13.0},"r":{"x":0.0,"y":12.0,"z":0.0},"v":4},{"p":{"x":1.4,"y":0.5,"z":12.9},"r":{"x":0.0,"y":350.0,"z":0.0},"v":8},{"p":{"x":0.0,"y":0.5,"z":14.6},"r":{"x":0.0,"y":0.0,"z":0.0},"v":2}],"gunValue":8},
    {"score":120,"data":[{"p":{"x":-1.5,"y":0.5,"z":14.5},"r":{"x":0.0,"y":0.0,"z":0.0},"v":32},{"p":{"x":0.0,"y":0.5,"z":14.6},"r":{"x":0.0,"y":20.0,"z":0.0},"v":8},{"p":{"x":1.5,"y":0.5,"z":14.4},"r":{"x":0.0,"y":340.0,"z":0.0},"v":16},{"p":{"x":-0.8,"y":0.5,"z":12.3},"r":{"x":0.0,"y":45.0,"z":0.0},"v":2},{"p":{"x":0.9,"y":0.5,"z":11.8},"r":{"x":0.0,"y":5.0,"z":0.0},"v":4}],"gunValue":4},
    {"score":64,"data":[{"p":{"x":0.0,"y":0.5,"z":13.5},"r":{"x":0.0,"y":0.0,"z":0.0},"v":16},{"p":{"x":0.0,"y":1.5,"z":13.5},"r":{"x":0.0,"y":30.0,"z":0.0},"v":2},{"p":{"x":-1.6,"y":0.5,"z":14.2},"r":{"x":0.0,"y":300.0,"z":0.0},"v":8},{"p":{"x":1.6,"y":0.5,"z":14.0},"r":{"x":0.0,"y":60.0,"z":0.0},"v":4},{"p":{"x":-0.9,"y":0.5,"z":11.0},"r":{"x":0.0,"y":15.0,"z":0.0},"v":2}],"gunValue":2},
    {"score":250,"data":[{"p":{"x":-1.6,"y":0.5,"z":14.6},"r":{"x":0.0,"y":0.0,"z":0.0},"v":64},{"p":{"x":-0.5,"y":0.5,"z":14.6},"r":{"x":0.0,"y":0.0,"z":0.0},"v":32},{"p":{"x":0.6,"y":0.5,"z":14.6},"r":{"x":0.0,"y":0.0,"z":0.0},"v":16},{"p":{"x":1.7,"y":0.5,"z":14.6},"r":{"x":0.0,"y":0.0,"z":0.0},"v":8},{"p":{"x":0.0,"y":0.5,"z":12.4},"r":{"x":0.0,"y":25.0,"z":0.0},"v":4}],"gunValue":16},
    {"score":20,"data":[{"p":{"x":-1.0,"y":0.5,"z":13.2},"r":{"x":0.0,"y":10.0,"z":0.0},"v":4},{"p":{"x":1.0,"y":0.5,"z":13.0},"r":{"x":0.0,"y":350.0,"z":0.0},"v":2},{"p":{"x":0.1,"y":0.5,"z":14.8},"r":{"x":0.0,"y":90.0,"z":0.0},"v":8}],"gunValue":2},
    {"score":180,"data":[{"p":{"x":-1.7,"y":0.5,"z":14.7},"r":{"x":0.0,"y":0.0,"z":0.0},"v":2},{"p":{"x":-0.6,"y":0.5,"z":14.7},"r":{"x":0.0,"y":0.0,"z":0.0},"v":4},{"p":{"x":0.5,"y":0.5,"z":14.7},"r":{"x":0.0,"y":0.0,"z":0.0},"v":8},{"p":{"x":1.6,"y":0.5,"z":14.7},"r":{"x":0.0,"y":0.0,"z":0.0},"v":16},{"p":{"x":-1.1,"y":0.5,"z":12.6},"r":{"x":0.0,"y":30.0,"z":0.0},"v":32},{"p":{"x":1.0,"y":0.5,"z":12.2},"r":{"x":0.0,"y":330.0,"z":0.0},"v":2}],"gunValue":8}
  ]
}
)json";
}

}  // namespace content
