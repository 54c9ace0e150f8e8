// The window: SDL2 video with an OpenGL 3.3 core context, the platform pump (events in, frames
// out, frame time), the render and screenshot hooks, and the frame benchmark.
//
// Frame order with a window: the pump presents the frame drawn in the previous loop pass, polls
// events and measures the frame time; App::Frame then runs the game and, in its render hooks,
// draws the next frame into the back buffer, where the screenshot hook can still read it.
#include "engine/render/renderer.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include <SDL.h>
#include <epoxy/gl.h>
#include <unistd.h>

#include "engine/app/app.h"
#include "engine/base/log.h"
#include "engine/gui/drawlist.h"
#include "engine/input/input.h"
#include "engine/render/gl_renderer.h"
#include "engine/render/png_io.h"
#include "engine/render/render.h"
#include "engine/time/time.h"

namespace eng {

namespace {

using SteadyClock = std::chrono::steady_clock;

SteadyClock::time_point g_markedStart{};
bool g_marked = false;

double Seconds(SteadyClock::duration d) { return std::chrono::duration<double>(d).count(); }

double BootSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The kernel's start time of this process in seconds since boot (clock ticks), or < 0.
double ProcStartBootSeconds() {
  std::ifstream f("/proc/self/stat");
  std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size_t close = all.rfind(')');  // the command name may hold spaces and parentheses
  if (close == std::string::npos) return -1.0;
  std::istringstream rest(all.substr(close + 2));
  std::string field;
  // Fields after the name start at number 3 (state); the start time is number 22.
  for (int n = 3; n <= 22; ++n) {
    if (!(rest >> field)) return -1.0;
  }
  long ticks = sysconf(_SC_CLK_TCK);
  if (ticks <= 0) return -1.0;
  return std::strtod(field.c_str(), nullptr) / double(ticks);
}

double ResidentMegabytes() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  return -1.0;
}

// CPU seconds used by the calling thread, and by the whole process (every driver thread too).
// Unlike wall time they do not grow when other programs load the machine.
double ThreadCpuSeconds() {
  timespec ts{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return 0.0;
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}
double ProcessCpuSeconds() {
  timespec ts{};
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0) return 0.0;
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  size_t i = size_t(std::clamp(q, 0.0, 1.0) * double(v.size() - 1) + 0.5);
  return v[i];
}

std::string JsonSafe(std::string s) {
  for (char& c : s)
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = ' ';
  return s;
}

class Presentation;
Presentation* g_presentation = nullptr;

class Presentation {
 public:
  explicit Presentation(App& app) : app_(app) {}
  ~Presentation() {
    Close();
    if (g_presentation == this) g_presentation = nullptr;
  }

  bool Open();
  void Close();
  float Pump();
  void Present();
  void PresentPlain(float r, float g, float b);
  void RenderFrame();
  void EndOfFrame();
  bool ReadPixels(int& w, int& h, std::vector<uint8_t>& rgba);
  void UpdateScreenSize();
  void ChooseAntiAliasing();
  const char* AntiAliasingName() const;

  App& app_;
  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
  bool videoInit_ = false;
  bool glThread_ = false;  // Mesa was asked to run GL calls on a thread of its own
  bool setGlThreadEnv_ = false;
  std::unique_ptr<GlRenderer> renderer_;
  DrawList drawList_;
  int drawW_ = 0, drawH_ = 0;
  float pointScaleX_ = 1.0f, pointScaleY_ = 1.0f;  // drawable pixels per window point
  bool minimized_ = false;
  bool framePending_ = false;  // a drawn frame waits to be presented
  bool screenshotDone_ = false;
  std::string lastScreenshot_;
  SDL_FingerID finger_ = 0;
  bool fingerDown_ = false;
  bool firstPump_ = true;
  SteadyClock::time_point lastPump_{};
  SteadyClock::time_point lastSwapEnd_{};
  std::string rendererName_;

  // Benchmark state.
  bool benchMode_ = false;
  bool recording_ = false;
  std::vector<double> frameMs_, cpuMs_, threadCpuMs_;
  double layoutMs_ = 0;  // building the screen layer's draw list, last frame
  double lastThreadCpu_ = 0.0;
  bool presentedOnce_ = false;
  double firstPresentBoot_ = 0.0;
  SteadyClock::time_point firstPresentSteady_{};

 private:
  void HandleEvent(const SDL_Event& e);
  void ChooseGlThread();
  glm::vec2 FromWindowPoint(float x, float y) const {
    return {(x + 0.5f) * pointScaleX_, float(drawH_) - (y + 0.5f) * pointScaleY_};
  }
};

// --gl-thread auto (the default) or on asks Mesa to run the GL calls on a thread of its own
// (its "glthread"): the main thread then only records them, while Mesa's thread does the vertex
// work, triangle setup and binning that a software renderer otherwise does inside each call.
// The buffer swap waits for that thread, so a frame shows the same picture. A mesa_glthread
// already in the environment wins; drivers other than Mesa's ignore it. Must run before the
// first window is made: Mesa reads it when it sets up the display's GL.
void Presentation::ChooseGlThread() {
  const auto& extra = app_.settings.extra;
  std::string mode = "auto";
  if (auto it = extra.find("gl-thread"); it != extra.end()) mode = it->second;
  if (mode != "auto" && mode != "on" && mode != "off") {
    log::Warn("window: --gl-thread ", mode, " is not auto, on or off; using auto");
    mode = "auto";
  }
  if (const char* env = std::getenv("mesa_glthread")) {
    glThread_ = std::strcmp(env, "true") == 0 || std::strcmp(env, "1") == 0;
    return;
  }
  glThread_ = mode != "off";
  if (glThread_) {
    setenv("mesa_glthread", "true", 0);
    setGlThreadEnv_ = true;
  }
}

bool Presentation::Open() {
  ChooseGlThread();
  // Read by the time this returns, window or not: programs started later (a browser for the
  // login) get the environment as it was.
  struct UnsetWhenDone {
    bool set;
    ~UnsetWhenDone() {
      if (set) unsetenv("mesa_glthread");
    }
  } unsetGlThread{setGlThreadEnv_};
  // Touch comes in as finger events only (one pointer of our own), not also as mouse events.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    log::Warn("window: no display (", SDL_GetError(), ")");
    return false;
  }
  videoInit_ = true;
  // Without a display SDL falls back to drivers that show nothing; a run there is better off
  // headless, unless such a driver was asked for by name (SDL_VIDEODRIVER=offscreen).
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* wanted = std::getenv("SDL_VIDEODRIVER");
  if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
      !(wanted && std::strcmp(wanted, driver) == 0)) {
    log::Warn("window: no display (only SDL's ", driver, " video driver is available)");
    return false;
  }
  // Multisampling, when chosen, is done in an offscreen target (see GlRenderer), so the window's
  // own framebuffer never needs samples.
  const int msaa = 0;
  const int w = std::max(1, app_.settings.windowWidth), h = std::max(1, app_.settings.windowHeight);
  for (int attempt = 0; attempt < 2 && !window_; ++attempt) {
    int samples = attempt == 0 ? msaa : 0;
    if (attempt == 1 && msaa == 0) break;
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, samples > 0 ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples);
    window_ = SDL_CreateWindow("Dorv Lane", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                               SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) continue;
    context_ = SDL_GL_CreateContext(window_);
    if (!context_) {
      SDL_DestroyWindow(window_);
      window_ = nullptr;
    }
  }
  if (!window_) {
    log::Warn("window: cannot open an OpenGL 3.3 window (", SDL_GetError(), ")");
    return false;
  }
  SDL_GL_MakeCurrent(window_, context_);
  if (epoxy_gl_version() < 33) {
    log::Warn("window: OpenGL 3.3 is not available (", epoxy_gl_version(), ")");
    return false;
  }
  SDL_GL_SetSwapInterval(1);
  const char* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  rendererName_ = name ? name : "unknown";
  renderer_ = std::make_unique<GlRenderer>();
  if (!renderer_->Init()) {
    log::Error("window: the renderer could not start");
    return false;
  }
  UpdateScreenSize();
  ChooseAntiAliasing();
  log::Info("window: ", drawW_, "x", drawH_, " pixels on ", rendererName_, " (", driver ? driver : "?",
            "), anti-aliasing: ", AntiAliasingName(), ", GL thread: ", glThread_ ? "asked for" : "off");
  lastPump_ = lastSwapEnd_ = SteadyClock::now();
  return true;
}

// --antialias auto (the default) takes multisampling on a hardware GPU and the edge filter on a
// software renderer, where multisampling costs about three times the fill; msaa, edge and off
// force one. --msaa N sets the samples (4 by default); --msaa 0 turns anti-aliasing off.
void Presentation::ChooseAntiAliasing() {
  const auto& extra = app_.settings.extra;
  std::string mode = "auto";
  if (auto it = extra.find("antialias"); it != extra.end()) mode = it->second;
  int samples = 4;
  if (auto it = extra.find("msaa"); it != extra.end()) {
    samples = std::clamp(std::atoi(it->second.c_str()), 0, 16);
    if (samples == 0) mode = "off";
  }
  std::string lower = rendererName_;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  const bool software = lower.find("llvmpipe") != std::string::npos || lower.find("softpipe") != std::string::npos ||
                        lower.find("software") != std::string::npos || lower.find("swr") != std::string::npos;
  // A software renderer finishes everything drawn so far whenever the target changes, with the
  // main thread waiting, so the edge filter's second target costs it milliseconds a frame;
  // smoothing the silhouettes in the mesh shader needs no second target.
  AntiAliasing aa = software ? AntiAliasing::Silhouette : AntiAliasing::Msaa;
  if (mode == "msaa") aa = AntiAliasing::Msaa;
  else if (mode == "edge" || mode == "fxaa") aa = AntiAliasing::EdgeFilter;
  else if (mode == "silhouette") aa = AntiAliasing::Silhouette;
  else if (mode == "off") aa = AntiAliasing::Off;
  else if (mode != "auto")
    log::Warn("window: --antialias ", mode, " is not auto, msaa, edge, silhouette or off; using auto");
  renderer_->SetAntiAliasing(aa, std::max(2, samples));
}

const char* Presentation::AntiAliasingName() const {
  if (!renderer_) return "off";
  switch (renderer_->antiAliasing()) {
    case AntiAliasing::Msaa: return "msaa";
    case AntiAliasing::EdgeFilter: return "edge";
    case AntiAliasing::Silhouette: return "silhouette";
    case AntiAliasing::Off: break;
  }
  return "off";
}

void Presentation::Close() {
  if (context_) {
    SDL_GL_MakeCurrent(window_, context_);
    renderer_.reset();
    SDL_GL_DeleteContext(context_);
    context_ = nullptr;
  }
  renderer_.reset();
  if (window_) {
    SDL_DestroyWindow(window_);
    window_ = nullptr;
  }
  if (videoInit_) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    videoInit_ = false;
  }
}

void Presentation::UpdateScreenSize() {
  int ww = 0, wh = 0;
  SDL_GetWindowSize(window_, &ww, &wh);
  SDL_GL_GetDrawableSize(window_, &drawW_, &drawH_);
  if (drawW_ <= 0 || drawH_ <= 0) {
    drawW_ = std::max(1, ww);
    drawH_ = std::max(1, wh);
  }
  pointScaleX_ = ww > 0 ? float(drawW_) / float(ww) : 1.0f;
  pointScaleY_ = wh > 0 ? float(drawH_) / float(wh) : 1.0f;
  Screen& s = GameScreen();
  s.width = drawW_;
  s.height = drawH_;
  s.safeArea = {0.0f, 0.0f, float(drawW_), float(std::max(0, drawH_ - app_.settings.safeAreaTop))};
}

void Presentation::HandleEvent(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT:
      app_.Quit();
      break;
    case SDL_APP_WILLENTERBACKGROUND:
      app_.Pause();
      break;
    case SDL_APP_DIDENTERFOREGROUND:
      app_.Resume();
      break;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          app_.Quit();
          break;
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
          minimized_ = true;
          app_.Pause();
          break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_MAXIMIZED:
          minimized_ = false;
          app_.Resume();
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          app_.Pause();
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          app_.Resume();
          break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED:
          UpdateScreenSize();
          break;
        default:
          break;
      }
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
        GameInput().PostDown(FromWindowPoint(float(e.button.x), float(e.button.y)));
      break;
    case SDL_MOUSEBUTTONUP:
      if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
        GameInput().PostUp(FromWindowPoint(float(e.button.x), float(e.button.y)));
      break;
    case SDL_TEXTINPUT:
      GameInput().PostText(e.text.text);
      break;
    case SDL_KEYDOWN:
      if (e.key.keysym.sym == SDLK_BACKSPACE) GameInput().PostBackspace();
      else if (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER) GameInput().PostEnter();
      break;
    case SDL_MOUSEMOTION:
      if (e.motion.which != SDL_TOUCH_MOUSEID)
        GameInput().PostMove(FromWindowPoint(float(e.motion.x), float(e.motion.y)));
      break;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      // The first finger down is the pointer until it lifts; other fingers are ignored.
      glm::vec2 p(e.tfinger.x * float(drawW_), (1.0f - e.tfinger.y) * float(drawH_));
      if (e.type == SDL_FINGERDOWN && !fingerDown_) {
        fingerDown_ = true;
        finger_ = e.tfinger.fingerId;
        GameInput().PostDown(p);
      } else if (fingerDown_ && e.tfinger.fingerId == finger_) {
        if (e.type == SDL_FINGERMOTION) {
          GameInput().PostMove(p);
        } else if (e.type == SDL_FINGERUP) {
          fingerDown_ = false;
          GameInput().PostUp(p);
        }
      }
      break;
    }
    default:
      break;
  }
}

void Presentation::PresentPlain(float r, float g, float b) {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, drawW_, drawH_);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(r, g, b, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  framePending_ = true;
  Present();
}

void Presentation::Present() {
  if (!framePending_) return;
  framePending_ = false;
  auto t0 = SteadyClock::now();
  const double threadCpu = benchMode_ ? ThreadCpuSeconds() : 0.0;
  SDL_GL_SwapWindow(window_);
  auto t1 = SteadyClock::now();
  if (recording_) {
    cpuMs_.push_back(Seconds(t0 - lastSwapEnd_) * 1000.0);
    frameMs_.push_back(Seconds(t1 - lastSwapEnd_) * 1000.0);
    threadCpuMs_.push_back((threadCpu - lastThreadCpu_) * 1000.0);
  }
  lastSwapEnd_ = t1;
  if (benchMode_) lastThreadCpu_ = ThreadCpuSeconds();
  if (!presentedOnce_) {
    presentedOnce_ = true;
    firstPresentBoot_ = BootSeconds();
    firstPresentSteady_ = t1;
  }
}

float Presentation::Pump() {
  Present();
  if (minimized_ && !benchMode_) SDL_WaitEventTimeout(nullptr, 100);  // idle while hidden
  SDL_Event e;
  while (SDL_PollEvent(&e)) HandleEvent(e);
  auto now = SteadyClock::now();
  if (firstPump_) {
    firstPump_ = false;
    lastPump_ = now;
    return app_.settings.fixedFrameTime;
  }
  double dt = Seconds(now - lastPump_);
  // Without working vsync (virtual displays) hold the loop at about 60 frames a second.
  constexpr double kMinFrame = 1.0 / 60.0;
  if (!benchMode_ && dt < kMinFrame - 0.0005) {
    std::this_thread::sleep_for(std::chrono::duration<double>(kMinFrame - dt - 0.0003));
    now = SteadyClock::now();
    dt = Seconds(now - lastPump_);
  }
  lastPump_ = now;
  return float(std::clamp(dt, 1e-4, 0.1));
}

void Presentation::RenderFrame() {
  if (minimized_ && !benchMode_) return;
  const auto t0 = SteadyClock::now();
  BuildDrawList(drawList_);
  layoutMs_ = Seconds(SteadyClock::now() - t0) * 1000.0;
  renderer_->Render(drawW_, drawH_, drawList_);
  framePending_ = true;
}

bool Presentation::ReadPixels(int& w, int& h, std::vector<uint8_t>& rgba) {
  w = drawW_;
  h = drawH_;
  std::vector<uint8_t> raw(size_t(w) * size_t(h) * 4);
  glReadBuffer(framePending_ ? GL_BACK : GL_FRONT);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
  rgba.resize(raw.size());
  const size_t row = size_t(w) * 4;
  for (int y = 0; y < h; ++y)  // OpenGL's rows run bottom to top
    std::memcpy(&rgba[size_t(y) * row], &raw[size_t(h - 1 - y) * row], row);
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  return true;
}

void Presentation::EndOfFrame() {
  const Settings& s = app_.settings;
  if (s.screenshot != lastScreenshot_) {  // a script asked for another one
    lastScreenshot_ = s.screenshot;
    screenshotDone_ = false;
  }
  if (screenshotDone_ || s.screenshot.empty() || !framePending_) return;
  if (GameClock().time < s.screenshotAt - 1e-5f) return;
  screenshotDone_ = true;
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;
  ReadPixels(w, h, rgba);
  if (png::Write(s.screenshot, w, h, rgba)) log::Info("screenshot written: ", s.screenshot);
}

}  // namespace

void MarkProcessStart() {
  g_markedStart = SteadyClock::now();
  g_marked = true;
}

bool InstallPresentation(App& app) {
  if (app.settings.headless) {
    log::Info("window: none in a headless run");
    return false;
  }
  if (g_presentation) {
    log::Error("window: one is open already");
    return false;
  }
  auto p = std::make_shared<Presentation>(app);
  if (!p->Open()) return false;  // the destructor closes what was opened
  g_presentation = p.get();
  // The hooks share the window; it closes with the last of them, when the app goes away.
  app.platformPump = [p] { return p->Pump(); };
  app.renderHooks.push_back([p] { p->RenderFrame(); });
  app.endOfFrameHooks.push_back([p] { p->EndOfFrame(); });
  return true;
}

bool PresentationActive() { return g_presentation != nullptr; }

bool PresentPlainFrame(float r, float g, float b) {
  if (!g_presentation) return false;
  g_presentation->PresentPlain(r, g, b);
  return true;
}

void RegisterRenderSettings() {
  DeclareSetting({"antialias", "MODE",
                  "edge smoothing: auto (multisampling on a GPU, silhouettes smoothed in the shader on a software renderer), msaa, edge, silhouette, off",
                  SettingSpec::Kind::Text});
  DeclareSetting({"gl-thread", "MODE",
                  "GL calls on a thread of Mesa's own, off the main thread: auto (the default) or on, off",
                  SettingSpec::Kind::Text});
  DeclareSetting({"msaa", "N", "samples of multisampling (4 by default; 0 turns anti-aliasing off)",
                  SettingSpec::Kind::Int, 0, 16});
}

int OwnTextureCount() {
  if (!g_presentation || !g_presentation->renderer_) return -1;
  return int(g_presentation->renderer_->OwnTextureCount());
}

bool ReadFramePixels(int& width, int& height, std::vector<uint8_t>& rgba) {
  if (!g_presentation) return false;
  return g_presentation->ReadPixels(width, height, rgba);
}

int RunFrameBench(App& app, int frames, float warmupSeconds) {
  frames = std::max(1, frames);
  Presentation* p = g_presentation;
  if (!p || !app.platformPump) {
    // No window: the same loop with the fixed frame time, timing our work only.
    std::vector<double> cpu;
    cpu.reserve(size_t(frames));
    int guard = 0;
    while (!app.quitting() && GameClock().time < warmupSeconds && guard++ < 1000000)
      app.Frame(app.settings.fixedFrameTime);
    for (int i = 0; i < frames && !app.quitting(); ++i) {
      auto t0 = SteadyClock::now();
      app.Frame(app.settings.fixedFrameTime);
      cpu.push_back(Seconds(SteadyClock::now() - t0) * 1000.0);
    }
    std::printf("{\"frames\":%zu,\"headless\":true,\"cpu_ms_median\":%.3f,\"rss_mb\":%.1f}\n",
                cpu.size(), Median(cpu), ResidentMegabytes());
    std::fflush(stdout);
    app.Quit();
    return 0;
  }
  p->benchMode_ = true;
  SDL_GL_SetSwapInterval(0);
  int guard = 0;
  while (!app.quitting() && GameClock().time < warmupSeconds && guard++ < 1000000) {
    float dt = app.platformPump();
    app.Frame(dt);
  }
  p->frameMs_.clear();
  p->cpuMs_.clear();
  p->frameMs_.reserve(size_t(frames));
  p->cpuMs_.reserve(size_t(frames));
  p->threadCpuMs_.clear();
  p->threadCpuMs_.reserve(size_t(frames));
  // The first measured frame starts at the end of the warm-up's last swap.
  p->Present();
  p->recording_ = true;
  app.timePhases = true;
  // Where the main thread's time goes, per frame: the frame loop's steps, then within rendering
  // the screen layer's layout, the scene's gathering and the GL calls of scene and screen layer.
  const char* kPhaseNames[] = {"input", "queue",   "updates",  "timers",   "physics",  "removals",
                               "render", "layout", "gather", "scene_gl", "screen_gl"};
  constexpr size_t kPhases = sizeof(kPhaseNames) / sizeof(kPhaseNames[0]);
  std::vector<double> phases[kPhases];
  const double process0 = ProcessCpuSeconds();
  for (int i = 0; i < frames && !app.quitting(); ++i) {
    float dt = app.platformPump();
    app.Frame(dt);
    const App::FramePhases& f = app.lastPhases;
    const RenderStats& rs = p->renderer_->stats();
    const double values[kPhases] = {f.input,  f.queue,       f.updates,   f.timers,       f.physics,      f.removals,
                                    f.render, p->layoutMs_, rs.gatherMs, rs.sceneGlMs, rs.screenGlMs};
    for (size_t k = 0; k < kPhases; ++k) phases[k].push_back(values[k]);
  }
  app.timePhases = false;
  std::string phaseJson;
  for (size_t k = 0; k < kPhases; ++k) {
    char item[64];
    std::snprintf(item, sizeof item, "%s\"%s\":%.3f", k ? "," : "", kPhaseNames[k], Median(phases[k]));
    phaseJson += item;
  }
  p->Present();
  const double processMs = (ProcessCpuSeconds() - process0) * 1000.0 / double(std::max<size_t>(1, p->frameMs_.size()));
  p->recording_ = false;

  double firstFrame = -1.0;
  double procStart = ProcStartBootSeconds();
  if (procStart > 0.0 && p->presentedOnce_) firstFrame = p->firstPresentBoot_ - procStart;
  if ((firstFrame < 0.0 || firstFrame > 3600.0) && g_marked && p->presentedOnce_)
    firstFrame = Seconds(p->firstPresentSteady_ - g_markedStart);
  const RenderStats& st = p->renderer_->stats();
  std::printf(
      "{\"frames\":%zu,\"width\":%d,\"height\":%d,\"frame_ms_median\":%.3f,\"frame_ms_p90\":%.3f,"
      "\"cpu_ms_median\":%.3f,\"thread_cpu_ms_median\":%.3f,\"process_cpu_ms_per_frame\":%.3f,\"first_frame_s\":%.3f,\"rss_mb\":%.1f,\"meshes\":%d,\"labels\":%d,"
      "\"shadows\":%d,\"particles\":%d,\"faces\":%d,\"screen_triangles\":%d,\"draw_calls\":%d,\"antialias\":\"%s\",\"gl_thread\":%s,\"renderer\":\"%s\","
      "\"phases_ms_median\":{%s}}\n",
      p->frameMs_.size(), p->drawW_, p->drawH_, Median(p->frameMs_), Percentile(p->frameMs_, 0.9),
      Median(p->cpuMs_), Median(p->threadCpuMs_), processMs, firstFrame, ResidentMegabytes(), st.meshes, st.labels, st.shadows,
      st.particles, st.faces, st.screenTriangles, st.drawCalls, p->AntiAliasingName(), p->glThread_ ? "true" : "false", JsonSafe(p->rendererName_).c_str(), phaseJson.c_str());
  std::fflush(stdout);
  p->benchMode_ = false;
  SDL_GL_SetSwapInterval(1);
  app.Quit();
  return 0;
}

}  // namespace eng
