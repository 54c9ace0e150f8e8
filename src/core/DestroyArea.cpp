// Clearing volume for a continue.
#include "core/DestroyArea.h"

#include "core/DorvCube.h"

void DestroyArea::OnEnable() {
  Invoke("SwitchOff", kActiveSeconds, [this] { gameObject()->SetActive(false); });
}

void DestroyArea::OnTriggerEnter(eng::Collider& other) {
  eng::GameObject* o = other.gameObject();
  if (o && o->tag == DorvCube::kTagDorv) o->scene().Destroy(o);
}
