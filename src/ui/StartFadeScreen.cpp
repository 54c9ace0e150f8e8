// Start-of-scene cover fade.
#include "ui/StartFadeScreen.h"

#include "engine/gui/gui.h"
#include "engine/tween/tween.h"

// Fades the cover image, then destroys the object through a reference looked up at the end, in
// case it is already gone.
void StartFadeScreen::Awake() {
  eng::Image* image = gameObject()->GetComponent<eng::Image>();
  if (!image) return;
  image->SetEnabled(true);
  eng::ObjRef self = gameObject()->ref();
  eng::tween::Alpha(*image, 0.0f, DURATION).OnComplete([self] {
    if (eng::GameObject* o = self.Get()) o->scene().Destroy(o);
  });
}
