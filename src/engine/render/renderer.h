#pragma once
// The window and its renderer: an SDL2 window with an OpenGL 3.3 core context, plugged into the
// app's frame loop. The platform pump polls SDL (pointer, pause/resume, quit, resizes), presents
// the previous frame and returns the real frame time; the render hook draws the scene and then
// the screen layer; the end-of-frame hook writes the --screenshot. Also the frame benchmark.
#include <cstdint>
#include <string>
#include <vector>

namespace eng {

class App;

// Remembers "now" as the start of the process (call first thing in main). The benchmark
// measures the first frame from the kernel's start time of the process when it can read it,
// else from this mark.
void MarkProcessStart();

// Opens the window (settings.windowWidth x windowHeight, title "Dorv Lane", resizable, high-DPI
// aware) and installs the pump and hooks. Returns false, with a log line, in headless runs and
// when there is no display or no OpenGL 3.3; the app then runs headless. One window at a time;
// it closes when the app goes away. GameScreen() follows the window's drawable size in pixels.
// Settings: --antialias auto|msaa|edge|off and --msaa N (see RegisterRenderSettings).
bool InstallPresentation(App& app);

// Declares the window's settings (--antialias, --msaa) for the command line and --help.
void RegisterRenderSettings();

// True while a window is open.
bool PresentationActive();

// Shows one frame of a plain colour in the window at once (false without one): a game whose
// scene opens under an opaque cover of that colour shows it while the scene is still being
// built, instead of an empty window. The benchmark's first frame is this one then.
bool PresentPlainFrame(float r, float g, float b);

// Reads the frame drawn last (before it is presented) as RGBA rows top to bottom. False without
// a window.
bool ReadFramePixels(int& width, int& height, std::vector<uint8_t>& rgba);

// Textures of pictures drawn outside the renderer's atlases that it holds now (see
// GlRenderer::OwnTextureCount); -1 without a window.
int OwnTextureCount();

// The frame benchmark: runs the normal loop with vsync off, first until `warmupSeconds` of game
// time have passed (the scene settles, a bench board is laid out), then `frames` measured frames,
// and prints ONE JSON line to stdout:
//   {"frames":N,"width":W,"height":H,"frame_ms_median":..,"frame_ms_p90":..,"cpu_ms_median":..,
//    "first_frame_s":..,"rss_mb":..,"meshes":..,"labels":..,"draw_calls":..,"antialias":"..",
//    "renderer":".."}
// frame_ms is the time between presented frames; cpu_ms our work per frame before the swap
// (events, the frame loop and issuing the draws); first_frame_s from process start to the first
// presented frame; rss_mb the resident memory at the end. Then quits the app. Without a window it
// runs the frames headless and reports "headless":true. Returns the exit code (0).
int RunFrameBench(App& app, int frames, float warmupSeconds = 1.0f);

}  // namespace eng
