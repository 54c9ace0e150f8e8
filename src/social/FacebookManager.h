#pragma once
// Starts the social network's library when the scene loads, sends its app-activation event,
// stops game time while one of the network's own screens covers the game, and sends the
// network's app events for the rest of the game (the ad manager's "rewarded_shown" ones).
// One per scene, registered in `instance`; a duplicate removes its object.
#include <string>

#include "engine/scene/scene.h"

class FacebookManager : public eng::Component {
 public:
  static FacebookManager* instance;
  static constexpr const char* rewarded_shown = "rewarded_shown";
  static constexpr const char* rewarded_shown_8x = "rewarded_shown_8x";

  ~FacebookManager() override;
  void Awake() override;

  void LogEvent(const std::string& eventName);
  void LogEvent(const std::string& eventName, const std::string& paramName, const std::string& paramValue);
  void LogEvent(const std::string& eventName, const std::string& paramName, const std::string& paramValue,
                const std::string& paramName2, const std::string& paramValue2);

  void InitCallback();
  // The network's screen covers (false) or uncovers (true) the game.
  static void OnHideUnity(bool isGameShown);
};
