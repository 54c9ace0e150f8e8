// The scene "main" fixture.
#include "harness/main_scene.h"

#include "content/content.h"
#include "engine/gui/gui.h"

namespace harness {

// Registers the scenes behind a static flag, so that BootMain can run many times in one process.
void RegisterGameScenes() {
  static bool done = false;
  if (done) return;
  content::RegisterScenes();
  done = true;
}

void MainSceneTest::BootMain(Boot boot) {
  RegisterGameScenes();
  // Assigning alone would build the new app while the old one still lived.
  app_.reset();
  app_ = std::make_unique<Harness>(std::move(boot.options));
  if (boot.screenLayer) eng::InstallScreenLayer(app_->app());
  if (boot.beforeLoad) boot.beforeLoad();
  app_->LoadScene("main");
}

}  // namespace harness
