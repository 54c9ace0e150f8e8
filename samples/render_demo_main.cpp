// Sample: the renderer's demo lane on its own (see render_demo.h).
#include "render_demo.h"
#include "sample_app.h"

int main(int argc, char** argv) {
  return samples::RunSample(argc, argv, "render-demo",
                            [](eng::Scene& s) { samples::BuildRenderDemo(s, samples::RenderDemoOptions{}); },
                            [] { return eng::CurrentScene().objectCount() > 200; });
}
