// Scripted runs: parsing and feeding timed events into the frame loop.
#include "engine/app/script.h"

#include <fstream>
#include <memory>
#include <sstream>

#include <unistd.h>

#include "engine/app/app.h"
#include "engine/base/log.h"
#include "engine/gui/gui.h"
#include "engine/input/input.h"
#include "engine/render/png_io.h"
#include "engine/render/renderer.h"
#include "engine/time/time.h"

namespace eng {

namespace {
// The middle of a button's rectangle on screen (pixels, origin bottom-left).
glm::vec2 ButtonScreenPoint(const Button& b) {
  if (auto* rt = b.gameObject()->GetComponent<RectTransform>()) {
    glm::vec2 c[4];
    rt->GetWorldCorners(c);
    // Corners 0 and 2 lie opposite each other, so their mean is the middle: (100, 200) and (300,
    // 260) give (200, 230).
    return (c[0] + c[2]) * 0.5f;
  }
  return glm::vec2(b.transform().position());
}
}  // namespace

// Reads line by line and keeps going after a bad one, so a script with one typo still yields its
// other events. The result stays in file order; InstallScriptEvents sorts it.
std::vector<ScriptEvent> ParseScript(const std::string& text, std::vector<std::string>& errors) {
  std::vector<ScriptEvent> out;
  std::istringstream in(text);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    // Blank and comment lines count too, so the number reported matches the file.
    ++n;
    auto hash = line.find('#');
    // A '#' cuts the line wherever it stands, even in typed text: "at 2 type A#1" types "A".
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream ls(line);
    std::string at, verb;
    if (!(ls >> at)) continue;  // blank line
    ScriptEvent e;
    if (at != "at" || !(ls >> e.at) || !(ls >> verb) || e.at < 0) {
      errors.push_back("line " + std::to_string(n) + ": expected 'at SECONDS EVENT ...'");
      continue;
    }
    bool ok = true;
    if (verb == "press" || verb == "drag" || verb == "release" || verb == "tap") {
      e.kind = verb == "press"  ? ScriptEvent::Press
               : verb == "drag" ? ScriptEvent::Drag
               : verb == "tap"  ? ScriptEvent::Tap
                                : ScriptEvent::Release;
      ok = bool(ls >> e.point.x >> e.point.y);
    } else if (verb == "button") {
      e.kind = ScriptEvent::Button;
      ok = bool(ls >> e.name);
    } else if (verb == "type") {
      e.kind = ScriptEvent::Type;
      std::getline(ls, e.name);
      // Drops the blanks before the text but keeps those inside it. With nothing but blanks,
      // find_first_not_of returns npos and the erase empties the name, which the next line
      // rejects.
      e.name.erase(0, e.name.find_first_not_of(' '));
      ok = !e.name.empty();
    } else if (verb == "screenshot") {
      e.kind = ScriptEvent::Screenshot;
      ok = bool(ls >> e.name);
    } else if (verb == "key") {
      e.kind = ScriptEvent::Key;
      ok = bool(ls >> e.name) && (e.name == "enter" || e.name == "backspace");
    } else if (verb == "pause") {
      e.kind = ScriptEvent::Pause;
    } else if (verb == "resume") {
      e.kind = ScriptEvent::Resume;
    } else if (verb == "quit") {
      e.kind = ScriptEvent::Quit;
    } else if (verb == "kill") {
      e.kind = ScriptEvent::Kill;
    } else {
      ok = false;
    }
    std::string rest;
    // A word too many makes the line bad: "at 1 tap 5 6 7" is rejected. A typed text has already
    // taken the whole line, so it passes.
    if (ok && (ls >> rest)) ok = false;
    if (!ok) {
      errors.push_back("line " + std::to_string(n) + ": cannot read event '" + log::Clip(verb, 60) + "'");
      continue;
    }
    out.push_back(e);
  }
  return out;
}

// Bad lines are logged and leave the result true; false means the file could not be opened and no
// hook was added.
bool InstallScript(App& app, const std::string& path) {
  std::ifstream f(path);
  if (!f) {
    log::Error("script: cannot read ", path);
    return false;
  }
  std::stringstream ss;
  ss << f.rdbuf();
  std::vector<std::string> errors;
  auto events = ParseScript(ss.str(), errors);
  for (auto& e : errors) log::Warn("script ", path, ": ", e, " (skipped)");
  log::Info("script: ", events.size(), " events from ", path);
  InstallScriptEvents(app, std::move(events));
  return true;
}

void InstallScriptEvents(App& app, std::vector<ScriptEvent> events) {
  // Has to be stable, since events with equal times must keep their file order.
  std::stable_sort(events.begin(), events.end(),
                   [](const ScriptEvent& a, const ScriptEvent& b) { return a.at < b.at; });
  // The second member is the index of the next event to send. Shared ownership keeps it alive in
  // the hooks after this function returns.
  auto state = std::make_shared<std::pair<std::vector<ScriptEvent>, size_t>>(std::move(events), 0);
  auto pendingRelease = std::make_shared<std::vector<glm::vec2>>();
  auto pendingShots = std::make_shared<std::vector<std::string>>();
  App* a = &app;
  // Screenshots are taken once the frame of their time has been drawn.
  app.endOfFrameHooks.push_back([pendingShots] {
    for (const std::string& path : *pendingShots) {
      int w = 0, h = 0;
      std::vector<uint8_t> rgba;
      if (!ReadFramePixels(w, h, rgba)) {
        log::Warn("script: screenshot ", log::Clip(path), ": no window (headless run)");
      } else if (png::Write(path, w, h, rgba)) {
        log::Info("script: screenshot written: ", log::Clip(path));
      } else {
        log::Error("script: cannot write the screenshot ", log::Clip(path));
      }
    }
    pendingShots->clear();
  });
  app.preInputHooks.push_back([state, pendingRelease, pendingShots, a] {
    // A tap's release goes out one frame after its press, so both are seen.
    for (glm::vec2 p : *pendingRelease) GameInput().PostUp(p);
    // Cleared before the loop, which adds taps whose release belongs to the next frame.
    pendingRelease->clear();
    // The clock has already advanced to the time this frame reaches; half a frame of slack
    // keeps float drift from pushing an event due exactly at a frame into the next one.
    float now = GameClock().unscaledTime + a->settings.fixedFrameTime * 0.5f;
    // Bound by reference, so the position advances in the shared state and carries over to the
    // next frame.
    auto& [list, next] = *state;
    // Sends everything that is due, so a long frame catches up. With 1/60 s frames the slack is
    // about 0.0083 s, and an event at 0.5 goes out when the clock reads 0.4999.
    while (next < list.size() && list[next].at <= now) {
      const ScriptEvent& e = list[next++];
      switch (e.kind) {
        case ScriptEvent::Press: GameInput().PostDown(e.point); break;
        case ScriptEvent::Drag: GameInput().PostMove(e.point); break;
        case ScriptEvent::Release: GameInput().PostUp(e.point); break;
        case ScriptEvent::Tap:
          GameInput().PostDown(e.point);
          pendingRelease->push_back(e.point);
          break;
        case ScriptEvent::Button:
          // A player's tap at the button's place on screen, through the normal input path: a
          // popup or its dimmed background over the button takes the tap instead.
          LayoutAll();
          // Looked up when the event is due, so the button has to be active then; otherwise the
          // tap is dropped with a warning.
          if (Button* b = EventSystem::current().FindButton(e.name)) {
            log::Info("script: button ", e.name);
            glm::vec2 at = ButtonScreenPoint(*b);
            GameInput().PostDown(at);
            pendingRelease->push_back(at);
          } else {
            log::Warn("script: no active button named ", log::Clip(e.name));
          }
          break;
        case ScriptEvent::Type: GameInput().PostText(e.name); break;
        case ScriptEvent::Key:
          if (e.name == "enter") GameInput().PostEnter();
          else GameInput().PostBackspace();
          break;
        case ScriptEvent::Pause: a->Pause(); break;
        case ScriptEvent::Resume: a->Resume(); break;
        // Returns so that later events due in this frame are not sent to an app that has quit.
        case ScriptEvent::Quit: a->Quit(); return;
        case ScriptEvent::Screenshot: pendingShots->push_back(e.name); break;
        case ScriptEvent::Kill:
          log::Info("script: kill");
          // The last code to run: _exit skips destructors and exit handlers, so App's teardown and
          // Quit's checkpoint do not happen.
          for (auto& h : a->killHooks) h();
          ::_exit(137);
      }
    }
  });
}

}  // namespace eng
