// Several runs of the game in one process, each ended while every service stand-in is busy: a
// rewarded ad on screen, a login waiting for the social network, a backend call waiting for its
// answer and one already queued for the game, an analytics event sent. Each run also restarts
// the scene while they are busy. Nothing of a run reaches the next one (no late answer, no
// pause, no dialog, no ad, no event), the next run's own services work, and nothing crashes.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "content/content.h"
#include "engine/gui/gui.h"
#include "engine/input/input.h"
#include "harness/harness.h"
#include "sdk/admob/admob.h"
#include "sdk/analytics.h"
#include "sdk/facebook/facebook.h"
#include "sdk/playfab/playfab.h"

namespace {

namespace fb = sdk::facebook;
namespace pf = sdk::playfab;
using namespace sdk::admob;

// What one run's services call back, counted once the run has ended (never expected).
struct Late {
  std::atomic<bool> ended{false};
  std::atomic<int> calls{0};
  void Heard() {
    if (ended) ++calls;
  }
};

void EnsureGame() {
  static bool done = false;
  if (done) return;
  content::RegisterScenes();
  content::RegisterGameSettings();
  done = true;
}

std::unique_ptr<harness::Harness> StartRun(const std::string& dir, uint64_t seed) {
  harness::Harness::Options o;
  o.seed = seed;
  o.dataDir = dir;
  o.keepData = true;
  // A video far longer than the run, answers of the services slower than its end.
  o.args = {"--ad-latency", "0.1", "--ad-video-length", "60", "--backend-latency", "3"};
  auto h = std::make_unique<harness::Harness>(o);
  eng::InstallScreenLayer(h->app());
  h->LoadScene("main");
  h->Seconds(1.0f);
  return h;
}

bool SentEvent(const std::string& name) {
  for (const auto& e : sdk::analytics::SentEvents())
    if (e.name == name) return true;
  return false;
}

TEST(RunLifetime, NothingOfARunEndedWhileItsServicesWereBusyReachesTheNext) {
  EnsureGame();
  const std::string dir = harness::MakeTempDir("run-lifetime");
  std::vector<std::unique_ptr<Late>> late;
  std::vector<std::unique_ptr<RewardedAd>> oldAds;  // the game may keep an ad object past its run
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    auto h = StartRun(dir, 40 + uint64_t(run));

    // A fresh run: nothing of the one before.
    EXPECT_EQ(FullScreenOnScreen(), "none");
    EXPECT_FALSE(h->app().paused());
    EXPECT_FALSE(fb::DialogShown());
    EXPECT_FALSE(fb::IsLoggedIn());
    EXPECT_FALSE(pf::IsClientLoggedIn());
    EXPECT_EQ(pf::RequestsInFlight(), 0);
    EXPECT_FALSE(SentEvent("run_marker_" + std::to_string(run - 1)));
    // The ad objects of the runs before are inert here.
    for (auto& ad : oldAds) {
      ad->LoadAd(AdRequest{});
      ad->Show();
    }
    h->Frames(3);
    EXPECT_EQ(FullScreenOnScreen(), "none");
    EXPECT_FALSE(h->app().paused());

    // Busy: an event, a rewarded ad on screen, ...
    late.push_back(std::make_unique<Late>());
    Late* mine = late.back().get();
    sdk::analytics::LogEvent("run_marker_" + std::to_string(run));
    EXPECT_TRUE(SentEvent("run_marker_" + std::to_string(run)));
    auto ad = std::make_unique<RewardedAd>(kTestRewardedId);
    AdEvents ev;
    ev.onAdLoaded = [mine] { mine->Heard(); };
    ev.onAdOpening = [mine] { mine->Heard(); };
    ev.onAdClosed = [mine] { mine->Heard(); };
    ev.onUserEarnedReward = [mine](const Reward&) { mine->Heard(); };
    ev.onAdFailedToShow = [mine](const AdError&) { mine->Heard(); };
    ad->SetEvents(ev);
    ad->LoadAd(AdRequest{});
    for (int i = 0; i < 120 && !ad->IsLoaded(); ++i) h->Frame();
    ASSERT_TRUE(ad->IsLoaded());
    ad->Show();
    h->Frames(2);
    EXPECT_EQ(FullScreenOnScreen(), "rewarded");
    EXPECT_TRUE(h->app().paused());

    // ... a Restart while it is up (the same run: the ad stays) ...
    h->scene().LoadScene("main");
    h->Frames(3);
    EXPECT_EQ(FullScreenOnScreen(), "rewarded");

    // ... a login waiting for the new account ...
    fb::LogInWithReadPermissions({"gaming_profile"}, [mine](std::shared_ptr<fb::LoginResult>) { mine->Heard(); });
    h->Frame();
    ASSERT_TRUE(fb::DialogShown());
    eng::GameInput().PostText("Run " + std::to_string(run));
    h->Frame();
    eng::Button* create = eng::EventSystem::current().FindButton("btnSocialCreate");
    ASSERT_NE(create, nullptr);
    const int before = fb::RequestsInFlight();
    create->Click();
    h->Frame();
    EXPECT_EQ(fb::RequestsInFlight(), before + 1);

    // ... a backend call on its way and one whose answer is already queued for the game.
    pf::LoginWithFacebook({pf::TitleId(), "not-a-token", true}, [mine](const pf::LoginResult&) { mine->Heard(); },
                          [mine](const pf::PlayFabError&) { mine->Heard(); });
    EXPECT_EQ(pf::RequestsInFlight(), 1);
    pf::GetLeaderboard({"cube-highscore", 10, 0}, [mine](const pf::GetLeaderboardResult&) { mine->Heard(); },
                       [mine](const pf::PlayFabError&) { mine->Heard(); });

    // The run ends now, mid-flight.
    h.reset();
    mine->ended = true;
    oldAds.push_back(std::move(ad));
  }

  // One more run plays on for longer than every answer of the runs before would take.
  auto h = StartRun(dir, 50);
  h->UnscaledSeconds(8.0f);
  for (size_t i = 0; i < late.size(); ++i) EXPECT_EQ(late[i]->calls.load(), 0) << "run " << i + 1 << " answered late";
  EXPECT_EQ(FullScreenOnScreen(), "none");
  EXPECT_FALSE(fb::DialogShown());
  EXPECT_FALSE(h->app().paused());
  for (int run = 1; run <= 3; ++run) EXPECT_FALSE(SentEvent("run_marker_" + std::to_string(run)));
  // Its own services work: a login completes in it.
  bool loggedIn = false;
  fb::LogInWithReadPermissions({"gaming_profile"}, [&](std::shared_ptr<fb::LoginResult> r) {
    loggedIn = r && r->Error.empty() && !r->Cancelled;
  });
  h->Frame();
  eng::GameInput().PostText("Last");
  h->Frame();
  eng::Button* create = eng::EventSystem::current().FindButton("btnSocialCreate");
  ASSERT_NE(create, nullptr);
  create->Click();
  h->UnscaledSeconds(8.0f);
  EXPECT_TRUE(loggedIn);
  EXPECT_TRUE(fb::IsLoggedIn());
}

}  // namespace
