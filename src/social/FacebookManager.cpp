// Social library bootstrap and app events.
#include "social/FacebookManager.h"

#include <map>

#include "engine/base/log.h"
#include "engine/time/time.h"
#include "sdk/facebook/facebook.h"

// Brings the social library up in Awake and forwards app events to it. Awake either activates an
// already initialized library or starts it, in which case InitCallback activates it once the
// library reports back. Init is also given OnHideUnity, which freezes and resumes game time. The
// LogEvent overloads catch standard exceptions and log them, so a failed event does not stop the
// caller.
FacebookManager* FacebookManager::instance = nullptr;

FacebookManager::~FacebookManager() {
  // A duplicate that is being destroyed leaves the registered manager in place.
  if (instance == this) instance = nullptr;
}

void FacebookManager::Awake() {
  if (!instance) instance = this;
  else if (instance != this) gameObject()->scene().Destroy(gameObject());
  try {
    // The library can already be running, for instance when the scene loads again; then just the
    // activation event is due.
    if (sdk::facebook::IsInitialized()) {
      sdk::facebook::ActivateApp();
    } else {
      // The completion may run after this component is gone, so it holds a Ref that can be tested
      // instead of a bare `this`.
      eng::Ref<FacebookManager> self(this);
      sdk::facebook::Init(
          [self] {
            // The library's completion comes with this scene; a later scene has its own manager.
            if (self) self->InitCallback();
            else if (sdk::facebook::IsInitialized()) sdk::facebook::ActivateApp();
          },
          &FacebookManager::OnHideUnity);
    }
  } catch (const std::exception& e) {
    eng::log::Error("FacebookManager.Awake => the social library failed to start: ", e.what());
  }
}

void FacebookManager::InitCallback() {
  if (sdk::facebook::IsInitialized()) sdk::facebook::ActivateApp();
  else eng::log::Info("Failed to Initialize the Facebook SDK");
}

// Static, so the library can call it without a live manager.
void FacebookManager::OnHideUnity(bool isGameShown) { eng::time::SetScale(isGameShown ? 1.0f : 0.0f); }

void FacebookManager::LogEvent(const std::string& eventName) {
  try {
    sdk::facebook::LogAppEvent(eventName);
  } catch (const std::exception& e) {
    eng::log::Error("FacebookManager.LogEvent => ", e.what());
  }
}

void FacebookManager::LogEvent(const std::string& eventName, const std::string& paramName,
                               const std::string& paramValue) {
  try {
    sdk::facebook::LogAppEvent(eventName, std::nullopt, sdk::facebook::EventParams{{paramName, paramValue}});
  } catch (const std::exception& e) {
    eng::log::Error("FacebookManager.LogEvent => ", e.what());
  }
}

void FacebookManager::LogEvent(const std::string& eventName, const std::string& paramName,
                               const std::string& paramValue, const std::string& paramName2,
                               const std::string& paramValue2) {
  // Two parameters of the same name cannot go into one map: the event is not sent.
  if (paramName == paramName2) return;
  try {
    // In the order given, as far as the stored event.
    sdk::facebook::LogAppEvent(eventName, std::nullopt,
                               sdk::facebook::EventParams{{paramName, paramValue}, {paramName2, paramValue2}});
  } catch (const std::exception& e) {
    eng::log::Error("FacebookManager.LogEvent => ", e.what());
  }
}
