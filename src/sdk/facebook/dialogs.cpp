// The social network's login and share dialogs, drawn with the engine's screen widgets.
#include "sdk/facebook/dialogs.h"

#include <cmath>
#include <string>
#include <vector>

#include "engine/gui/gui.h"
#include "engine/gui/widgets.h"
#include "engine/input/input.h"
#include "engine/scene/scene.h"
#include "engine/time/time.h"
#include "sdk/service.h"

namespace sdk::facebook::detail {
namespace {

// Builds two modal cards, login and share, from plain UI objects and reports presses through
// callbacks; it sends no requests itself. Small helpers make boxes, fills, labels and buttons, and
// a shared root builder adds the dimmed backdrop, shadow, card and brand bar. Two file-level
// records hold references to what is on screen, and showing a dialog first closes the previous one
// of its kind. Buttons do not close anything: the caller's handlers switch the login card to its
// busy message or call the matching close function. Typed names are held raw in the field and
// cleaned when submitted.
constexpr glm::vec4 kBrand{0.094f, 0.467f, 0.949f, 1.0f};  // the network's blue
constexpr glm::vec4 kText{0.11f, 0.12f, 0.14f, 1.0f};
constexpr glm::vec4 kSoft{0.40f, 0.42f, 0.46f, 1.0f};
constexpr glm::vec4 kField{0.93f, 0.945f, 0.97f, 1.0f};
constexpr glm::vec4 kWhite{1.0f, 1.0f, 1.0f, 1.0f};
// Counted in code points, not bytes, both while typing and when cleaning. It equals the services'
// own limit, so a name that passes here is not refused for its length.
constexpr size_t kMaxNameChars = 25;
constexpr int kMaxAccountsShown = 5;

// The engine's building blocks: the dialogs place everything from the middle of its parent,
// and their texts fit their boxes.
eng::GameObject* Box(eng::Scene& s, const std::string& name, eng::GameObject* parent, glm::vec2 pos, glm::vec2 size) {
  return eng::ui::Box(s, name, parent, {0.5f, 0.5f}, pos, size);
}

eng::Image* Fill(eng::GameObject* o, glm::vec4 color, float radius = 0.0f) {
  return eng::ui::AddImage(o, color, radius);
}

eng::Text* Label(eng::GameObject* o, const std::string& text, int size, glm::vec4 color, bool bold = false,
                 eng::Text::Align align = eng::Text::Align::MiddleCenter) {
  return eng::ui::AddText(o, text, size, color, bold, align, /*bestFit=*/true);
}

eng::Button* FlatButton(eng::Scene& s, const std::string& name, eng::GameObject* parent, glm::vec2 pos, glm::vec2 size,
                        glm::vec4 color, const std::string& text, glm::vec4 textColor, std::function<void()> onTap) {
  eng::GameObject* o = Box(s, name, parent, pos, size);
  eng::Image* img = Fill(o, color, 24.0f);
  auto* b = o->AddComponent<eng::Button>();
  b->targetGraphic = img;
  b->AddListener(std::move(onTap));
  eng::GameObject* l = Box(s, "Label", o, {0.0f, 0.0f}, {size.x - 40.0f, size.y - 10.0f});
  // The font follows the button height: 130 gives int(49.4) = 49, and 120 gives 45.
  Label(l, text, int(size.y * 0.38f), textColor, true);
  return b;
}

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx). "é" is C3 A9, so only C3
// counts and the result is 1.
size_t CodePoints(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// Removes trailing continuation bytes up to and including the lead byte, so one backspace deletes
// a whole character: "é" loses A9, then C3. An empty string stays empty.
void PopLastCodePoint(std::string& s) {
  while (!s.empty()) {
    const unsigned char c = static_cast<unsigned char>(s.back());
    s.pop_back();
    if ((c & 0xC0) != 0x80) break;
  }
}

// The name field: takes what is typed while the dialog is up; Enter creates the account.
class NameField : public eng::Component {
 public:
  eng::Text* text = nullptr;
  std::string value;
  std::function<void()> onSubmit;
  void Update() override {
    const eng::Input& in = eng::GameInput();
    // A frame's backspaces are applied before its typed text, whatever order the keys came in.
    for (int i = 0; i < in.backspaces(); ++i) PopLastCodePoint(value);
    for (size_t i = 0; i < in.typedText().size();) {
      // One UTF-8 code point at a time; control characters are dropped.
      const unsigned char c = static_cast<unsigned char>(in.typedText()[i]);
      // The lead byte gives the length: E2 >> 4 is 0xE, so three bytes. A stray continuation byte
      // counts as one, so the loop still moves on, and substr stops at the end of a cut sequence.
      size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
      std::string cp = in.typedText().substr(i, len);
      i += len;
      if (c < 0x20 || c == 0x7F) continue;
      // Once the name is full, the rest of this frame's text is dropped: with 24 characters held,
      // typing "ab" keeps only "a".
      if (CodePoints(value) >= kMaxNameChars) break;
      value += cp;
    }
    // The caret is shown in even half seconds and hidden in odd ones: 1.2 s gives 2, shown; 1.7 s
    // gives 3, hidden.
    const bool caret = int(eng::GameClock().unscaledTime * 2.0f) % 2 == 0;
    if (text) {
      // The prompt and caret go into the label only; value stays empty until something is typed,
      // so the prompt can never become a name.
      text->text = value.empty() ? std::string("Type your name") + (caret ? "|" : "") : value + (caret ? "|" : "");
      text->color = value.empty() ? kSoft : kText;
    }
    // Checked after the typed text is added, so characters arriving in the same frame as Enter are
    // part of the name.
    if (in.enterPressed() && onSubmit) onSubmit();
  }
};

// A ring of dots whose brightness runs round it, in unscaled time (it turns while the game is
// paused too).
class Spinner : public eng::Component {
 public:
  std::vector<eng::Image*> dots;
  void Update() override {
    const float t = eng::GameClock().unscaledTime * 1.2f;  // turns a second
    const int n = int(dots.size());
    for (int i = 0; i < n; ++i) {
      float phase = t - float(i) / float(n);
      phase -= std::floor(phase);
      dots[size_t(i)]->color.a = 0.18f + 0.82f * (1.0f - phase);
    }
  }
};

// The root of a dialog: its own canvas, above the game's; survives scene loads while shown.
// `card` is the dialog's card with its shadow; `busy` a smaller card with a spinner and a line
// of text that takes its place while the network works.
struct Dialog {
  eng::ObjRef root;
  eng::ObjRef card;
  eng::ObjRef choices;
  eng::ObjRef busy;
  // A plain pointer into the busy object; use it only after the busy reference has resolved.
  eng::Text* busyText = nullptr;
};
// The dialogs of one run, owned by the run (sdk::RunServices): a new run starts with none and
// never touches the old run's objects.
struct RunDialogs {
  Dialog login, share;
};

RunDialogs& Dialogs() {
  if (auto run = sdk::RunServices::Current())
    if (auto d = run->Get<RunDialogs>([] { return std::make_shared<RunDialogs>(); })) return *d;
  static RunDialogs none;  // no app running: nothing is shown
  none = RunDialogs{};
  return none;
}

eng::GameObject* Live(const eng::ObjRef& r) { return eng::CurrentScene().Resolve(r); }

// A card with its soft shadow and the network's brand bar, centred under `root`.
eng::GameObject* MakeCard(eng::Scene& s, const std::string& name, eng::GameObject* root, glm::vec2 panelSize,
                          eng::GameObject*& panel) {
  eng::GameObject* card = Box(s, name, root, {0.0f, 0.0f}, panelSize);
  // A soft shadow under the card, so it stands off whatever the game shows behind it.
  Fill(Box(s, "Shadow", card, {0.0f, -14.0f}, panelSize + glm::vec2(24.0f, 24.0f)), {0.0f, 0.0f, 0.0f, 0.30f}, 48.0f);
  panel = Box(s, "Panel", card, {0.0f, 0.0f}, panelSize);
  Fill(panel, kWhite, 36.0f);
  eng::GameObject* bar = Box(s, "Brand", panel, {0.0f, panelSize.y * 0.5f - 70.0f}, {panelSize.x, 140.0f});
  Fill(bar, kBrand, 36.0f);
  // Square lower corners: the bar's rounding belongs to the card's top only.
  Fill(Box(s, "BrandBase", bar, {0.0f, -45.0f}, {panelSize.x, 50.0f}), kBrand);
  Label(Box(s, "Name", bar, {0.0f, 0.0f}, {panelSize.x - 60.0f, 100.0f}), "facebook", 68, kWhite, true);
  return card;
}

// The dialog's canvas over everything, with a dim dark enough that what the game shows behind
// it (titles, ribbons, cards) does not read through beside a card smaller than its own.
eng::GameObject* MakeRoot(eng::Scene& s, const std::string& name, glm::vec2 panelSize, eng::GameObject*& panel,
                          eng::GameObject*& card) {
  eng::GameObject* root = s.CreateObject(name);
  root->dontDestroyOnLoad = true;
  auto* canvas = root->AddComponent<eng::Canvas>();
  canvas->sortOrder = 1000;
  eng::GameObject* dim = eng::ui::Stretch(s, "Dim", root);
  Fill(dim, {0.035f, 0.04f, 0.06f, 0.93f});
  card = MakeCard(s, "Card", root, panelSize, panel);
  return root;
}

// Also works for a dialog that is not shown: the reference resolves to nothing and only the record
// is reset.
void Close(Dialog& d) {
  if (eng::GameObject* r = Live(d.root)) eng::CurrentScene().Destroy(r);
  d = Dialog{};
}

}  // namespace

std::string AccountButtonName(const std::string& accountName) {
  std::string n = "btnSocialAccount_";
  for (char c : accountName) n.push_back(c == ' ' ? '_' : c);
  return n;
}

// Control characters go first, so one at the edge cannot shield spaces from the trim. The cap
// comes last, so leading spaces do not use up the limit. Input of nothing but spaces gives an
// empty string, which the create action ignores.
std::string CleanAccountName(const std::string& typed) {
  std::string out;
  for (unsigned char c : typed)
    if (c >= 0x20 && c != 0x7F) out.push_back(char(c));
  const size_t b = out.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  out = out.substr(b, out.find_last_not_of(' ') - b + 1);
  std::string capped;
  size_t n = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    // Only lead bytes are counted, and the loop stops at the 26th one, so a multi-byte character
    // is never cut in half.
    if ((uint8_t(out[i]) & 0xC0) != 0x80 && ++n > kMaxNameChars) break;
    capped.push_back(out[i]);
  }
  return capped;
}

void ShowLoginDialog(const std::vector<Account>& accounts, LoginDialogHandlers h) {
  Dialog& login = Dialogs().login;
  Close(login);
  eng::Scene& s = eng::CurrentScene();
  const int shown = std::min<int>(int(accounts.size()), kMaxAccountsShown);
  const float listH = shown > 0 ? 60.0f + 150.0f * float(shown) : 0.0f;
  const glm::vec2 size{920.0f, 820.0f + listH};
  eng::GameObject* panel = nullptr;
  eng::GameObject* card = nullptr;
  eng::GameObject* root = MakeRoot(s, "SocialLoginDialog", size, panel, card);
  login.root = root->ref();
  login.card = card->ref();
  eng::GameObject* choices = Box(s, "Choices", panel, {0.0f, -70.0f}, {size.x, size.y - 140.0f});
  login.choices = choices->ref();
  auto handlers = std::make_shared<LoginDialogHandlers>(std::move(h));

  float y = (size.y - 140.0f) * 0.5f - 70.0f;
  if (shown > 0) {
    Label(Box(s, "Known", choices, {0.0f, y}, {size.x - 80.0f, 70.0f}), "Continue as", 46, kSoft);
    y -= 100.0f;
    // The most recently created accounts first.
    for (int i = 0; i < shown; ++i) {
      const Account a = accounts[accounts.size() - 1 - size_t(i)];
      FlatButton(s, AccountButtonName(a.Name), choices, {0.0f, y}, {800.0f, 130.0f}, kField, a.Name, kText,
                 [handlers, a] {
                   if (handlers->onPick) handlers->onPick(a);
                 });
      y -= 150.0f;
    }
    y -= 10.0f;
  }
  Label(Box(s, "New", choices, {0.0f, y}, {size.x - 80.0f, 70.0f}), "New account", 46, kSoft);
  y -= 110.0f;
  eng::GameObject* field = Box(s, "NameField", choices, {0.0f, y}, {800.0f, 130.0f});
  Fill(field, kField, 24.0f);
  auto* nameField = field->AddComponent<NameField>();
  nameField->text = Label(Box(s, "Text", field, {0.0f, 0.0f}, {740.0f, 110.0f}), "", 50, kText, false,
                          eng::Text::Align::MiddleLeft);
  auto create = [handlers, nameField] {
    const std::string name = CleanAccountName(nameField->value);
    if (name.empty()) return;  // nothing typed yet
    if (handlers->onCreate) handlers->onCreate(name);
  };
  nameField->onSubmit = create;
  y -= 170.0f;
  FlatButton(s, "btnSocialCreate", choices, {0.0f, y}, {800.0f, 130.0f}, kBrand, "Create account", kWhite, create);
  y -= 170.0f;
  FlatButton(s, "btnSocialCancel", choices, {0.0f, y}, {800.0f, 120.0f}, kWhite, "Cancel", kBrand, [handlers] {
    if (handlers->onCancel) handlers->onCancel();
  });

  // While busy: a card sized to a spinner and one line of text takes the form's place.
  const glm::vec2 busySize{920.0f, 540.0f};
  eng::GameObject* busyPanel = nullptr;
  eng::GameObject* busy = MakeCard(s, "Busy", root, busySize, busyPanel);
  eng::GameObject* ring = Box(s, "Spinner", busyPanel, {0.0f, 10.0f}, {140.0f, 140.0f});
  auto* spinner = ring->AddComponent<Spinner>();
  constexpr int kDots = 10;
  for (int i = 0; i < kDots; ++i) {
    const float a = 1.5707963f - 6.2831853f * float(i) / float(kDots);  // clockwise from the top
    eng::GameObject* dot = Box(s, "Dot" + std::to_string(i), ring, {std::cos(a) * 54.0f, std::sin(a) * 54.0f},
                               {26.0f, 26.0f});
    spinner->dots.push_back(Fill(dot, kBrand, 13.0f));
  }
  login.busyText = Label(Box(s, "Message", busyPanel, {0.0f, -150.0f}, {busySize.x - 100.0f, 90.0f}), "", 50,
                           kText);
  busy->SetActive(false);
  login.busy = busy->ref();
}

void SetLoginDialogBusy(const std::string& message) {
  Dialog& login = Dialogs().login;
  if (eng::GameObject* c = Live(login.card)) c->SetActive(false);
  if (eng::GameObject* b = Live(login.busy)) {
    b->SetActive(true);
    if (login.busyText) login.busyText->text = message;
  }
}

void CloseLoginDialog() { Close(Dialogs().login); }

void ShowShareDialog(const std::string& url, const std::string& title, const std::string& description,
                     std::function<void()> onShare, std::function<void()> onCancel) {
  Dialog& share = Dialogs().share;
  Close(share);
  eng::Scene& s = eng::CurrentScene();
  const glm::vec2 size{920.0f, 900.0f};
  eng::GameObject* panel = nullptr;
  eng::GameObject* frame = nullptr;
  eng::GameObject* root = MakeRoot(s, "SocialShareDialog", size, panel, frame);
  share.root = root->ref();
  Label(Box(s, "Heading", panel, {0.0f, 250.0f}, {820.0f, 80.0f}), "Share a link", 50, kSoft);
  eng::GameObject* card = Box(s, "Card", panel, {0.0f, 60.0f}, {820.0f, 280.0f});
  Fill(card, kField, 24.0f);
  Label(Box(s, "Title", card, {0.0f, 80.0f}, {760.0f, 80.0f}), title, 50, kText, true);
  Label(Box(s, "Description", card, {0.0f, 0.0f}, {760.0f, 70.0f}), description, 40, kSoft);
  Label(Box(s, "Url", card, {0.0f, -80.0f}, {760.0f, 60.0f}), url, 36, kBrand);
  FlatButton(s, "btnSocialShare", panel, {0.0f, -190.0f}, {800.0f, 130.0f}, kBrand, "Share", kWhite, std::move(onShare));
  FlatButton(s, "btnSocialShareCancel", panel, {0.0f, -340.0f}, {800.0f, 120.0f}, kWhite, "Cancel", kBrand,
             std::move(onCancel));
}

void CloseShareDialog() { Close(Dialogs().share); }

bool AnyDialogShown() {
  RunDialogs& d = Dialogs();
  return Live(d.login.root) || Live(d.share.root);
}

}  // namespace sdk::facebook::detail
