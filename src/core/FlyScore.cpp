// Floating score text: pop in, fade, rise, remove.
#include "core/FlyScore.h"

#include "engine/tween/tween.h"

std::string FlyScore::ShortValue(int64_t value) {
  if (value > 9000) return std::to_string(value / 1000) + "k";
  return std::to_string(value);
}

void FlyScore::OnEnable() {
  text = gameObject()->GetComponent<eng::Text>();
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
