// Layouts of the local rank popup and the online leaderboard. Button names for scripts:
// btnConnect and btnReplay on the local rank; btnReplay and btnShare on the leaderboard, and its
// rows Entry1..Entry6 (a tap watches that row's game).
#include "content/popup_social.h"

#include "content/art.h"
#include "content/popup_kit.h"
#include "core/ScoreManager.h"
#include "engine/gui/font.h"
#include "social/FacebookAndPlayFabManager.h"
#include "social/LeaderboardEntry.h"
#include "social/LeaderboardMenu.h"
#include "social/PopupLocalRank.h"

namespace content {
using namespace kit;

namespace {
// Half of this is 450, the limit that the fixed x positions below have to stay inside: the score
// rows reach 380 and the ribbon's unturned rectangle ends at exactly 450. The leaderboard adds 40
// for a half width of 470, while its rows still end at 400.
constexpr float kPanelW = 900.0f;

// The "NEW BEST!" badge of the best-scores popup: shown when this game's score heads the list
// and beats the one below it.
class NewBestBadge : public eng::Component {
 public:
  // Held as a separate object because this component switches it off; sitting on the popup's root,
  // it can still react the next time the popup is enabled.
  eng::GameObject* badge = nullptr;
  void OnEnable() override {
    ScoreManager* sm = ScoreManager::instance;
    // The score has to be in the local list before the popup is enabled, or the equality fails.
    // With 120 over 90 a current score of 120 shows the badge; with 120 over 120 it is a tie and
    // stays hidden, and so does a score of 0 or a scene without a ScoreManager.
    const bool show = sm && sm->currentScore > 0 && sm->currentScore == sm->localRank.rank[0] &&
                      sm->currentScore > sm->localRank.rank[1];
    if (badge) badge->SetActive(show);
  }
};

// For the stacked buttons of the local rank popup; the leaderboard puts its two side by side and
// gives them narrower sizes of its own.
const glm::vec2 kWideButton{620.0f, 150.0f};
// Podium rings: gold, silver, bronze.
const glm::vec4 kMedalRing[3] = {{0.98f, 0.75f, 0.18f, 1.0f}, {0.72f, 0.76f, 0.83f, 1.0f}, {0.80f, 0.50f, 0.27f, 1.0f}};

// A player's name in a row or under the podium: at one size, cut with "…" when it is too long
// for its box; while the name is still loading (the text is empty) a grey placeholder shows.
class NameFit : public eng::Component {
 public:
  eng::Text* text = nullptr;
  eng::GameObject* placeholder = nullptr;
  float width = 0.0f;
  void Update() override {
    if (!text) return;
    if (placeholder && placeholder->activeSelf() != text->text.empty()) placeholder->SetActive(text->text.empty());
    if (text->text == fitted_) return;
    std::string t = text->text;
    if (!t.empty() && eng::font::Measure(t, float(text->fontSize), text->bold).x > width) {
      const std::string dots = "\xE2\x80\xA6";  // the ellipsis
      while (!t.empty() && eng::font::Measure(t + dots, float(text->fontSize), text->bold).x > width) {
        t.pop_back();
        while (!t.empty() && (static_cast<unsigned char>(t.back()) & 0xC0) == 0x80) t.pop_back();  // whole code points
        while (!t.empty() && t.back() == ' ') t.pop_back();
      }
      t += dots;
    }
    fitted_ = t;
    text->text = t;
  }

 private:
  std::string fitted_;
};

void FitName(eng::Scene& s, eng::Text* text, float width, eng::Text::Align align) {
  text->bestFit = false;
  eng::GameObject* holder = text->gameObject();
  eng::GameObject* ph = Rect(s, "Placeholder", holder, {0.0f, 0.0f}, {width, 60.0f});
  AddText(ph, "Player", text->fontSize, kGrey, true, align)->raycastTarget = false;
  auto* fit = holder->AddComponent<NameFit>();
  fit->text = text;
  fit->placeholder = ph;
  fit->width = width;
}

// One leaderboard row: medal or rank number, picture, name, score.
LeaderboardEntry* MakeRow(eng::Scene& s, const std::string& name, eng::GameObject* parent, glm::vec2 pos,
                          glm::vec4 tint) {
  eng::GameObject* row = Rect(s, name, parent, pos, {800.0f, 108.0f});
  AddImage(row, tint, nullptr, 30.0f);
  auto* e = row->AddComponent<LeaderboardEntry>();
  e->spritesMedal = {GetArt(Art::MedalGold), GetArt(Art::MedalSilver), GetArt(Art::MedalBronze)};
  eng::GameObject* medal = Rect(s, "userPositionBox", row, {-345.0f, 0.0f}, {88.0f, 88.0f});
  e->userPositionBox = AddImage(medal, kWhite, e->spritesMedal[0]);
  e->userPositionBox->preserveAspect = true;
  eng::GameObject* number = Rect(s, "userPositionText", row, {-345.0f, 0.0f}, {96.0f, 80.0f});
  e->userPositionText = AddText(number, "", 48, kInkSoft, true);
  number->SetActive(false);
  // The picture cropped round inside a white ring.
  eng::GameObject* ring = Rect(s, "Ring", row, {-240.0f, 0.0f}, {94.0f, 94.0f});
  AddImage(ring, kWhite, GetArt(Art::Circle))->raycastTarget = false;
  eng::GameObject* pic = Rect(s, "userPictureImage", row, {-240.0f, 0.0f}, {84.0f, 84.0f});
  e->userPictureImage = AddImage(pic, kWhite, GetArt(Art::Avatar));
  e->userPictureImage->preserveAspect = true;
  e->userPictureImage->circle = true;
  eng::GameObject* n = Rect(s, "userNameText", row, {10.0f, 0.0f}, {380.0f, 80.0f});
  e->userNameText = AddText(n, "", 44, kInk, true, eng::Text::Align::MiddleLeft);
  FitName(s, e->userNameText, 380.0f, eng::Text::Align::MiddleLeft);
  // 30 units (15 px at 540 x 960) of room between the score and the row's right end.
  eng::GameObject* sc = Rect(s, "userScoreText", row, {270.0f, 0.0f}, {200.0f, 80.0f});
  e->userScoreText = AddText(sc, "", 46, kInk, true, eng::Text::Align::MiddleRight);
  e->userScoreText->bestFit = true;
  // The watch mark: a small play badge on the picture's lower right, shown when the row's game
  // can be watched.
  eng::GameObject* mark = Rect(s, "WatchMark", row, {-208.0f, -30.0f}, {54.0f, 54.0f});
  AddImage(mark, kWhite, GetArt(Art::Circle))->raycastTarget = false;
  eng::GameObject* markDisc = Rect(s, "Disc", mark, {0.0f, 0.0f}, {46.0f, 46.0f});
  AddImage(markDisc, kBlue, GetArt(Art::Circle))->raycastTarget = false;
  eng::GameObject* markIcon = Rect(s, "Icon", mark, {1.0f, 0.0f}, {32.0f, 32.0f});
  AddImage(markIcon, kWhite, GetArt(Art::Video))->preserveAspect = true;
  markIcon->GetComponent<eng::Image>()->raycastTarget = false;
  mark->SetActive(false);
  e->watchMark = mark;
  row->SetActive(false);
  return e;
}

// A row's stand-in while the leaderboard loads: the same card with grey shapes where the medal,
// the picture, the name and the score will be.
eng::GameObject* MakeGhostRow(eng::Scene& s, const std::string& name, eng::GameObject* parent, glm::vec2 pos,
                              float fade, bool bars) {
  const glm::vec4 shape{0.84f, 0.86f, 0.91f, fade};
  eng::GameObject* row = Rect(s, name, parent, pos, {800.0f, 108.0f});
  AddImage(row, {kPanelTint.r, kPanelTint.g, kPanelTint.b, fade}, nullptr, 30.0f)->raycastTarget = false;
  AddImage(Rect(s, "Medal", row, {-345.0f, 0.0f}, {56.0f, 56.0f}), shape, GetArt(Art::Circle))->raycastTarget = false;
  AddImage(Rect(s, "Picture", row, {-240.0f, 0.0f}, {84.0f, 84.0f}), shape, GetArt(Art::Circle))->raycastTarget = false;
  if (!bars) return row;
  AddImage(Rect(s, "Name", row, {-60.0f, 0.0f}, {240.0f, 30.0f}), shape, nullptr, 15.0f)->raycastTarget = false;
  AddImage(Rect(s, "Score", row, {300.0f, 0.0f}, {130.0f, 30.0f}), shape, nullptr, 15.0f)->raycastTarget = false;
  return row;
}
}  // namespace

eng::GameObject* BuildLocalRankPopup(eng::Scene& s) {
  PopupFrame f = MakePopupFrame(s, "PopupLocalRank", {kPanelW, 1380.0f}, "Best scores");
  auto* p = f.root->AddComponent<PopupLocalRank>();
  const Art medals[3] = {Art::MedalGold, Art::MedalSilver, Art::MedalBronze};
  // Pointers to the behaviour's three separate text fields, so the loop can fill them by index;
  // slot 0 is the best score.
  eng::Text** slots[3] = {&p->txtScore1, &p->txtScore2, &p->txtScore3};
  for (int i = 0; i < 3; ++i) {
    // Gives 390, 230 and 70: rows 136 high at a pitch of 160, which leaves gaps of 24.
    const float y = 390.0f - 160.0f * float(i);
    eng::GameObject* row = Rect(s, "Row" + std::to_string(i + 1), f.panel, {0.0f, y}, {760.0f, 136.0f});
    AddImage(row, kPanelTint, nullptr, 40.0f);
    eng::GameObject* medal = Rect(s, "Medal", row, {-300.0f, 0.0f}, {116.0f, 116.0f});
    AddImage(medal, kWhite, GetArt(medals[i]))->preserveAspect = true;
    eng::GameObject* t = Rect(s, "txtScore" + std::to_string(i + 1), row, {50.0f, 0.0f}, {560.0f, 110.0f});
    *slots[i] = AddText(t, "0", 66, kInk, true, eng::Text::Align::MiddleRight);
  }
  eng::GameObject* yours = Rect(s, "txtYourScore", f.panel, {0.0f, -95.0f}, {kPanelW - 80.0f, 100.0f});
  p->txtYourScore = AddText(yours, PopupLocalRank::TEXT_YOUR_SCORE, 60, kInk, true);
  // A new best: a red ribbon across the top row's corner.
  eng::GameObject* badge = Rect(s, "NewBest", f.panel, {300.0f, 475.0f}, {300.0f, 90.0f});
  badge->transform.SetLocalEulerAngles({0.0f, 0.0f, -12.0f});
  AddImage(badge, kRed, nullptr, 45.0f)->raycastTarget = false;
  eng::GameObject* badgeText = Rect(s, "Text", badge, {0.0f, 2.0f}, {280.0f, 80.0f});
  eng::Text* bt = AddText(badgeText, "NEW BEST!", 46, kWhite, true);
  Outline(bt, Darker(kRed, 0.5f), 4.0f);
  bt->bestFit = true;
  // The component goes on the root and not on the badge, since the badge itself is what gets
  // hidden.
  f.root->AddComponent<NewBestBadge>()->badge = badge;
  ButtonParts connect = TextButton(s, "btnConnect", f.panel, {0.0f, -300.0f}, kWideButton, kBlue, "Connect",
                                   GetArt(Art::Avatar));
  // The listener keeps a plain pointer to the behaviour. Both hang under the same root, so the
  // pointer holds as long as the popup object does.
  connect.button->AddListener([p] { p->OnConnectTapped(); });
  ButtonParts replay = TextButton(s, "btnReplay", f.panel, {0.0f, -490.0f}, kWideButton, kGreen, "Replay");
  replay.button->AddListener([p] { p->OnReplayTapped(); });
  return f.root;
}

eng::GameObject* BuildLeaderboardPopup(eng::Scene& s) {
  // Clear of the banner at the bottom (150 units): the card's bottom stays 40 above it.
  PopupFrame f = MakePopupFrame(s, "PopupLeaderBoard", {kPanelW + 40.0f, 1700.0f}, "Leaderboard");
  f.panel->GetComponent<eng::RectTransform>()->SetAnchoredPosition({0.0f, 80.0f});
  f.title->transform().SetLocalPosition({0.0f, 1700.0f * 0.5f - 95.0f, 0.0f});
  auto* menu = f.root->AddComponent<LeaderboardMenu>();
  menu->defaultAvatar = GetArt(Art::Avatar);

  // The podium: first in the middle and higher, second on the left, third on the right.
  const glm::vec2 places[3] = {{0.0f, 590.0f}, {-270.0f, 560.0f}, {270.0f, 560.0f}};  // the podium's
  const float sizes[3] = {170.0f, 140.0f, 140.0f};
  const Art medals[3] = {Art::MedalGold, Art::MedalSilver, Art::MedalBronze};
  for (int i = 0; i < 3; ++i) {
    eng::GameObject* stand = Rect(s, "Podium" + std::to_string(i + 1), f.panel, places[i], {260.0f, 280.0f});
    // A ring in the medal's colour around the picture, cropped round.
    eng::GameObject* ring = Rect(s, "Ring", stand, {0.0f, 20.0f}, glm::vec2(sizes[i] + 20.0f));
    AddImage(ring, kMedalRing[i], GetArt(Art::Circle))->raycastTarget = false;
    eng::GameObject* inner = Rect(s, "RingInner", stand, {0.0f, 20.0f}, glm::vec2(sizes[i] + 4.0f));
    AddImage(inner, kWhite, GetArt(Art::Circle))->raycastTarget = false;
    eng::GameObject* av = Rect(s, "avtTop" + std::to_string(i + 1), stand, {0.0f, 20.0f}, glm::vec2(sizes[i]));
    eng::Image* img = AddImage(av, kWhite, GetArt(Art::Avatar));
    img->preserveAspect = true;
    img->circle = true;
    av->SetActive(false);
    menu->avtTop3.push_back(img);
    eng::GameObject* medal = Rect(s, "Medal", stand, {sizes[i] * 0.38f, 20.0f - sizes[i] * 0.38f}, {64.0f, 64.0f});
    AddImage(medal, kWhite, GetArt(medals[i]))->preserveAspect = true;
    eng::GameObject* nm = Rect(s, "txtTop" + std::to_string(i + 1), stand, {0.0f, -sizes[i] * 0.5f - 30.0f},
                               {250.0f, 56.0f});
    eng::Text* t = AddText(nm, "", 38, kInk, true);
    FitName(s, t, 250.0f, eng::Text::Align::MiddleCenter);
    nm->SetActive(false);
    menu->txtTop3.push_back(t);
  }

  // While the rows load: ghost rows where the rows will be (fading towards the bottom), the
  // first one saying so, and grey bars for the podium's names; the card keeps its size.
  const int kRows = 6;
  eng::GameObject* loading = Rect(s, "objTextLoading", f.panel, {0.0f, 0.0f}, {kPanelW, 1700.0f});
  for (int i = 0; i < kRows; ++i) {
    eng::GameObject* ghost = MakeGhostRow(s, "Ghost" + std::to_string(i + 1), loading,
                                          {0.0f, 300.0f - 118.0f * float(i)}, 1.0f - 0.12f * float(i), i > 0);
    if (i == 0) {
      // The first ghost row carries the word instead of its name and score bars.
      eng::GameObject* word = Rect(s, "Text", ghost, {60.0f, 0.0f}, {480.0f, 80.0f});
      AddText(word, "Loading...", 44, kInkSoft, true, eng::Text::Align::MiddleLeft)->raycastTarget = false;
    }
  }
  MakeGhostRow(s, "GhostMyRank", loading, {0.0f, -475.0f}, 0.8f, true);
  for (int i = 0; i < 3; ++i) {
    AddImage(Rect(s, "GhostAvatar" + std::to_string(i + 1), loading, places[i] + glm::vec2(0.0f, 20.0f),
                  glm::vec2(sizes[i] * 0.78f)),
             {0.90f, 0.91f, 0.95f, 1.0f}, GetArt(Art::Circle))
        ->raycastTarget = false;
    const glm::vec2 at = places[i] + glm::vec2(0.0f, -sizes[i] * 0.5f - 30.0f);
    AddImage(Rect(s, "GhostName" + std::to_string(i + 1), loading, at, {150.0f, 28.0f}), {0.84f, 0.86f, 0.91f, 1.0f},
             nullptr, 14.0f)
        ->raycastTarget = false;
  }
  menu->objTextLoading = loading;

  // The rows, best first; a tap on one watches its game.
  for (int i = 0; i < kRows; ++i) {
    LeaderboardEntry* row =
        MakeRow(s, "Entry" + std::to_string(i + 1), f.panel, {0.0f, 300.0f - 118.0f * float(i)}, kPanelTint);
    row->gameObject()->AddComponent<eng::Button>()->AddListener([menu, i] { menu->OnRowTapped(size_t(i)); });
    menu->listEntries.push_back(row);
  }

  eng::GameObject* yourLabel = Rect(s, "YourRank", f.panel, {0.0f, -400.0f}, {800.0f, 50.0f});
  AddText(yourLabel, "Your rank", 38, kInkSoft, true, eng::Text::Align::MiddleLeft);
  menu->objYourRankLabel = yourLabel;
  // What a tap on a row did, in the label's place while it shows.
  // Up to two lines between the last row and the own-rank row.
  eng::GameObject* status = Rect(s, "txtWatchStatus", f.panel, {0.0f, -383.0f}, {800.0f, 76.0f});
  menu->txtWatchStatus = AddText(status, "", 32, kBlue, true);
  menu->txtWatchStatus->bestFit = true;
  status->SetActive(false);
  menu->myRank = MakeRow(s, "myRank", f.panel, {0.0f, -475.0f}, {1.0f, 0.93f, 0.78f, 1.0f});

  ButtonParts replay = TextButton(s, "btnReplay", f.panel, {-170.0f, -690.0f}, {420.0f, 150.0f}, kGreen, "Replay");
  replay.button->AddListener([menu] { menu->OnReplayTapped(); });
  ButtonParts share = TextButton(s, "btnShare", f.panel, {240.0f, -690.0f}, {320.0f, 150.0f}, kBlue, "Share");
  share.button->AddListener([] { FacebookAndPlayFabManager::Instance()->ShareOnFacebook(nullptr, nullptr); });
  return f.root;
}

}  // namespace content
