#pragma once
// Remote configuration: when created, makes sure the Firebase libraries can run, fetches the
// game's remote values and applies five of them (the ad manager's three pacing values, the
// cube-created popup's interval, the launcher's cube cap). Every fetched text is kept in the
// store, so a launch whose fetch fails applies the last fetched texts, or the defaults when
// nothing was ever fetched. It also registers for messaging (log lines only), counts days of
// play, and raises the first-open and user-active events.
//
// Threads: the fetch completes on the service's thread; from there only activation, log lines
// and posts to the main-thread queue happen. The store and the targets are touched in posted
// steps only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/scene.h"
#include "engine/store/json.h"
#include "sdk/firebase/firebase.h"

class FirebaseEventManager;

class MyFireBaseRemoteConfig : public eng::Component {
 public:
  static constexpr const char* KEYNAME_CONFIG_INTER_TIMESTEP = "inter_frequency";
  static constexpr const char* KEYNAME_CONFIG_VIDEO_INTER_TIMESTEP = "inter_video_frequency";
  static constexpr const char* KEYNAME_CONFIG_LEVEL_START_INTER = "first_time_show_inter";
  static constexpr const char* KEYNAME_CONFIG_POPUP_CUBE_TIMESTEP = "popup_cube_timestep";
  static constexpr const char* KEYNAME_CONFIG_MAX_CUBE_VALUE = "max_cube_value";

  // The values used when a key was never fetched (scene settings).
  std::string defaultConfig_inter_timestep = "20";
  std::string defaultConfig_video_inter_timestep = "20";
  std::string defaultConfig_level_start_inter = "60";
  std::string defaultConfig_popup_cube_timestep = "30";
  std::string defaultConfig_max_cube_value = "6";

  FirebaseEventManager* firebaseEvent = nullptr;  // taken when the component starts

  ~MyFireBaseRemoteConfig() override;
  void Awake() override;
  void Start() override;

  // Fetches and applies again, logging how the fetch went (nothing in the game calls it).
  void FetchFireBase();
  // Starts a fetch and hands its outcome to `completionHandler` (on the service's thread);
  // registers the messaging handlers.
  void FetchDataConfig(std::function<void(bool)> completionHandler);
  // Posts one apply step: the remote values when `isSuccess`, else the stored texts or the
  // defaults. Any thread.
  void UpdateData(bool isSuccess);
  // The text for `key`: the remote one (whose storing is posted) or the stored one, else
  // `defaultValue`. Main thread.
  std::string GetConfigValue(bool isSuccess, const std::string& key, const std::string& defaultValue);
  // Hands the number in the text for `keyConfig` to `onComplete`, unless it is not a 32-bit
  // integer or is 0: then the target keeps its value. Main thread.
  void TryParseIntData(bool isSuccess, const std::string& keyConfig, const std::string& defaultData,
                       const std::function<void(int32_t)>& onComplete);

  // A signed 32-bit decimal integer, surrounding white space and a leading sign allowed.
  static bool TryParseInt32(const std::string& text, int32_t* out);
  // Today's local date as "yyyy-MM-dd" (the --today setting stands in for the calendar).
  static std::string Today();
  // Declares the settings of remote configuration and its services; main calls it before the
  // settings are read.
  static void RegisterSettings();

  // What the last apply step did with each key, for the state dump.
  struct Row {
    std::string key;
    std::string target;
    std::string text;              // the text read (remote, stored or default)
    std::string source = "none";   // remote, cache, default, or none before any apply step
    bool applied = false;          // false: the target kept its value ("unchanged")
    int32_t value = 0;             // the value last handed to the target by this component
    bool everApplied = false;
  };
  const std::vector<Row>& rows() const { return rows_; }
  // "starting", "unavailable: <status>", "fetching" or "applied".
  const std::string& state() const { return state_; }

 private:
  void OnDependencies(sdk::firebase::DependencyStatus status);
  void FetchDataAsync();
  void FetchComplete(sdk::firebase::TaskStatus status);
  static void PostApplyStep(eng::Ref<MyFireBaseRemoteConfig> self, bool isSuccess);  // any thread
  void ApplyAll(bool isSuccess);
  void FirstOpenAndUserActive();
  std::string ReadConfigText(bool isSuccess, const std::string& key, const std::string& defaultValue,
                             std::string* source);

  std::shared_ptr<sdk::firebase::Services> firebase_;
  std::vector<uint64_t> subscriptions_;
  std::vector<Row> rows_;
  std::string state_ = "starting";
};

// The state dump's "remoteConfig" section: the state and, per key, the applied value and where
// it came from (remote, cache, default, or unchanged when the target kept its value).
eng::json::Json RemoteConfigDump();
