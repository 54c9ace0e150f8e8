// The ad counters: their stored form, reading them back on a later day, the milestone events of
// each kind and of the total, and the once-per-device eighth rewarded video.
#include <regex>

#include "ads_fixture.h"
#include "sdk/backend/client_transport.h"
#include "core/Keyname.h"

namespace adstest {
namespace {

// Checks how ad counts are written as text, read back and turned into analytics events. The table
// test calls the parser alone. The fixture tests either store a text and pause and resume the app,
// which makes the manager read it, or call OnShowInter and OnShowVideo directly, so no ad has to
// play. Those two calls raise a count, store it with the manager's date and send the milestone
// events that the tests then look up.
struct CounterCase {
  const char* stored;
  bool ok;
  int32_t count;
};

TEST(AdCounterText, TheCountIsTheFirstPieceWhateverTheDate) {
  // The whole piece before '#' must be a number: "12x" is refused, a missing '#' is accepted, and
  // 99999999999 fails because it is above the int32_t maximum of 2147483647.
  const CounterCase cases[] = {
      {"12#01/05/2023", true, 12}, {"7#03/21/2024", true, 7}, {"0#", true, 0}, {"5", true, 5},
      {"+3#01/01/2024", true, 3},  {"", false, 0},          {"abc#01/05/2023", false, 0},
      {"#01/05/2023", false, 0},   {"12x#01/05/2023", false, 0}, {"99999999999#01/01/2024", false, 0},
  };
  for (const CounterCase& c : cases) {
    // No row expects -1, so a parser that reports success without writing n fails the comparison
    // below.
    int32_t n = -1;
    EXPECT_EQ(AdsManager::ParseCounter(c.stored, n), c.ok) << c.stored;
    if (c.ok) {
      EXPECT_EQ(n, c.count) << c.stored;
    }
  }
  EXPECT_EQ(AdsManager::CounterText(7, "03/21/2024"), "7#03/21/2024");
}

class CountersTest : public AdsTest {};

TEST_F(CountersTest, AStoredCountFromAnotherDayLoadsAndTheNextIsStoredWithToday) {
  GameData::SetString(Keyname::keyAdVideoCount, "12#01/05/2023");
  GameData::SetString(Keyname::keyAdInterCount, "3#01/05/2023");
  h().app().Pause();
  h().app().Resume();
  EXPECT_EQ(manager()->AdVideoCount, 12);
  EXPECT_EQ(manager()->AdInterCount, 3);
  ASSERT_TRUE(std::regex_match(manager()->date, std::regex(R"(\d\d/\d\d/\d{4})"))) << manager()->date;
  manager()->OnShowInter();
  // 3 + 1 under the manager's own date: the old date is replaced, but the count goes on.
  EXPECT_EQ(GameData::GetString(Keyname::keyAdInterCount, ""), "4#" + manager()->date);
  manager()->OnShowVideo();
  EXPECT_EQ(GameData::GetString(Keyname::keyAdVideoCount, ""), "13#" + manager()->date);
}

TEST_F(CountersTest, AnUnreadableStoredCountKeepsTheCountersAndTriesNoInterstitial) {
  LoadEverything();
  GameData::interOn(true);
  ClockTo(31.0f);
  // Set in memory only, so finding 4 after the resume shows that the unreadable text did not
  // overwrite it.
  manager()->AdVideoCount = 4;
  GameData::SetString(Keyname::keyAdVideoCount, "four#01/05/2023");
  h().app().Pause();
  h().app().Resume();
  EXPECT_EQ(manager()->AdVideoCount, 4);
  EXPECT_EQ(OnScreen(), "none");
  GameData::SetString(Keyname::keyAdVideoCount, "4#01/05/2023");
  h().app().Pause();
  h().app().Resume();
  EXPECT_EQ(OnScreen(), "interstitial");  // the same resume with readable counters shows
}

TEST_F(CountersTest, MilestonesEveryFiveUpToFiftyForEachKindAndTheTotal) {
  // Goes past 50 on purpose: an event at 55 would make the list too long.
  for (int i = 0; i < 55; ++i) manager()->OnShowInter();
  std::vector<std::string> expected;
  for (int n = 5; n <= 50; n += 5) expected.push_back("campaign_ad_inter_view_" + std::to_string(n));
  EXPECT_EQ(EventsStartingWith("campaign_ad_inter_view_"), expected);
  EXPECT_EQ(EventsStartingWith("campaign_ad_total_view_").size(), 10u);  // the total follows alone
  EXPECT_TRUE(EventsStartingWith("campaign_ad_video_view_").empty());

  sdk::analytics::ClearSentEvents();
  // Puts the total one short of a milestone: 3 + 1 = 4, and the next video makes 3 + 2 = 5, while
  // neither kind reaches five alone.
  manager()->AdInterCount = 3;
  manager()->AdVideoCount = 1;
  manager()->OnShowVideo();  // 3 interstitials and 2 videos
  EXPECT_EQ(EventsStartingWith("campaign_ad_total_view_"), std::vector<std::string>{"campaign_ad_total_view_5"});
  // The campaign events carry the play-day and session counts as texts.
  for (auto& e : sdk::analytics::SentEvents()) {
    if (e.name != "campaign_ad_total_view_5") continue;
    ASSERT_EQ(e.params.size(), 2u);
    EXPECT_EQ(e.params[0].name, "day");
    EXPECT_EQ(e.params[1].name, "session");
    EXPECT_TRUE(e.params[0].isText());
  }
}

TEST_F(CountersTest, TheEighthRewardedVideoIsMarkedOnceAndTheStoredCountStaysAtEight) {
  // The social network's app events leave through its client library: catch them there.
  auto transport = std::make_shared<sdk::backend::ScriptedTransport>();
  sdk::backend::SetTransport(transport);
  // Four more than eight, so a repeated 8x event or a stored count that kept rising would show.
  for (int i = 0; i < 12; ++i) manager()->OnShowVideo();
  EXPECT_EQ(Logged("social app event: rewarded_shown"), 12);
  EXPECT_EQ(Logged("social app event: rewarded_shown_8x"), 1);
  int shown = 0, shown8 = 0;
  for (const auto& call : transport->history()) {
    if (call.callName != "SocialLogAppEvent") continue;
    shown += call.body.value("Name", "") == "rewarded_shown";
    shown8 += call.body.value("Name", "") == "rewarded_shown_8x";
  }
  sdk::backend::SetTransport(nullptr);
  EXPECT_EQ(shown, 12);
  EXPECT_EQ(shown8, 1);
  // This count stops at 8, while the one behind the campaign events runs on to 12 and so passes
  // both 5 and 10.
  EXPECT_EQ(GameData::GetInt("keyname_rewarded_shown_count", 0), 8);
  std::vector<std::string> expected{"campaign_ad_video_view_5", "campaign_ad_video_view_10"};
  EXPECT_EQ(EventsStartingWith("campaign_ad_video_view_"), expected);
}

// The counters take the game's one "today": the --today setting, as the play days do.
TEST_F(CountersTest, TheCountersAreDatedWithTheGamesToday) {
  h().app().settings.extra["today"] = "2030-02-14";
  h().app().Pause();
  h().app().Resume();
  EXPECT_EQ(MyFireBaseRemoteConfig::Today(), "2030-02-14");
  EXPECT_EQ(manager()->date, "02/14/2030");
  manager()->OnShowInter();
  EXPECT_EQ(GameData::GetString(Keyname::keyAdInterCount, ""), "1#02/14/2030");
  manager()->OnShowVideo();
  EXPECT_EQ(GameData::GetString(Keyname::keyAdVideoCount, ""), "1#02/14/2030");
}

// A stored count at the 32-bit limit stays there: no overflow into a negative count.
TEST_F(CountersTest, CountsAtTheThirtyTwoBitLimitStayThere) {
  GameData::SetString(Keyname::keyAdVideoCount, "2147483647#01/05/2023");
  GameData::SetString(Keyname::keyAdInterCount, "2147483647#01/05/2023");
  h().app().Pause();
  h().app().Resume();
  ASSERT_EQ(manager()->AdInterCount, 2147483647);
  for (int i = 0; i < 2; ++i) {
    manager()->OnShowInter();
    manager()->OnShowVideo();
  }
  EXPECT_EQ(manager()->AdInterCount, 2147483647);
  EXPECT_EQ(manager()->AdVideoCount, 2147483647);
  EXPECT_EQ(GameData::GetString(Keyname::keyAdInterCount, ""), "2147483647#" + manager()->date);
  EXPECT_EQ(GameData::GetString(Keyname::keyAdVideoCount, ""), "2147483647#" + manager()->date);
  // The other stored counts the game moves on by one stop at the limit too.
  GameData::level(2147483647);
  ui()->OnLose();
  h().Frame();
  EXPECT_EQ(GameData::GetInt(Keyname::keyLevel, 0), 2147483647);
}

}  // namespace
}  // namespace adstest
