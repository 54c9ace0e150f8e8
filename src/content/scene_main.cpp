// The scene "main": the screen layout first, then the lane, the launcher and its templates,
// the combo display, the sensors, the tuning and the board saver, wired together.
#include "content/scene_main.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

#include "content/art.h"
#include "content/gameplay_content.h"
#include "content/lane.h"
#include "content/screen.h"
#include "core/ApplyGameplayConfig.h"
#include "core/ComboUI.h"
#include "core/ConfigValues.h"
#include "core/DorvGun.h"
#include "core/SaveGameplayData.h"
#include "core/ScoreManager.h"
#include "engine/gui/gui.h"
#include "engine/time/time.h"
#include "engine/tween/tween.h"
#include "services/MyFireBaseRemoteConfig.h"
#include "ui/ManagerUI.h"

namespace content {

namespace {

// The share of a picture's width its ink covers: the span of its columns with a pixel that is
// not transparent (1 for a picture that cannot be read).
float InkShare(const eng::Sprite& s) {
  if (s.width <= 0 || s.height <= 0 || s.rgba.size() < size_t(s.width) * size_t(s.height) * 4) return 1.0f;
  int first = s.width, last = -1;
  for (int y = 0; y < s.height; ++y) {
    const uint8_t* row = &s.rgba[size_t(y) * size_t(s.width) * 4];
    for (int x = 0; x < s.width; ++x)
      if (row[size_t(x) * 4 + 3] > 8) {
        first = std::min(first, x);
        last = std::max(last, x);
      }
  }
  return last < first ? 1.0f : float(last - first + 1) / float(s.width);
}

// Keeps the shown digits of the combo display centred under its title (the display shows one,
// two or three of its three digit images), each as wide as its ink and `gap` apart, so that a
// narrow "1" sits as close to its neighbour as an "8" does. Each digit's ink is centred in its
// picture.
class CenteredRow : public eng::Component {
 public:
  struct Item {
    eng::Image* image;
    eng::RectTransform* rect;
  };
  std::vector<Item> items;  // in reading order
  // The ink share of each digit picture, measured once when the display is built; the combo
  // display holds those pictures for as long as this row lives.
  std::unordered_map<const eng::Sprite*, float> inkShares;
  float gap = 20.0f;
  float y = -60.0f;
  void Update() override {
    float total = 0.0f;
    int shown = 0;
    for (const Item& it : items) {
      if (!it.image->gameObject()->activeSelf()) continue;
      total += InkWidth(it);
      ++shown;
    }
    total += gap * float(std::max(0, shown - 1));
    float x = -0.5f * total;
    for (const Item& it : items) {
      if (!it.image->gameObject()->activeSelf()) continue;
      const float w = InkWidth(it);
      it.rect->SetAnchoredPosition({x + 0.5f * w, y});
      x += w + gap;
    }
  }

 private:
  float InkWidth(const Item& item) const {
    const float width = item.rect->sizeDelta.x;
    const eng::Sprite* sprite = item.image->sprite.get();
    if (!sprite) return width;
    auto it = inkShares.find(sprite);
    return width * (it != inkShares.end() ? it->second : InkShare(*sprite));
  }
};

// The combo display as drawn. The combo controller animates a holder of stand-ins that draw
// nothing (a pop-in from three times the size, fading in, and a squash away); this view follows
// its state but keeps its own look: a solid plate with the title and digits that pops in from
// less than its size about its own middle, so it never grows over the lane where merges pass,
// pulses with the controller and fades out with its squash.
class ComboView : public eng::Component {
 public:
  eng::GameObject* proxyHolder = nullptr;
  eng::Image* proxyTitle = nullptr;
  std::array<eng::Image*, 3> proxyDigits{};
  eng::GameObject* view = nullptr;
  std::vector<eng::Graphic*> graphics;  // the view's plate, title and digits
  std::array<eng::Image*, 3> digits{};
  static constexpr float kPopSeconds = 0.3f, kPopFrom = 0.45f;
  void Update() override {
    if (!proxyHolder || !view) return;
    const bool on = proxyHolder->activeInHierarchy();
    if (view->activeSelf() != on) view->SetActive(on);
    if (!on) {
      popping_ = false;
      return;
    }
    for (size_t i = 0; i < digits.size(); ++i) {
      if (!digits[i] || !proxyDigits[i]) continue;
      const bool shown = proxyDigits[i]->gameObject()->activeSelf();
      if (digits[i]->gameObject()->activeSelf() != shown) digits[i]->gameObject()->SetActive(shown);
      digits[i]->sprite = proxyDigits[i]->sprite;
    }
    const glm::vec3 ps = proxyHolder->transform.localScale();
    if (ps.y > 1.5f && !popping_ && !popped_) {  // the controller began a show
      popping_ = true;
      age_ = 0.0f;
    }
    if (ps.y <= 1.5f && !popping_) popped_ = false;  // ready for the next show
    float alpha = 1.0f;
    glm::vec3 scale(1.0f);
    if (popping_) {
      age_ += eng::time::Delta();
      const float t = std::min(1.0f, age_ / kPopSeconds);
      scale = glm::vec3(kPopFrom + (1.0f - kPopFrom) * eng::Evaluate(eng::Ease::OutBack, t));
      if (t >= 1.0f) {
        popping_ = false;
        popped_ = ps.y > 1.5f;
      }
    } else if (ps.y >= 1.0f) {
      scale = glm::vec3(std::min(ps.y, 1.25f));  // the pulse
    } else {
      // The squash away: flatter and fading with the controller's stand-ins.
      scale = glm::vec3(1.0f + 0.25f * (1.0f - ps.y), std::max(ps.y, 0.05f), 1.0f);
      alpha = proxyTitle ? proxyTitle->color.a : 0.0f;
    }
    view->transform.SetLocalScale(scale);
    for (eng::Graphic* g : graphics)
      if (g) g->SetAlpha(alpha * baseAlpha_[g]);
  }
  void Remember() {
    for (eng::Graphic* g : graphics)
      if (g) baseAlpha_[g] = g->color.a;
  }

 private:
  std::unordered_map<eng::Graphic*, float> baseAlpha_;
  float age_ = 0.0f;
  bool popping_ = false, popped_ = false;
};

ComboUI* BuildComboDisplay(eng::Scene& s, eng::GameObject* parent, const eng::PrefabPtr& effect) {
  eng::GameObject* root = eng::CreateUIObject(s, "ComboUI", parent);
  root->GetComponent<eng::RectTransform>()->sizeDelta = {420.0f, 340.0f};
  // The controller's holder with its stand-ins, which it scales and fades. They are laid out
  // as the view is, but under a parent of no size, so they draw nothing.
  eng::GameObject* holder = eng::CreateUIObject(s, "holder", root);
  holder->GetComponent<eng::RectTransform>()->sizeDelta = {420.0f, 340.0f};
  eng::GameObject* standIns = eng::CreateUIObject(s, "standIns", holder);
  standIns->GetComponent<eng::RectTransform>()->sizeDelta = {420.0f, 340.0f};
  standIns->transform.SetLocalScale(glm::vec3(0.0f));
  auto* combo = root->AddComponent<ComboUI>();
  combo->holder = holder;
  combo->prefab_comboEffect = effect;
  eng::GameObject* title = eng::CreateUIObject(s, "title", standIns);
  title->GetComponent<eng::RectTransform>()->sizeDelta = {380.0f, 120.0f};
  combo->titleImage = title->AddComponent<eng::Image>();
  combo->titleImage->sprite = GetArt(Art::ComboTitle);
  combo->titleImage->raycastTarget = false;
  for (int d = 0; d <= 9; ++d) combo->numberImages.push_back(DigitArt(d));
  auto* standInRow = standIns->AddComponent<CenteredRow>();
  for (int i = 0; i < 3; ++i) {
    eng::GameObject* digit = eng::CreateUIObject(s, "digit" + std::to_string(i), standIns);
    auto* rt = digit->GetComponent<eng::RectTransform>();
    rt->sizeDelta = {140.0f, 160.0f};
    auto* img = digit->AddComponent<eng::Image>();
    img->sprite = DigitArt(0);
    img->raycastTarget = false;
    combo->images[size_t(i)] = img;
    standInRow->items.push_back({img, rt});
  }
  holder->SetActive(false);

  // What is drawn: a plate, the title over the digits.
  auto* v = root->AddComponent<ComboView>();
  v->proxyHolder = holder;
  v->proxyTitle = combo->titleImage;
  v->proxyDigits = combo->images;
  eng::GameObject* view = eng::CreateUIObject(s, "view", root);
  view->GetComponent<eng::RectTransform>()->sizeDelta = {420.0f, 340.0f};
  v->view = view;
  eng::GameObject* plate = eng::CreateUIObject(s, "plate", view);
  plate->GetComponent<eng::RectTransform>()->sizeDelta = {420.0f, 340.0f};
  auto* plateImg = plate->AddComponent<eng::Image>();
  plateImg->color = {0.153f, 0.188f, 0.353f, 0.78f};
  plateImg->cornerRadius = 60.0f;
  plateImg->raycastTarget = false;
  v->graphics.push_back(plateImg);
  eng::GameObject* viewTitle = eng::CreateUIObject(s, "title", view);
  auto* trt = viewTitle->GetComponent<eng::RectTransform>();
  trt->sizeDelta = {380.0f, 120.0f};
  trt->SetAnchoredPosition({0.0f, 92.0f});
  auto* titleImg = viewTitle->AddComponent<eng::Image>();
  titleImg->sprite = GetArt(Art::ComboTitle);
  titleImg->preserveAspect = true;
  titleImg->raycastTarget = false;
  v->graphics.push_back(titleImg);
  auto* row = view->AddComponent<CenteredRow>();
  for (const eng::SpritePtr& digit : combo->numberImages)
    if (digit) row->inkShares[digit.get()] = InkShare(*digit);
  // The digits' outlines almost touch, like the letters of the title above them.
  row->gap = 6.0f;
  row->y = -52.0f;
  standInRow->inkShares = row->inkShares;
  standInRow->gap = row->gap;
  standInRow->y = row->y;
  for (int i = 0; i < 3; ++i) {
    eng::GameObject* digit = eng::CreateUIObject(s, "digit" + std::to_string(i), view);
    auto* rt = digit->GetComponent<eng::RectTransform>();
    rt->sizeDelta = {140.0f, 160.0f};
    rt->SetAnchoredPosition({-140.0f + 140.0f * float(i), -52.0f});
    auto* img = digit->AddComponent<eng::Image>();
    img->sprite = DigitArt(0);
    img->preserveAspect = true;
    img->raycastTarget = false;
    v->digits[size_t(i)] = img;
    v->graphics.push_back(img);
    row->items.push_back({img, rt});
  }
  v->Remember();
  view->SetActive(false);
  return combo;
}

// The aim line in front of the launcher: a dashed line down the lane, shown while a body waits.
eng::GameObject* BuildAimLine(eng::Scene& s, eng::GameObject* launcher) {
  eng::GameObject* line = s.CreateObject("AimLine", launcher);
  auto* lr = line->AddComponent<eng::LineRenderer>();
  lr->useWorldSpace = false;
  // The launcher cancels its parent's scale and turn, so these are world lengths along +z.
  lr->positions = {{0.0f, -0.5f, 0.7f}, {0.0f, -0.5f, 9.0f}};
  // Navy on the pale lane (white would vanish against it), wide enough to follow to the heap.
  lr->width = 0.13f;
  lr->color = {0.153f, 0.188f, 0.353f, 0.8f};
  lr->dashed = true;
  lr->dashLength = 0.35f;
  line->SetActive(false);
  return line;
}

}  // namespace

void BuildMainScene(eng::Scene& s) {
  ScreenRefs screen = BuildScreen(s);

  eng::GameObject* cfgObj = s.CreateObject("ConfigValues");
  cfgObj->AddComponent<ConfigValues>();
  s.CreateObject("ScoreManager")->AddComponent<ScoreManager>();

  LaneRefs lane = BuildLane(s);
  GameplayTemplates t = MakeGameplayTemplates();

  // The launcher: under its turned and scaled parent, cancelling both for its own children.
  eng::GameObject* launcherObj = s.CreateObject("DorvGun", lane.launcherParent);
  launcherObj->transform.SetLocalPosition(glm::vec3(0.0f));
  launcherObj->transform.SetLocalEulerAngles({0.0f, 180.0f, 0.0f});
  launcherObj->transform.SetLocalScale(glm::vec3(1.0f / kLauncherParentScale));
  auto* gun = launcherObj->AddComponent<DorvGun>();
  gun->dorvMaterials = t.cubeMaterials;
  gun->trailColors = t.trailColors;
  gun->prefab_dorv = t.cube;
  gun->prefab_bomb = t.bomb;
  gun->prefab_heart = t.heart;
  gun->prefab_mergeEffect = t.mergeEffect;
  gun->effectBomb = t.bombEffect;
  gun->effectBombAppear = t.bombAppearEffect;
  gun->effectHeartMerge = t.heartMergeEffect;
  gun->prefab_flyScore = t.flyScore;
  gun->objLine = BuildAimLine(s, launcherObj);
  gun->objComboEffect = s.CreateObject("ComboEffectAnchor");
  gun->m_camera = lane.camera;
  gun->managerUI = screen.managerUI;
  if (screen.comboParent) gun->comboUI = BuildComboDisplay(s, screen.comboParent, t.comboEffect);
  DirectCamera(s, lane.camera, gun->objComboEffect, gun->comboUI ? &gun->comboUI->transform() : nullptr);

  eng::GameObject* tuning = s.CreateObject("ApplyGameplayConfig");
  auto* apply = tuning->AddComponent<ApplyGameplayConfig>();
  apply->gameplayConfig = LoadGameplayConfig();
  apply->objPrefabCube = t.cube;
  apply->objPrefabBomb = t.bomb;
  apply->objPrefabHeart = t.heart;
  apply->dorvGun = gun;
  apply->physicMaterial = t.bodyMaterial;

  eng::GameObject* saver = s.CreateObject("SaveGameplayData");
  auto* save = saver->AddComponent<SaveGameplayData>();
  save->prefab_cube = t.cube;
  save->mapDefaultData = LoadReadyMadeBoards();

  if (ManagerUI* ui = screen.managerUI) {
    ui->objDestroyArea = lane.destroyArea;
    ui->objRedLine = lane.redLine;
    ui->objItemBomb = t.flyItemBomb;
    ui->objItemHeart = t.flyItemHeart;
  }

  s.CreateObject("MyFireBaseRemoteConfig")->AddComponent<MyFireBaseRemoteConfig>();
}

}  // namespace content
