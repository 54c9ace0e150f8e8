// Sample: a popup. A button opens a popup that fades in over a dimmed background; while it is
// up, the background takes every press, so the button beneath cannot be clicked, however fast
// the finger. A scripted finger taps the button, taps it again under the popup, then closes the
// popup. Popup fades run in unscaled time, so they play on while the game's time stands still.
#include <vector>

#include "engine/gui/gui.h"
#include "engine/input/input.h"
#include "engine/time/time.h"
#include "sample_app.h"

namespace {

int g_opened = 0, g_closed = 0;

eng::Image* Panel(eng::Scene& s, const char* name, eng::GameObject* parent, glm::vec2 aMin, glm::vec2 aMax,
                  glm::vec2 pos, glm::vec2 size, glm::vec4 color) {
  eng::GameObject* o = eng::CreateUIObject(s, name, parent);
  o->GetComponent<eng::RectTransform>()->Set(aMin, aMax, {0.5f, 0.5f}, pos, size);
  auto* img = o->AddComponent<eng::Image>();
  img->color = color;
  img->cornerRadius = 24.0f;
  return img;
}

glm::vec2 CenterOf(const char* name) {
  glm::vec2 c[4];
  eng::CurrentScene().Find(name)->GetComponent<eng::RectTransform>()->GetWorldCorners(c);
  return (c[0] + c[2]) * 0.5f;
}

// The scripted finger: a tap (press, then release a frame later) at each time, in real time.
struct Finger : eng::Component {
  struct Tap {
    float at;
    const char* button;
  };
  std::vector<Tap> taps{{0.1f, "btnOpen"}, {0.3f, "btnOpen"}, {0.6f, "btnClose"}};
  size_t next = 0;
  bool down = false;
  glm::vec2 where{0.0f};
  void Update() override {
    if (down) {
      eng::GameInput().PostUp(where);
      down = false;
    } else if (next < taps.size() && eng::time::Unscaled() >= taps[next].at) {
      where = CenterOf(taps[next++].button);  // the point on screen, as a player would aim
      eng::GameInput().PostDown(where);
      down = true;
    }
  }
};

void Build(eng::Scene& s) {
  eng::GameObject* canvas = eng::CreateUIObject(s, "Canvas", nullptr);
  canvas->AddComponent<eng::Canvas>();
  Panel(s, "Background", canvas, {0, 0}, {1, 1}, {0, 0}, {0, 0}, {0.55f, 0.75f, 0.95f, 1})->raycastTarget = false;
  eng::Image* open = Panel(s, "btnOpen", canvas, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {500, 160}, {1, 0.56f, 0.2f, 1});
  open->gameObject()->AddComponent<eng::Button>()->AddListener([] { ++g_opened; });

  // The popup: a full-screen dim that takes every press, a panel and a close button.
  eng::Image* dim = Panel(s, "Popup", canvas, {0, 0}, {1, 1}, {0, 0}, {0, 0}, {0, 0, 0, 0.6f});
  dim->cornerRadius = 0.0f;
  eng::GameObject* popup = dim->gameObject();
  Panel(s, "Panel", popup, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {800, 700}, {1, 1, 1, 1});
  eng::Image* close = Panel(s, "btnClose", popup, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, -200}, {400, 140}, {0.25f, 0.8f, 0.55f, 1});
  eng::Ref<eng::GameObject> popupRef(popup);
  close->gameObject()->AddComponent<eng::Button>()->AddListener([popupRef] {
    ++g_closed;
    if (eng::GameObject* p = popupRef.get()) p->SetActive(false);
  });
  popup->SetActive(false);

  // Opening: the popup shows at once with the dim at alpha 0 and fades it in over 0.3 s. The
  // dim blocks presses from its first frame, faded or not.
  open->gameObject()->GetComponent<eng::Button>()->AddListener([popupRef, dim] {
    eng::GameObject* p = popupRef.get();
    if (!p) return;
    p->SetActive(true);
    dim->SetAlpha(0.0f);
    eng::tween::Alpha(*dim, 0.6f, 0.3f).SetUnscaled();
  });
  s.CreateObject("Finger")->AddComponent<Finger>();
}

}  // namespace

int main(int argc, char** argv) {
  return samples::RunSample(argc, argv, "popup", Build, [] {
    eng::GameObject* popup = eng::CurrentScene().Find("Popup");  // inactive objects are not found
    return g_opened == 1 && g_closed == 1 && popup == nullptr;
  });
}
