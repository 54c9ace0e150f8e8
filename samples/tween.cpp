// Sample: tweens. A cube grows with an out-back ease, then hops to the right and fades its
// label; each step starts in the completion of the one before. Tweens run in game time and
// stop at time scale 0; SetUnscaled() makes one run on real time (popups use that).
#include "engine/render/render.h"
#include "engine/tween/tween.h"
#include "sample_app.h"

namespace {

bool g_hopped = false;

void Build(eng::Scene& scene) {
  samples::AddCamera(scene, {0, 3, -6}, {0, 0.5f, 0});
  eng::GameObject* cube = scene.CreateObject("cube");
  auto* mr = cube->AddComponent<eng::MeshRenderer>();
  mr->shape = eng::MeshRenderer::Shape::RoundedBox;
  mr->material = std::make_shared<eng::Material>();
  mr->material->color = {0.96f, 0.30f, 0.30f, 1};
  cube->transform.SetPosition({-1.5f, 0.5f, 0});
  cube->transform.SetLocalScale(glm::vec3(0.2f));

  eng::Transform& t = cube->transform;
  eng::tween::Scale(t, glm::vec3(1.0f), 0.4f).SetEase(eng::Ease::OutBack).OnComplete([&t] {
    // One hop of 1 unit up to x = 1.5, in 0.5 s.
    eng::tween::Jump(t, {1.5f, 0.5f, 0}, 1.0f, 1, 0.5f).OnComplete([] { g_hopped = true; });
  });
}

}  // namespace

int main(int argc, char** argv) {
  return samples::RunSample(argc, argv, "tween", Build, [] {
    eng::GameObject* cube = eng::CurrentScene().Find("cube");
    return g_hopped && cube && glm::distance(cube->transform.position(), glm::vec3(1.5f, 0.5f, 0)) < 1e-3f;
  });
}
