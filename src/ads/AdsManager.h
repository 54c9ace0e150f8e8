#pragma once
// The one place where the game asks for advertising. It owns two ad network adapters — a
// primary, and a secondary used only when the primary has nothing loaded — and decides when an
// interstitial may show: not before the game clock passes `_nextTimeShowInter` (30 s for a new
// manager, moved on by every close), and on a device that never passed the first-show
// threshold `_levelStartInter` not before the clock reaches it (the store's "keyInterOn"
// remembers it was passed). Rewarded videos go to whichever adapter has one ready; with none
// ready the video loading popup takes over. The banner is requested once, by the manager that
// starts within the app's first 2 s. Ad views are counted in the store (as "n#MM/dd/yyyy")
// and raise the milestone analytics events.
//
// A scene component reached through Singleton<AdsManager>::instance(); it goes with its scene,
// and a reloaded scene's manager starts from its initial values on the running game clock.
// Everything here runs on the main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ads/Admob.h"
#include "ads/IDAds.h"
#include "common/Singleton.h"

class FirebaseEventManager;

class AdsManager : public Singleton<AdsManager> {
 public:
  // Scene settings.
  bool _isTestAds = true;  // both adapters use the network's test units
  IDAds _idAdmob;          // authored unit ids of the primary adapter
  IDAds _idAdmob2;         // authored unit ids of the secondary adapter
  static constexpr char countSplitKey = '#';

  int32_t AdVideoCount = 0;  // rewarded videos closed (stored counter)
  int32_t AdInterCount = 0;  // interstitials closed (stored counter)
  std::string date;          // the game's today (--today, else the calendar) as "MM/dd/yyyy", refreshed at every resume
  // A rewarded video was shown: the next resume must not try an interstitial.
  bool isVideoShowed = false;

  void Awake() override;  // InitAds, then "Init ads"
  void Start() override;  // the analytics logger; the banner within the app's first 2 s
  void OnApplicationPause(bool paused) override;  // a resume loads the counters, may show

  void InitAds();

  // Interstitials. The position form applies both gates and reports "ad_inter_show" when the
  // interstitial it showed closes; the callback forms apply only the next-time gate and run
  // `close` at once when nothing shows.
  void ShowInter(const std::string& screenPosition);
  void ShowInter(std::function<void()> closeInter);
  void ShowInter(std::function<void()> open, std::function<void()> close);

  // Rewarded videos. `open` runs when the video opens, `rewarded` at most once when the viewer
  // earned the reward, `close` after the manager's own close steps; all on the main thread,
  // and none when no video becomes ready before the loading popup gives up.
  void ShowVideoWithLoading(std::function<void()> open, std::function<void()> close, std::function<void()> rewarded);
  void ShowVideo(std::function<void()> open, std::function<void()> close, std::function<void()> rewarded);
  void ShowVideo(std::function<void()> close, std::function<void()> rewarded);
  void ShowVideo(std::function<void()> rewarded);
  void ShowVideo();  // a ready video without touching the caller slots, or the loading popup

  IAdsable* GetOrderShowInter();
  IAdsable* GetOrderShowVideo();
  void LoadVideoInPoupLoadingAds();
  ILoadAndShowBannerable* GetBanner();
  void ShowBanner();
  void HideBanner();
  void OnShowInter();  // an interstitial closed
  void OnShowVideo();  // a rewarded video closed
  void GetToday();
  // Loads both counters from the store; false (counters unchanged, logged) when a stored value
  // does not start with a decimal count.
  bool GetSavedAdCount();

  // Pacing values, set by remote configuration.
  void SetInterTimeStep(int32_t second) { _distanceTimeShowInter = second; }
  void SetLevelStartInter(int32_t second) { _levelStartInter = second; }
  void SetInterVideoTimeStep(int32_t second) { _distanceTimeBetweenShowVideoToInter = second; }
  int32_t levelStartInter() const { return _levelStartInter; }
  int32_t distanceTimeShowInter() const { return _distanceTimeShowInter; }
  int32_t distanceTimeBetweenShowVideoToInter() const { return _distanceTimeBetweenShowVideoToInter; }
  float nextTimeShowInter() const { return _nextTimeShowInter; }

  Admob* primary() const { return _adsAdmob.get(); }
  Admob* secondary() const { return _adsAdmob2.get(); }

  // The stored counter text: count, countSplitKey, date ("7#03/21/2024").
  static std::string CounterText(int32_t count, const std::string& date);
  // The first piece of a stored counter as a decimal count; false when it is not one.
  static bool ParseCounter(const std::string& stored, int32_t& count);

 private:
  void FillCallerSlots(std::function<void()> open, std::function<void()> close, std::function<void()> rewarded);
  void TotalCheck();
  // The social network's app events ("rewarded_shown", "rewarded_shown_8x").
  void LogSocialEvent(const std::string& name);
  float Clock() const;

  std::shared_ptr<Admob> _adsAdmob;
  std::shared_ptr<Admob> _adsAdmob2;
  float _nextTimeShowInter = 30.0f;
  int32_t _levelStartInter = 60;
  int32_t _distanceTimeShowInter = 45;
  int32_t _distanceTimeBetweenShowVideoToInter = 45;
  std::vector<IAdsable*> _listAdsInGame;
  std::vector<ILoadAndShowBannerable*> _listBanner;
  eng::Ref<FirebaseEventManager> firebaseEvent;
};
