#pragma once
// The seams of a run: one observer that sees, and in a replay decides, everything that comes
// into the frame loop from outside. It owns nothing; the app calls it at fixed points:
//   - FrameTime: at the start of a frame, with the frame time the platform (or the fixed
//     headless step) gives; the returned value is the one applied (a replay returns its own);
//   - AppEvent: a pause, resume or quit, with where it came from (Outside: the platform or a
//     signal, before the clock moves; Script: a scripted event before the pointer is sampled;
//     Inside: the game itself, e.g. a full-screen ad; only the first two are inputs);
//   - BeforeSample: right before the pointer is sampled; a recorder reads what was queued, a
//     replay replaces it with what was recorded (and issues its recorded app events);
//   - FrameEnd: after the frame's last step;
//   - Answer: a service answer that comes from outside the build (a remote value read from a
//     file or a server); a replay overwrites `value` with the recorded one.
// At most one observer is installed (the game record in src/record installs it).
#include <functional>
#include <string>

namespace eng {

class App;
class Input;

class RunObserver {
 public:
  enum class AppEventKind { Pause = 0, Resume = 1, Quit = 2 };
  enum class From { Outside = 0, Script = 1, Inside = 2 };
  virtual ~RunObserver() = default;
  virtual float FrameTime(App& app, float given) { return given; }
  // Returns false to drop the event (a replay drops the platform's own pause and resume).
  virtual bool AppEvent(App& app, AppEventKind kind, From from) { return true; }
  virtual void BeforeSample(App& app, Input& input) {}
  virtual void FrameEnd(App& app) {}
  virtual void Answer(const char* service, const std::string& key, std::string& value) {}
  // A service whose answer arrives from outside at a time of its own (the remote values' fetch)
  // offers how to apply it: a replay that holds that service's answers keeps `apply`, returns
  // true and runs it in the frame its record has the answer in; the service then drops its own
  // arrival (ReplayDecides). A recorder returns false: the service applies as it arrives.
  virtual bool TakeArrival(const char* service, std::function<void()> apply) { return false; }
  virtual bool Decides(const char* service) const { return false; }
  // True when the services' stand-ins must follow the frame loop's clock although the run has
  // a window (a recorded or replayed run), so their answers land in the same frames again.
  virtual bool ServicesFollowFrames() const { return true; }
};

void SetRunObserver(RunObserver* observer);  // nullptr removes it
RunObserver* CurrentRunObserver();

// Whether the services' stand-ins follow the frame loop's clock in this run: a headless run, or
// one whose inputs are recorded or replayed.
bool ServicesFollowFrames(const App& app);

// See RunObserver::TakeArrival and Decides (false without an observer).
inline bool ReplayTakesArrival(const char* service, std::function<void()> apply) {
  RunObserver* o = CurrentRunObserver();
  return o && o->TakeArrival(service, std::move(apply));
}
inline bool ReplayDecides(const char* service) {
  RunObserver* o = CurrentRunObserver();
  return o && o->Decides(service);
}

// Reports a service answer through the seam (no-op without an observer).
inline void AnswerSeam(const char* service, const std::string& key, std::string& value) {
  if (RunObserver* o = CurrentRunObserver()) o->Answer(service, key, value);
}

}  // namespace eng
