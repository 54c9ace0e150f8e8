// No state where nothing can be tapped and no timer runs: the video-loading overlay (it takes
// every touch) over the cube-created popup (it stops the game's time). Played as the player
// meets it: no video fills, a 64 on the board and a 64 on the launcher, the cube-created popup
// spaced by 1 s; the launch merges a 128 while the player asks for a bomb with a video.
#include <fstream>

#include "ads/VideoLoadingPopup.h"
#include "screen_fixture.h"
#include "services/MyFireBaseRemoteConfig.h"
#include "ui/PopupCubeCreated.h"

namespace uitest {
namespace {

class NoDeadEndTest : public ScreenTest {
 protected:
  void SetUp() override {
    dir_ = harness::MakeTempDir("no-dead-end");
    std::ofstream(dir_ + "/ads.json") << R"({"fillRate": 0})";
    std::ofstream(dir_ + "/remote_config.json") << R"({"popup_cube_timestep": "1"})";
    harness::Harness::Options o;
    o.dataDir = dir_;
    o.args = {"--store-int", "keyBombCount=0", "--store-text",
              R"(keyGamePlayData={"score":64,"data":[{"p":{"x":0.0,"y":0.5,"z":4.0},"r":{"x":0.0,"y":0.0,"z":0.0},"v":64}],"gunValue":64})"};
    BootMain({o, true, [this] { eng::log::SetSink([this](eng::log::Level, std::string_view m) { log_.emplace_back(m); }); }});
    h().Frames(2);
  }
  void TearDown() override {
    ScreenTest::TearDown();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string dir_;
};

TEST_F(NoDeadEndTest, TheLoadingOverlayOverTheCubeCreatedPopupEndsAndThePopupCanBeTapped) {
  h().Seconds(0.6f);  // the board restore
  // The remote values arrive shortly after start.
  for (int i = 0; i < 600; ++i) {
    auto* rc = h().FindComponent<MyFireBaseRemoteConfig>(true);
    if (!rc || rc->state() == "applied" || rc->state().rfind("unavailable", 0) == 0) break;
    h().Frame();
  }
  ASSERT_EQ(ui()->timeStepShowCubeCreatedPopup, 1);
  if (eng::time::Now() < 1.0f) h().Seconds(1.0f - eng::time::Now());  // past the first spacing
  ui()->nextTimeShowCubeCreated = 1e9f;  // its popup is shown by hand below
  h().Tap({270.0f, 300.0f});  // play starts, the 64 flies at the 64
  h().Seconds(0.1f);
  ASSERT_TRUE(h().TapButton("btnBomb"));  // none left: the offer
  h().Seconds(0.5f);
  ASSERT_TRUE(shown(ScreenType::bomb));
  ASSERT_FALSE(popup(ScreenType::cubecreated));
  ASSERT_TRUE(h().TapButton("btnGet"));  // no video loaded: the loading overlay
  h().Frame();
  ASSERT_TRUE(VideoLoadingPopup::instance()->isShown());
  // The cube-created popup no longer opens over the offer by itself; shown under the overlay
  // all the same (with its value), it stops the game's time there.
  ui()->popupManager->ShowPopup(ScreenType::cubecreated);
  if (auto* p = popup(ScreenType::cubecreated)->GetComponent<PopupCubeCreated>()) p->SetValue(128);
  h().Frames(2);
  ASSERT_TRUE(shown(ScreenType::cubecreated));
  ASSERT_FLOAT_EQ(eng::time::Scale(), 0.0f);
  ASSERT_TRUE(VideoLoadingPopup::instance()->isShown()) << "the state to get out of was not reached";

  // The overlay says the reward is not ready and goes, in real time, though game time stands still.
  h().UnscaledSeconds(5.0f);
  EXPECT_FALSE(VideoLoadingPopup::instance()->isShown());
  EXPECT_FLOAT_EQ(eng::time::Scale(), 0.0f);
  // The popup under it takes a finger again.
  h().UnscaledSeconds(0.6f);
  ASSERT_TRUE(h().TapButton("btnNoThanks"));
  EXPECT_FLOAT_EQ(eng::time::Scale(), 1.0f);
  h().Seconds(1.0f);
  EXPECT_FALSE(shown(ScreenType::cubecreated));
}

}  // namespace
}  // namespace uitest
