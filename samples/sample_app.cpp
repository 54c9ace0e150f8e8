// The samples' common frame (see sample_app.h).
#include "sample_app.h"

#include <cstdio>

#include "engine/app/app.h"
#include "engine/base/log.h"
#include "engine/base/rotation.h"
#include "engine/gui/gui.h"
#include "engine/render/render.h"
#include "engine/render/renderer.h"

namespace samples {

int RunSample(int argc, char** argv, const std::string& name, std::function<void(eng::Scene&)> build,
              std::function<bool()> check) {
  eng::Settings settings = eng::ParseSettings(argc, argv);
  // Help comes before the error check, so asking for it beside a bad setting still prints it and
  // returns 0.
  if (settings.showHelp) {
    std::fputs(eng::SettingsHelp().c_str(), stdout);
    return 0;
  }
  // Every error is printed before the exit, not just the first.
  for (const std::string& e : settings.errors) std::fprintf(stderr, "%s: %s\n", name.c_str(), e.c_str());
  if (!settings.errors.empty()) return 2;
  // `settings` is moved from here; later code reads app.settings.
  eng::App app(std::move(settings));
  eng::InstallScreenLayer(app);
  // With headless set, && stops early and no window is tried.
  if (!app.settings.headless && !eng::InstallPresentation(app)) {
    eng::log::Error(name, ": cannot open a window; run with --headless");
    return 1;
  }
  // The scene must be registered before it can be loaded by name.
  eng::Scene::RegisterScene(name, std::move(build));
  app.scene.LoadSceneNow(name);
  app.Run();
  // Runs while `app` still exists, so the check can look at the final scene. An empty check counts
  // as passed.
  const bool ok = !check || check();
  eng::log::Info(name, ok ? ": ok" : ": what the sample shows did not happen");
  return ok ? 0 : 1;
}

void AddCamera(eng::Scene& scene, const glm::vec3& from, const glm::vec3& target) {
  eng::GameObject* cam = scene.CreateObject("Main Camera");
  cam->tag = "MainCamera";
  cam->AddComponent<eng::Camera>();
  cam->transform.SetPosition(from);
  // `from` and `target` must differ, or there is no direction to look in.
  cam->transform.SetRotation(eng::LookRotation(target - from));
}

}  // namespace samples
