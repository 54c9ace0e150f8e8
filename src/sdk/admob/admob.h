#pragma once
// The ad network's client library, desktop stand-in. It owns: initialisation, the global
// request configuration, and three kinds of ad object (a banner view, an interstitial, a
// rewarded ad), each with load / is-loaded / show / destroy and its notifications. It needs a
// running eng::App for its views and settings. It promises:
//  - every notification arrives on the library's own thread (an sdk::ServiceThread named
//    "admob"), never on the main thread, as a phone's ad library delivers them; a listener
//    that wants game state must post to the main-thread queue itself;
//  - loads answer after the load latency; they fill with the fill rate (test unit ids too);
//  - ads really show, in a screen layer above everything and marked as test ads: the banner
//    as a 320 x 50 bar at the bottom (scaled like the game's screen layer), an interstitial as
//    a full-window card whose close button appears after the close delay, a rewarded ad as a
//    full-window video with a countdown; the reward is earned when it reaches zero, and only
//    then does the close button appear (the close button is named "btnAdClose");
//  - while a full-screen ad is up the app is paused (eng::App::Pause) and it is resumed after
//    the ad has closed, after the closed notification;
//  - settings (load latency, fill rate, show-failure rate, video length, interstitial close
//    delay) come from "ads.json" in the data folder, then the command line (--ad-...).
// In a headless run the library's clock follows the frame loop's unscaled time, so runs repeat;
// in a windowed run it is the real clock. Tests drive it with sdk::admob::TestDriver.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace sdk::admob {

// Declares the library's command-line settings (main calls it before parsing).
void RegisterSettings();

struct NetworkSettings {
  float loadLatency = 0.5f;       // seconds from LoadAd to its answer
  float fillRate = 1.0f;          // 0..1: share of loads that fill
  float showFailureRate = 0.0f;   // 0..1: share of rewarded shows that fail
  float videoLength = 5.0f;       // seconds a rewarded video runs
  float interCloseDelay = 2.0f;   // seconds before an interstitial's close button appears
  uint64_t seed = 1;              // fill and show failures are drawn from this stream
};
// The settings in force (read when the library is initialised in an app).
NetworkSettings CurrentSettings();

inline constexpr int kTagForChildDirectedTreatmentUnspecified = -1;
inline constexpr int kTagForChildDirectedTreatmentFalse = 0;
inline constexpr int kTagForChildDirectedTreatmentTrue = 1;

struct RequestConfiguration {
  int tagForChildDirectedTreatment = kTagForChildDirectedTreatmentUnspecified;
};

struct InitializationStatus {
  bool ready = true;
};

// Error codes of failed loads and shows.
inline constexpr int kErrorInternal = 0;
inline constexpr int kErrorNoFill = 3;
inline constexpr int kErrorNotReady = 4;
struct AdError {
  int code = kErrorInternal;
  std::string message;
};

struct Reward {
  std::string type = "coins";
  double amount = 1.0;
};

struct AdSize {
  int width = 320, height = 50;  // density-independent pixels
  static AdSize Banner() { return {320, 50}; }
};
enum class AdPosition { Top, Bottom };

// A load request. The stand-in reads nothing from it; the game sends empty ones.
struct AdRequest {};

class MobileAds {
 public:
  // iOS only: pause the app while a full-screen ad is shown. Kept for the record (the desktop
  // stand-in pauses the app whatever the setting, as Android does).
  static void SetiOSAppPauseOnBackground(bool pause);
  static void SetRequestConfiguration(const RequestConfiguration& config);
  static RequestConfiguration GetRequestConfiguration();
  // Starts the library in the running app (settings, views); `onComplete` runs on the library's
  // thread once it is ready. Calling it again is harmless.
  static void Initialize(std::function<void(const InitializationStatus&)> onComplete);
  static int initializeCalls();
};

// The notifications of an ad object. Any may be empty. All run on the library's thread.
struct AdEvents {
  std::function<void()> onAdLoaded;
  std::function<void(const AdError&)> onAdFailedToLoad;
  std::function<void()> onAdOpening;
  std::function<void()> onAdClosed;
  std::function<void()> onAdLeavingApplication;
  std::function<void(const AdError&)> onAdFailedToShow;   // rewarded
  std::function<void(const Reward&)> onUserEarnedReward;  // rewarded
};

enum class AdKind { Banner, Interstitial, Rewarded };
enum class AdState { Idle, Loading, Loaded, Failed, Showing, Closed, Destroyed };
const char* AdKindName(AdKind k);
const char* AdStateName(AdState s);

namespace detail {
struct AdObject;
}

// Common body of the three ad kinds. Main-thread calls: LoadAd, Show, Destroy (LoadAd is also
// safe from a listener on the library's thread). IsLoaded is safe anywhere.
class Ad {
 public:
  ~Ad();
  Ad(const Ad&) = delete;
  Ad& operator=(const Ad&) = delete;
  void SetEvents(AdEvents events);  // before LoadAd
  void LoadAd(const AdRequest& request);
  bool IsLoaded() const;
  void Destroy();
  const std::string& unitId() const;
  AdState state() const;

 protected:
  Ad(AdKind kind, std::string unitId);
  std::shared_ptr<detail::AdObject> obj_;
};

class BannerView : public Ad {
 public:
  BannerView(std::string unitId, AdSize size, AdPosition position);
  void Show();  // only needed after Hide: a loaded banner shows by itself
  void Hide();
};

class InterstitialAd : public Ad {
 public:
  explicit InterstitialAd(std::string unitId);
  void Show();
};

class RewardedAd : public Ad {
 public:
  explicit RewardedAd(std::string unitId);
  void Show();
};

// The ad on screen right now: "none", "interstitial" or "rewarded"; and the banner's state:
// "none", "loading", "shown", "hidden", "failed".
std::string FullScreenOnScreen();
std::string BannerOnScreen();
// The height of the banner bar in window pixels while one is shown (0 otherwise), so the game
// can keep its play area above it.
float BannerHeightPixels();

// The test unit ids of the network.
inline constexpr const char* kTestAppId = "ca-app-pub-3940256099942544~3347511713";
inline constexpr const char* kTestBannerId = "ca-app-pub-3940256099942544/6300978111";
inline constexpr const char* kTestInterstitialId = "ca-app-pub-3940256099942544/1033173712";
inline constexpr const char* kTestRewardedId = "ca-app-pub-3940256099942544/5224354917";

}  // namespace sdk::admob
