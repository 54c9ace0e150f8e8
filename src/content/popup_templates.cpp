// The nine popup templates of the game screen: settings, pause, local rank, lose, the bomb and
// heart offers, rate, cube created and leaderboard. Each is a dimmed background with a rounded
// panel; every button has a stable object name so scripts can tap it.
#include <algorithm>
#include <memory>

#include "content/art.h"
#include "content/popup_kit.h"
#include "content/popup_social.h"
#include "core/PopupItemType.h"
#include "core/ScoreManager.h"
#include "ui/ManagerUI.h"
#include "ui/PopupCubeCreated.h"
#include "ui/PopupGetItem.h"
#include "ui/PopupLose.h"
#include "ui/PopupManager.h"
#include "ui/PopupPause.h"
#include "ui/PopupSetting.h"

namespace content {
using namespace kit;

namespace {

// The frames and the body texts follow this width, but the other positions are fixed numbers. The
// toggle captions and the score boxes reach 390 from the centre, so half the width must stay above
// that.
constexpr float kPanelW = 900.0f;
// Stacked buttons need a pitch above 150 to stay apart: the pause popup uses 175, the lose popup
// 155.
const glm::vec2 kWideButton{620.0f, 150.0f};

// Turns a plain builder into a prefab. Nothing is built here: the builder runs each time the
// prefab's build is called, and makes a fresh object tree in the scene it is given.
eng::PrefabPtr Template(const std::string& name, std::function<eng::GameObject*(eng::Scene&)> build) {
  auto p = std::make_shared<eng::Prefab>();
  p->name = name;
  // Adapts the signature: a prefab's build also receives the prefab itself, which these layouts do
  // not need. The builder is moved into the lambda, so the prefab owns it.
  p->build = [build = std::move(build)](eng::Scene& s, const eng::Prefab&) { return build(s); };
  return p;
}

eng::Text* Body(eng::Scene& s, eng::GameObject* panel, glm::vec2 pos, const std::string& text, int size = 48,
                glm::vec4 color = kInkSoft) {
  // The box is 2.4 font sizes high, 115.2 for the default 48, which gives a long sentence room to
  // wrap onto a second line.
  eng::GameObject* o = Rect(s, "Body", panel, pos, {kPanelW - 100.0f, float(size) * 2.4f});
  return AddText(o, text, size, color, false);
}

// The lose popup's score and best, filled each time it shows (the best includes this game's
// score once it entered the top list).
class LoseScores : public eng::Component {
 public:
  eng::Text* score = nullptr;
  eng::Text* best = nullptr;
  void OnEnable() override {
    // Without a score manager the texts keep what they show, at first the "0" from the builder.
    ScoreManager* sm = ScoreManager::instance;
    if (!sm) return;
    const int64_t current = sm->currentScore;
    // Taking the larger one keeps the best from showing below the score, whether or not this game
    // has entered the list yet: 300 against a listed 250 shows 300 in both boxes.
    const int64_t top = std::max(current, sm->localRank.rank[0]);
    if (score) score->text = ScoreManager::FormatNumber(double(current));
    if (best) best->text = ScoreManager::FormatNumber(double(top));
  }
};

// Look of a settings toggle: its circle is blue while the icon shows the on picture and grey
// while it shows the off picture, so the state reads at a glance. It only follows the icon,
// which the popup behaviour sets from the store.
class ToggleLook : public eng::Component {
 public:
  eng::Image* icon = nullptr;
  eng::Image* circle = nullptr;
  eng::Text* caption = nullptr;
  eng::SpritePtr offIcon;
  // Applied on enabling so that the popup opens with the right colours, and again on each update
  // because the icon can change at a tap or after this component was enabled.
  void OnEnable() override { Apply(); }
  void Update() override { Apply(); }

 private:
  void Apply() {
    // Compares sprite pointers, not pictures. It works because the behaviour's off sprite and this
    // one both come from GetArt with the same Art value; another copy of the same picture would
    // count as on.
    const bool off = icon && icon->sprite == offIcon;
    if (circle) circle->color = off ? kGrey : kBlue;
    if (caption) caption->color = off ? kGrey : kInkSoft;
  }
};

// A round toggle with its caption below; returns the icon image the behaviour switches.
eng::Image* Toggle(eng::Scene& s, const std::string& name, eng::GameObject* panel, glm::vec2 pos,
                   const std::string& caption, Art onIcon, Art offIcon, std::function<void()> onTap) {
  // Starts with the on picture and the blue circle; the stored setting is not read here.
  ButtonParts b = RoundButton(s, name, panel, pos, 190.0f, kBlue, GetArt(onIcon), 0.66f);
  b.button->AddListener(std::move(onTap));
  // The caption is a child of the panel, not of the button. The circle ends 95 below its centre
  // and the caption starts at 110. At 260 wide, the captions of neighbours 260 apart just touch
  // without overlapping.
  eng::GameObject* c = Rect(s, "Caption", panel, {pos.x, pos.y - 140.0f}, {260.0f, 60.0f});
  auto* look = b.obj->AddComponent<ToggleLook>();
  look->icon = b.icon;
  look->circle = b.image;
  look->caption = AddText(c, caption, 44, kInkSoft, true);
  look->offIcon = GetArt(offIcon);
  return b.icon;
}

// Shared by the settings and pause popups; the pause behaviour can be passed because it converts
// to PopupSetting. Adds the behaviour's on and off sprites, its three icon references and the tap
// handlers, so a caller has just the row's height to choose.
void AddToggles(eng::Scene& s, eng::GameObject* panel, PopupSetting* p, float y) {
  p->imageMusicOn = GetArt(Art::MusicOn);
  p->imageMusicOff = GetArt(Art::MusicOff);
  p->imageSoundOn = GetArt(Art::SoundOn);
  p->imageSoundOff = GetArt(Art::SoundOff);
  p->imageVibOn = GetArt(Art::VibrateOn);
  p->imageVibOff = GetArt(Art::VibrateOff);
  // The returned icon is the image the behaviour switches and the ToggleLook watches, which is how
  // a tap reaches the circle's colour.
  p->imgMusic = Toggle(s, "btnMusic", panel, {-260.0f, y}, "Music", Art::MusicOn, Art::MusicOff,
                       [p] { p->OnMusicTapped(); });
  p->imgSound = Toggle(s, "btnSound", panel, {0.0f, y}, "Sound", Art::SoundOn, Art::SoundOff,
                       [p] { p->OnSoundTapped(); });
  p->imgVibrate = Toggle(s, "btnVibrate", panel, {260.0f, y}, "Vibration", Art::VibrateOn, Art::VibrateOff,
                         [p] { p->OnVibrateTapped(); });
}

eng::GameObject* BuildSetting(eng::Scene& s) {
  PopupFrame f = MakePopupFrame(s, "PopupSetting", {kPanelW, 820.0f}, "Settings");
  auto* p = f.root->AddComponent<PopupSetting>();
  // The captions land at 70 - 140 = -70 and end at -100, above the Close button's top edge at
  // -175.
  AddToggles(s, f.panel, p, 70.0f);
  ButtonParts close = TextButton(s, "btnClose", f.panel, {0.0f, -250.0f}, kWideButton, kBlue, "Close");
  close.button->AddListener([p] { p->OnCloseTapped(); });
  return f.root;
}

eng::GameObject* BuildPause(eng::Scene& s) {
  PopupFrame f = MakePopupFrame(s, "PopupPause", {kPanelW, 1140.0f}, "Paused");
  auto* p = f.root->AddComponent<PopupPause>();
  // Higher than in the settings popup, to make room for three buttons: the captions end at 70 and
  // Resume starts at 15.
  AddToggles(s, f.panel, p, 240.0f);
  ButtonParts resume = TextButton(s, "btnResume", f.panel, {0.0f, -60.0f}, kWideButton, kGreen, "Resume");
  resume.button->AddListener([p] { p->OnResumeTapped(); });
  ButtonParts restart = TextButton(s, "btnRestart", f.panel, {0.0f, -235.0f}, kWideButton, kOrange, "Restart");
  restart.button->AddListener([p] { p->OnRestartTapped(); });
  ButtonParts menu = TextButton(s, "btnMainMenu", f.panel, {0.0f, -410.0f}, kWideButton, kBlue, "Main menu");
  menu.button->AddListener([p] { p->OnMainMenuTapped(); });
  return f.root;
}

// A caption over a value, centred at `pos` on the panel; returns the value.
eng::Text* Stat(eng::Scene& s, eng::GameObject* panel, const std::string& name, glm::vec2 pos, const std::string& caption,
                glm::vec4 captionColor) {
  // The caption and value are placed relative to this box, so the block can be moved by its
  // position alone. Two boxes 380 wide at -200 and 200 leave 20 between them.
  eng::GameObject* box = Rect(s, name, panel, pos, {380.0f, 150.0f});
  AddImage(box, kPanelTint, nullptr, 36.0f)->raycastTarget = false;
  eng::GameObject* c = Rect(s, "Caption", box, {0.0f, 38.0f}, {340.0f, 56.0f});
  AddText(c, caption, 40, captionColor, true);
  eng::GameObject* v = Rect(s, "Value", box, {0.0f, -24.0f}, {340.0f, 80.0f});
  eng::Text* t = AddText(v, "0", 64, kInk, true);
  // The score's length is not known here, so the text may adapt its size to the box.
  t->bestFit = true;
  return t;
}

eng::GameObject* BuildLose(eng::Scene& s) {
  // A compact card in the upper part of the window, so that the lane at the red line (what
  // reached it) stays in sight below it, behind a light dim.
  PopupFrame f = MakePopupFrame(s, "PopupLose", {kPanelW, 1060.0f}, "No room left!");
  f.panel->GetComponent<eng::RectTransform>()->SetAnchoredPosition({0.0f, 230.0f});
  f.title->color = kRed;
  auto* p = f.root->AddComponent<PopupLose>();
  Body(s, f.panel, {0.0f, 300.0f}, "The cubes reached the red line.");

  // The draining ring: a pale track, the orange fill, and the panel colour punched out inside.
  const glm::vec2 c{0.0f, 100.0f};
  eng::GameObject* track = Rect(s, "RingTrack", f.panel, c, {290.0f, 290.0f});
  AddImage(track, kPanelTint, GetArt(Art::Circle));
  eng::GameObject* fill = Rect(s, "imgProcess", f.panel, c, {290.0f, 290.0f});
  p->imgProcess = AddImage(fill, kOrange, GetArt(Art::Circle));
  p->imgProcess->type = eng::Image::Type::Filled;
  p->imgProcess->fillMethod = eng::Image::FillMethod::Radial360;
  p->imgProcess->fillOrigin = 2;  // from the top
  p->imgProcess->fillClockwise = false;
  eng::GameObject* hole = Rect(s, "RingHole", f.panel, c, {228.0f, 228.0f});
  AddImage(hole, kPanel, GetArt(Art::Circle));
  eng::GameObject* secs = Rect(s, "txtSecond", f.panel, {c.x, c.y + 5.0f}, {210.0f, 160.0f});
  p->txtSecond = AddText(secs, "5", 120, kInk, true);

  auto* scores = f.root->AddComponent<LoseScores>();
  scores->score = Stat(s, f.panel, "Score", {-200.0f, -140.0f}, "SCORE", kInkSoft);
  scores->best = Stat(s, f.panel, "Best", {200.0f, -140.0f}, "BEST", kOrange);

  // Continue for a rewarded video, or decline.
  ButtonParts cont = VideoButton(s, "btnContinue", f.panel, {0.0f, -300.0f}, kWideButton, kGreen, "Continue");
  cont.button->AddListener([p] { p->OnAdsTapped(); });
  ButtonParts no = SecondaryButton(s, "btnNoThanks", f.panel, {0.0f, -452.0f}, kWideButton, "No thanks");
  no.button->AddListener([p] { p->OnNoTapped(); });
  // The board stays in sight behind the popup, so the player sees what reached the line.
  if (auto* dim = f.root->GetComponent<eng::Image>()) dim->drawAlpha = 0.5f;
  return f.root;
}

eng::GameObject* BuildGetItem(eng::Scene& s, PopupItemType type) {
  const bool heart = type == PopupItemType::heart;
  PopupFrame f = MakePopupFrame(s, heart ? "PopupHeart" : "PopupBoom", {kPanelW, 1080.0f},
                                heart ? "Out of hearts" : "Out of bombs");
  auto* p = f.root->AddComponent<PopupGetItem>();
  p->itemType = type;
  eng::GameObject* well = Rect(s, "Well", f.panel, {0.0f, 130.0f}, {300.0f, 300.0f});
  AddImage(well, kPanelTint, GetArt(Art::Circle));
  eng::GameObject* icon = Rect(s, "Icon", f.panel, {0.0f, 130.0f}, {230.0f, 230.0f});
  AddImage(icon, kWhite, GetArt(heart ? Art::Heart : Art::Bomb))->preserveAspect = true;
  Body(s, f.panel, {0.0f, -90.0f}, heart ? "You have used all your hearts." : "You have used all your bombs.");
  // One more for a rewarded video, or close.
  ButtonParts get = VideoButton(s, "btnGet", f.panel, {0.0f, -250.0f}, kWideButton, kGreen, heart ? "Get 1 heart" : "Get 1 bomb");
  get.button->AddListener([p] { p->OnGetTapped(); });
  ButtonParts close = SecondaryButton(s, "btnClose", f.panel, {0.0f, -400.0f}, kWideButton, "Close");
  close.button->AddListener([p] { p->OnCloseTapped(); });
  return f.root;
}

eng::GameObject* BuildRate(eng::Scene& s) {
  PopupFrame f = MakePopupFrame(s, "PopupRate", {kPanelW, 760.0f}, "Enjoying Dorv Lane?");
  Body(s, f.panel, {0.0f, 120.0f}, "A rating helps us a lot.");
  // There is no behaviour component in this popup, so the handler lives here. It captures nothing
  // and finds the manager at the tap; with no ManagerUI or popup manager it does nothing. The
  // popup is hidden first, then the main UI is brought back.
  auto close = [] {
    if (ManagerUI::instance && ManagerUI::instance->popupManager) {
      ManagerUI::instance->popupManager->HidePopup(ScreenType::rate);
      ManagerUI::instance->ShowMainUI();
    }
  };
  TextButton(s, "btnRate", f.panel, {0.0f, -60.0f}, kWideButton, kGreen, "Rate").button->AddListener(close);
  TextButton(s, "btnLater", f.panel, {0.0f, -240.0f}, kWideButton, kBlue, "Later").button->AddListener(close);
  return f.root;
}

eng::GameObject* BuildCubeCreated(eng::Scene& s) {
  PopupFrame f = MakePopupFrame(s, "PopupCubeCreated", {kPanelW, 1180.0f}, "New big cube!");
  auto* p = f.root->AddComponent<PopupCubeCreated>();
  p->imageBomb = GetArt(Art::Bomb);
  p->imageHeart = GetArt(Art::Heart);
  // The new cube as a tile, painted in its board colour when the value arrives.
  eng::GameObject* cube = Rect(s, "Cube", f.panel, {0.0f, 180.0f}, {300.0f, 300.0f});
  p->imgCube = AddImage(cube, {0.36f, 0.33f, 0.92f, 1.0f}, nullptr, 48.0f);
  eng::GameObject* value = Rect(s, "txtScore", cube, {0.0f, 0.0f}, {290.0f, 200.0f});
  p->txtScore = AddText(value, "128", 104, kWhite, true);
  Outline(p->txtScore, kInk, 8.0f);
  Body(s, f.panel, {0.0f, -35.0f}, "Bonus for you:", 46);
  eng::GameObject* reward = Rect(s, "imgReward", f.panel, {0.0f, -160.0f}, {170.0f, 170.0f});
  p->imgReward = AddImage(reward, kWhite, p->imageHeart);
  p->imgReward->preserveAspect = true;
  // Claim the bonus for a rewarded video, or go on without it.
  ButtonParts get = VideoButton(s, "btnGet", f.panel, {0.0f, -330.0f}, kWideButton, kGreen, "Claim");
  get.button->AddListener([p] { p->OnGetTapped(); });
  ButtonParts no = SecondaryButton(s, "btnNoThanks", f.panel, {0.0f, -480.0f}, kWideButton, "No thanks");
  no.button->AddListener([p] { p->OnNoThanksTapped(); });
  return f.root;
}

}  // namespace

// Fills the manager's nine slots with recipes only; no scene is needed at this point. The names
// given here repeat the root names used inside the builders, so rename both together.
void MakePopupTemplates(PopupManager& m) {
  m.prefab_popupSetting = Template("PopupSetting", BuildSetting);
  m.prefab_popupPause = Template("PopupPause", BuildPause);
  m.prefab_popupLocalRank = Template("PopupLocalRank", BuildLocalRankPopup);
  m.prefab_popupLose = Template("PopupLose", BuildLose);
  // The bomb and heart popups share one builder. The lambdas fix its item type, because a
  // template's builder takes the scene and nothing else.
  m.prefab_popupBoom = Template("PopupBoom", [](eng::Scene& s) { return BuildGetItem(s, PopupItemType::bomb); });
  m.prefab_popupHeart = Template("PopupHeart", [](eng::Scene& s) { return BuildGetItem(s, PopupItemType::heart); });
  m.prefab_popupRate = Template("PopupRate", BuildRate);
  m.prefab_popupCubeCreated = Template("PopupCubeCreated", BuildCubeCreated);
  m.prefab_popupLeaderBoard = Template("PopupLeaderBoard", BuildLeaderboardPopup);
}

}  // namespace content
