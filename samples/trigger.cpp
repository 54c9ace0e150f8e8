// Sample: a trigger volume. Cubes fall through a box marked isTrigger onto a floor; the volume
// is told once when each starts to overlap it (OnTriggerEnter) and then every physics step
// while it overlaps (OnTriggerStay); it pushes nothing. The game's warning line works this way.
#include <set>
#include <string>

#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "sample_app.h"

namespace {

// Counts what enters the volume it sits on, and for how many steps each stays.
struct Gate : eng::Component {
  static inline std::set<std::string> entered;
  static inline int stays = 0;
  void OnTriggerEnter(eng::Collider& other) override { entered.insert(other.gameObject()->name); }
  void OnTriggerStay(eng::Collider&) override { ++stays; }
};

eng::GameObject* Box(eng::Scene& scene, const std::string& name, glm::vec3 pos, glm::vec3 size, glm::vec4 color) {
  eng::GameObject* o = scene.CreateObject(name);
  o->transform.SetPosition(pos);
  o->transform.SetLocalScale(size);
  o->AddComponent<eng::BoxCollider>();
  auto* mr = o->AddComponent<eng::MeshRenderer>();
  mr->material = std::make_shared<eng::Material>();
  mr->material->color = color;
  return o;
}

void Build(eng::Scene& scene) {
  samples::AddCamera(scene, {0, 4, -9}, {0, 1, 0});
  Box(scene, "floor", {0, -0.5f, 0}, {8, 1, 4}, {0.8f, 0.8f, 0.8f, 1});
  // A flat volume just above the floor: the cubes end up resting inside it.
  eng::GameObject* gate = Box(scene, "gate", {0, 0.5f, 0}, {8, 1, 4}, {1, 0.2f, 0.2f, 0.25f});
  gate->GetComponent<eng::BoxCollider>()->isTrigger = true;
  gate->GetComponent<eng::MeshRenderer>()->castShadow = false;
  gate->AddComponent<Gate>();
  for (int i = 0; i < 3; ++i) {
    eng::GameObject* c = Box(scene, "cube" + std::to_string(i), {-2.0f + 2.0f * float(i), 2.0f + float(i), 0},
                             glm::vec3(0.8f), {0.36f, 0.52f, 0.98f, 1});
    c->AddComponent<eng::Rigidbody>()->mass = 0.5f;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // In one second the first two cubes have fallen into the volume.
  return samples::RunSample(argc, argv, "trigger", Build,
                            [] { return Gate::entered.count("cube0") && Gate::entered.count("cube1") && Gate::stays > 0; });
}
