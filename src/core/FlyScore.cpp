// Floating score text: pop in, fade, rise, remove.
#include "core/FlyScore.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/base/screen.h"
#include "engine/tween/tween.h"

namespace {

// The texts alive now, so that a new one can be placed clear of them.
std::vector<FlyScore*>& Live() {
  static std::vector<FlyScore*> live;
  return live;
}

// Where a new text starts: below the top bar (a merge high up would start it behind the
// score), and below any text that started close by, so several merges in a row read as a
// column instead of a pile.
void PlaceClear(FlyScore& self) {
  const eng::Screen& screen = eng::GameScreen();
  const float unit = std::max(1.0f, float(screen.height)) / 1920.0f;  // layout units to pixels
  glm::vec3 p = self.transform().position();
  p.y = std::min(p.y, float(screen.height) * 0.66f);
  for (int pass = 0; pass < 6; ++pass) {
    bool moved = false;
    for (FlyScore* other : Live()) {
      if (other == &self) continue;
      const glm::vec3 q = other->transform().position();
      if (std::fabs(q.x - p.x) < 260.0f * unit && std::fabs(q.y - p.y) < 90.0f * unit) {
        p.y = q.y - 90.0f * unit;
        moved = true;
      }
    }
    if (!moved) break;
  }
  self.transform().SetPosition(p);
}

}  // namespace

FlyScore::~FlyScore() {
  auto& live = Live();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

std::string FlyScore::ShortValue(int64_t value) {
  if (value > 9000) return std::to_string(value / 1000) + "k";
  return std::to_string(value);
}

void FlyScore::OnEnable() {
  text = gameObject()->GetComponent<eng::Text>();
  PlaceClear(*this);
  if (std::find(Live().begin(), Live().end(), this) == Live().end()) Live().push_back(this);
  eng::Transform& t = transform();
  t.SetLocalScale(glm::vec3(0.0f));
  eng::ObjRef self = gameObject()->ref();
  eng::tween::Scale(t, glm::vec3(1.0f), 0.5f).OnComplete([self] {
    eng::GameObject* o = self.Get();
    if (!o) return;
    eng::Text* txt = o->GetComponent<eng::Text>();
    if (!txt) {
      o->scene().Destroy(o);
      return;
    }
    eng::tween::Alpha(*txt, 0.2f, 2.0f).OnComplete([self] {
      if (eng::GameObject* g = self.Get()) g->scene().Destroy(g);
    });
  });
}

void FlyScore::Update() { transform().Translate(glm::vec3(0.0f, 2.0f, 0.0f)); }

void FlyScore::UpdateViewValue(int64_t currentValue) {
  if (!text) text = gameObject()->GetComponent<eng::Text>();
  if (text) text->text = "+" + ShortValue(currentValue);
}
