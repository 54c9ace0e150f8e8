// The social library's bootstrap component, its app events, the hide handler and sharing.
#include "social/FacebookManager.h"
#include "social_fixture.h"

namespace socialtest {
namespace {

// App events are read back from the request history, so these tests judge what reached the
// service, not what was asked for. The history also holds the activations sent at start-up, which
// is why tests compare counts or look from the newest entry backwards.
class BootstrapTest : public SocialTest {
 protected:
  // The app events sent to the service, oldest first.
  std::vector<Json> Events() {
    std::vector<Json> out;
    for (const auto& c : t().history())
      if (c.callName == "SocialLogAppEvent") out.push_back(c.body);
    return out;
  }
};


TEST_F(BootstrapTest, StartSendsActivationAndAReloadSendsOneMoreWithoutInitialisingAgain) {
  auto count = [this] {
    int n = 0;
    for (auto& e : Events()) n += e["Name"] == "fb_mobile_activate_app";
    return n;
  };
  EXPECT_EQ(count(), 2);  // the bootstrap and the manager, which both started the library
  // The reload adds one activation, not the two of the first start: 2 + 1 = 3.
  eng::CurrentScene().LoadScene("main");
  h().Frames(3);
  EXPECT_EQ(count(), 3);
  EXPECT_NE(FacebookManager::instance, nullptr);
}

TEST_F(BootstrapTest, AppEventsCarryNoParametersOneOrTwo) {
  FacebookManager::instance->LogEvent(FacebookManager::rewarded_shown);
  FacebookManager::instance->LogEvent(FacebookManager::rewarded_shown_8x, "a", "1");
  FacebookManager::instance->LogEvent("two", "a", "1", "b", "2");
  // The repeated parameter name drops the whole event. Had it been sent, it would be the newest
  // entry and the check that the last name is "two" would fail.
  FacebookManager::instance->LogEvent("dup", "a", "1", "a", "2");  // not sent
  auto ev = Events();
  ASSERT_GE(ev.size(), 3u);
  // Three events were sent here, so the first of them is third from the end, whatever start-up
  // sent before.
  const Json& a = ev[ev.size() - 3];
  EXPECT_EQ(a["Name"], "rewarded_shown");
  EXPECT_FALSE(a.contains("Params"));  // none at all, not an empty map
  EXPECT_EQ(ev[ev.size() - 2]["Params"], Json({{"a", "1"}}));
  EXPECT_EQ(ev.back()["Params"], Json({{"a", "1"}, {"b", "2"}}));
  EXPECT_EQ(ev.back()["Name"], "two");
}

TEST_F(BootstrapTest, TheNetworksScreenStopsTimeAndShowingTheGameResumesAtNormalSpeed) {
  // Starting from 0.5 tells a reset to 1 apart from a return to the earlier speed.
  eng::time::SetScale(0.5f);
  FacebookManager::OnHideUnity(false);
  EXPECT_EQ(eng::time::Scale(), 0.0f);
  FacebookManager::OnHideUnity(true);
  EXPECT_EQ(eng::time::Scale(), 1.0f);
}

TEST_F(BootstrapTest, SharingNeedsALoginShowsTheLinkAndReportsShareOrCancel) {
  m()->ShareOnFacebook(nullptr, nullptr);
  EXPECT_TRUE(Logged("Scorvik.ShareOnFacebook => Not logged on Facebook!"));
  EXPECT_EQ(levels_.back(), eng::log::Level::Info);  // a plain line, not an error
  h().Seconds(0.6f);
  LogInAs("Lu", "u3");
  int ok = 0, errors = 0;
  auto share = [&] { m()->ShareOnFacebook([&](auto) { ++ok; }, [&](auto) { ++errors; }); };
  share();
  EXPECT_TRUE(sdk::facebook::DialogShown());
  EXPECT_EQ(eng::time::Scale(), 0.0f);
  Click("btnSocialShare");
  h().Frame();
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(eng::time::Scale(), 1.0f);
  share();
  Click("btnSocialShareCancel");
  h().Frame();
  EXPECT_EQ(errors, 1);
  EXPECT_TRUE(LoggedContaining("ShareResult is invalid (Cancelled=True"));
  // With this setting the share fails without a dialog, so no click is needed before the error
  // arrives.
  h().app().settings.extra["social-share"] = "error";
  share();
  h().Frame();
  EXPECT_EQ(errors, 2);
  EXPECT_FALSE(sdk::facebook::DialogShown());
  // A malformed address stops before anything is shared.
  h().app().settings.extra.erase("social-share");
  m()->_contentUrl = "not an address";
  share();
  h().Frame();
  EXPECT_FALSE(sdk::facebook::DialogShown());
  // One success and two errors came from the earlier shares, so the malformed address ran neither
  // callback.
  EXPECT_EQ(ok + errors, 3);
}

TEST_F(BootstrapTest, APictureUrlAnswerIsDownloadedByTheWebDownload) {
  LogInAs("Mo", "u4");
  // A picture on this machine, as the embedded service hands out.
  const std::string dir = harness::MakeTempDir("pic");
  // Four bytes per pixel, with the same 140 by 140 size that the picture request asks for.
  std::vector<uint8_t> rgba(140 * 140 * 4, 128);
  ASSERT_TRUE(eng::png::Write(dir + "/u4.png", 140, 140, rgba));
  std::shared_ptr<sdk::facebook::GraphResult> got;
  m()->GetFacebookUserPictureFromUrl("u4", [&](auto r) { got = r; }, nullptr);
  // With redirect=false the answer is JSON holding the picture's address, which the download below
  // then follows.
  OkGraph("/u4/picture?type=square&height=140&width=140&redirect=false",
          {{"data", {{"url", "file://" + dir + "/u4.png"}, {"width", 140}, {"height", 140}, {"is_silhouette", false}}}});
  ASSERT_TRUE(got);
  EXPECT_TRUE(Logged("Scorvik.GetFacebookUserPictureUrl => Success!"));
  eng::SpritePtr texture;
  bool called = false;
  m()->GetTextureFromGraphResult(got, [&](eng::SpritePtr s) {
    called = true;
    texture = s;
  });
  // The limit of 600 frames turns a download that never answers into a failed assertion instead of
  // an endless loop.
  for (int i = 0; i < 600 && !called; ++i) h().Frame();  // polled once per frame
  ASSERT_TRUE(called);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->width, 140);
}

}  // namespace
}  // namespace socialtest
