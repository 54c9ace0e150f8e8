// Clearing volume for a continue.
#include "core/DestroyArea.h"

#include "core/DorvCube.h"
#include "engine/base/trace.h"

// Arms the switch-off timer at each enable, so the same volume can be used again, and picks the
// bodies to destroy by tag alone.
void DestroyArea::OnEnable() {
  Invoke("SwitchOff", kActiveSeconds, [this] { gameObject()->SetActive(false); });
}

void DestroyArea::OnTriggerEnter(eng::Collider& other) {
  eng::GameObject* o = other.gameObject();
  eng::trace::Event("sensor_enter", {{"sensor", "DestroyArea"}, {"body", o ? o->tag : ""}});
  if (o && o->tag == DorvCube::kTagDorv) o->scene().Destroy(o);
}
