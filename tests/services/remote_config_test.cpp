// Remote configuration in the scene "main": what is applied after fetches that work and fail,
// what is cached, the texts that are numbers and those that are not, the dependency check
// that fails, the start-up events with the play-day count, the threads of the store writes,
// and the log lines of the second fetch path.
#include <thread>

#include "remote_config_fixture.h"

namespace rctest {
namespace {

using sdk::firebase::DependencyStatus;
using sdk::firebase::TaskStatus;

const char* const kRemoteKeys[] = {"inter_frequency", "inter_video_frequency", "first_time_show_inter",
                                   "popup_cube_timestep", "max_cube_value"};

TEST_F(RemoteConfigTest, FailedFirstFetchAppliesTheDefaultsAndAFetchedValueIsCachedForALaterFailure) {
  LaunchWithFailedFetch();
  EXPECT_TRUE(Logged("Faild."));
  EXPECT_EQ(adsGap(), 20);
  EXPECT_EQ(adsVideoGap(), 20);
  EXPECT_EQ(adsLevelStart(), 60);
  EXPECT_EQ(popupStep(), 30);
  EXPECT_EQ(maxCube(), 6);
  for (const char* k : kRemoteKeys) EXPECT_FALSE(GameData::HasKey(k)) << k;  // nothing fetched, nothing cached

  WriteValues(R"({"inter_frequency": "35", "first_time_show_inter": "-5", "max_cube_value": 8})");
  Launch();
  EXPECT_TRUE(Logged("Completed."));
  EXPECT_EQ(adsGap(), 35);
  EXPECT_EQ(adsLevelStart(), -5);  // no range check: the first-show threshold is passed at once
  EXPECT_EQ(maxCube(), 8);
  EXPECT_EQ(adsVideoGap(), 45);    // absent from the service: an empty text, the target keeps its value
  EXPECT_EQ(GameData::GetString("inter_frequency", "?"), "35");
  EXPECT_EQ(GameData::GetString("max_cube_value", "?"), "8");
  EXPECT_EQ(GameData::GetString("inter_video_frequency", "?"), "");

  std::filesystem::remove(dir_ + "/remote_config.json");
  Launch();
  EXPECT_TRUE(Logged("Faild."));
  EXPECT_EQ(adsGap(), 35);
  EXPECT_EQ(adsLevelStart(), -5);
  EXPECT_EQ(maxCube(), 8);
  EXPECT_EQ(adsVideoGap(), 45);  // the cached empty text, not the default "20"
  EXPECT_EQ(popupStep(), 30);

  eng::json::Json dump = RemoteConfigDump();
  EXPECT_EQ(dump["values"]["inter_frequency"]["source"], "cache");
  EXPECT_EQ(dump["values"]["inter_frequency"]["value"], 35);
  EXPECT_EQ(dump["values"]["inter_video_frequency"]["source"], "unchanged");
  EXPECT_EQ(dump["values"]["popup_cube_timestep"]["source"], "unchanged");
}

TEST_F(RemoteConfigTest, AFreshInstallWithAWorkingFetchShowsWhereEachValueCameFrom) {
  WriteValues(R"({"inter_frequency": 25, "inter_video_frequency": "30", "first_time_show_inter": "10",
                  "popup_cube_timestep": "abc", "max_cube_value": "8"})");
  Launch();
  EXPECT_EQ(adsGap(), 25);  // a JSON number reaches the game as its text
  EXPECT_EQ(adsVideoGap(), 30);
  EXPECT_EQ(adsLevelStart(), 10);
  EXPECT_EQ(popupStep(), 30);
  EXPECT_EQ(maxCube(), 8);
  eng::json::Json v = RemoteConfigDump()["values"];
  EXPECT_EQ(v["inter_frequency"]["source"], "remote");
  EXPECT_EQ(v["max_cube_value"]["value"], 8);
  EXPECT_EQ(v["popup_cube_timestep"]["source"], "unchanged");
  EXPECT_EQ(v["popup_cube_timestep"]["text"], "abc");
  EXPECT_TRUE(v["popup_cube_timestep"]["value"].is_null());
}

// One key, many fetched texts: which reach the target, and what a later failed fetch does with
// the cached text.
struct TextCase {
  const char* label;
  const char* text;
  bool applied;
  int32_t value;
};
void PrintTo(const TextCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class FetchedTextTest : public RemoteConfigTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(FetchedTextTest, IsAppliedOnlyWhenANonZeroInt32AndIsCachedEitherWay) {
  const TextCase& c = GetParam();
  eng::json::Json values = eng::json::Json::object();
  values["inter_frequency"] = c.text;
  WriteValues(eng::json::Dump(values));
  Launch();
  const int32_t expected = c.applied ? c.value : 45;  // 45: the ad manager's own value
  EXPECT_EQ(adsGap(), expected);
  EXPECT_EQ(GameData::GetString("inter_frequency", "(absent)"), c.text);

  LaunchWithFailedFetch();
  EXPECT_EQ(adsGap(), expected) << "a cached text that is no number must not bring back the default";
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FetchedTextTest,
    ::testing::Values(TextCase{"Plain", "35", true, 35}, TextCase{"Spaces", " 42 ", true, 42},
                      TextCase{"Tabs", "\t9\n", true, 9}, TextCase{"Plus", "+7", true, 7},
                      TextCase{"Negative", "-5", true, -5}, TextCase{"Zero", "0", false, 0},
                      TextCase{"Empty", "", false, 0}, TextCase{"Letters", "abc", false, 0},
                      TextCase{"AboveInt32", "2147483648", false, 0},
                      TextCase{"Int32Min", "-2147483648", true, INT32_MIN},
                      TextCase{"Exponent", "1e3", false, 0}, TextCase{"Decimal", "3.5", false, 0},
                      TextCase{"SignOnly", "-", false, 0}, TextCase{"SpaceAfterSign", "- 5", false, 0},
                      TextCase{"LongDigits", "99999999999999999999999", false, 0}),
    [](const ::testing::TestParamInfo<TextCase>& i) { return std::string(i.param.label); });

TEST_F(RemoteConfigTest, DependenciesNotAvailableStopEverything) {
  WriteValues(R"({"inter_frequency": "35", "max_cube_value": "8"})");
  Start({}, DependencyStatus::UnavailableMissing);
  Settle();
  fb().Advance(10.0f);
  h().Frames(5);
  EXPECT_TRUE(Logged("Could not resolve all Firebase dependencies: UnavailableMissing"));
  EXPECT_FALSE(Logged("Faild."));
  EXPECT_FALSE(Logged("Completed."));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/remote_config_fetches.json"));  // nothing fetched
  EXPECT_EQ(adsGap(), 45);
  EXPECT_EQ(adsVideoGap(), 45);
  EXPECT_EQ(adsLevelStart(), 60);
  EXPECT_EQ(popupStep(), 30);
  EXPECT_EQ(maxCube(), 6);
  for (const char* k : kRemoteKeys) EXPECT_FALSE(GameData::HasKey(k)) << k;
  EXPECT_TRUE(Events("campaign_first_open").empty());
  EXPECT_TRUE(Events("general_user_active").empty());
  EXPECT_EQ(GameData::playSessionCount(), 0);
  EXPECT_FALSE(GameData::playedGame());
  EXPECT_EQ(RemoteConfigDump()["state"], "unavailable: UnavailableMissing");
}

// "day" and "session" as the integers they are.
void ExpectUserActive(const sdk::analytics::Event& e, int64_t day, int64_t session) {
  ASSERT_EQ(e.params.size(), 2u);
  EXPECT_EQ(e.params[0].name, "day");
  EXPECT_EQ(e.params[1].name, "session");
  ASSERT_FALSE(e.params[0].isText());
  ASSERT_FALSE(e.params[1].isText());
  EXPECT_EQ(std::get<int64_t>(e.params[0].value), day);
  EXPECT_EQ(std::get<int64_t>(e.params[1].value), session);
}

TEST_F(RemoteConfigTest, FirstOpenOncePerInstallAndTheSessionRaisedOnEveryCreation) {
  Launch({"--today", "2024-05-01"});
  ASSERT_EQ(Events("campaign_first_open").size(), 1u);
  auto active = Events("general_user_active");
  ASSERT_EQ(active.size(), 1u);
  ExpectUserActive(active[0], 1, 1);
  // first open comes before user active
  auto all = sdk::analytics::SentEvents();
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[0].name, "campaign_first_open");

  // A replay reloads the scene: a second creation, the same day.
  h().scene().LoadScene("main");
  h().Frame();
  Settle();
  EXPECT_EQ(Events("campaign_first_open").size(), 1u);
  active = Events("general_user_active");
  ASSERT_EQ(active.size(), 2u);
  ExpectUserActive(active[1], 1, 2);

  Launch({"--today", "2024-05-01"});  // a second launch of the same day
  EXPECT_TRUE(Events("campaign_first_open").empty());
  active = Events("general_user_active");
  ASSERT_EQ(active.size(), 1u);
  ExpectUserActive(active[0], 1, 3);
  EXPECT_EQ(GameData::playLastDate(), "2024-05-01");
}

TEST_F(RemoteConfigTest, PlayDaysCountDistinctDatesAtStartUpBeforeTheUserActiveEvent) {
  Start({"--today", "2024-05-01"});
  EXPECT_EQ(GameData::playDayCount(), 1);  // counted at creation, before any answer
  Settle();
  ExpectUserActive(Events("general_user_active").at(0), 1, 1);

  Launch({"--today", "2024-05-01"});
  EXPECT_EQ(GameData::playDayCount(), 1);

  Launch({"--today", "2024-05-02"});
  EXPECT_EQ(GameData::playDayCount(), 2);
  EXPECT_EQ(GameData::playLastDate(), "2024-05-02");
  ExpectUserActive(Events("general_user_active").at(0), 2, 3);

  // A date earlier than the last one is another day too (the clock was set back).
  Launch({"--today", "2024-04-30"});
  EXPECT_EQ(GameData::playDayCount(), 3);
  // A day counts even when the services are not available.
  Start({"--today", "2024-05-03"}, DependencyStatus::UnavailableOther);
  Settle();
  EXPECT_EQ(GameData::playDayCount(), 4);
}

TEST_F(RemoteConfigTest, OnlyTheMainThreadWritesTheStoreAndTheCacheFollowsTheApplyStepInKeyOrder) {
  WriteValues(R"({"inter_frequency": "31", "inter_video_frequency": "32", "first_time_show_inter": "33",
                  "popup_cube_timestep": "34", "max_cube_value": "7"})");
  Start();
  struct Write {
    std::thread::id thread;
    std::string key;
    int32_t maxCubeAtWrite;
  };
  // Shared with the observer, which may outlive this scope if an assertion returns early.
  struct Seen {
    std::mutex m;
    std::vector<Write> writes;
    std::thread::id completedOn;
  };
  auto seen = std::make_shared<Seen>();
  const std::thread::id mainThread = std::this_thread::get_id();
  h().app().store->SetWriteObserver([seen, mainThread](const std::string& key) {
    std::lock_guard<std::mutex> lock(seen->m);
    // Reading the launcher here is safe only on the main thread, which is the point.
    const bool onMain = std::this_thread::get_id() == mainThread;
    seen->writes.push_back({std::this_thread::get_id(), key,
                            onMain && DorvGun::instance ? DorvGun::instance->maxCubeValue : -1});
  });
  eng::log::SetSink([seen](eng::log::Level, std::string_view line) {
    std::lock_guard<std::mutex> lock(seen->m);
    if (line == "Completed.") seen->completedOn = std::this_thread::get_id();
  });
  auto& writes = seen->writes;

  fb().Advance(kLatency);
  h().Frame();  // the start-up step writes the counters, on the main thread
  fb().Advance(kLatency);
  // The fetch has completed on the service thread: nothing cached, nothing applied yet.
  {
    std::lock_guard<std::mutex> lock(seen->m);
    EXPECT_NE(seen->completedOn, std::thread::id());
    EXPECT_NE(seen->completedOn, mainThread);
    for (const Write& w : writes)
      for (const char* k : kRemoteKeys) EXPECT_NE(w.key, k);
  }
  EXPECT_EQ(maxCube(), 6);
  EXPECT_EQ(adsGap(), 45);

  h().Frame();  // apply step, then one store write per key
  h().app().store->SetWriteObserver(nullptr);
  EXPECT_EQ(maxCube(), 7);
  EXPECT_EQ(adsGap(), 31);
  std::vector<std::string> remoteWrites;
  for (const Write& w : writes) {
    EXPECT_EQ(w.thread, mainThread) << w.key << " written off the main thread";
    for (const char* k : kRemoteKeys)
      if (w.key == k) {
        remoteWrites.push_back(w.key);
        EXPECT_EQ(w.maxCubeAtWrite, 7) << w.key << " was written before the whole apply step had run";
      }
  }
  EXPECT_EQ(remoteWrites, std::vector<std::string>(std::begin(kRemoteKeys), std::end(kRemoteKeys)));
  EXPECT_FALSE(writes.empty());
}

// The second fetch path's log lines, one per last-fetch status.
TEST_F(RemoteConfigTest, FetchFireBaseLogsTheOutcomeAndAppliesOnSuccess) {
  WriteValues(R"({"inter_frequency": "35"})");
  Launch();
  WriteValues(R"({"inter_frequency": "50"})");
  ClearLog();
  const int64_t fetchAt = fb().NowMillis() + int64_t(kLatency * 1000);
  rc()->FetchFireBase();
  EXPECT_TRUE(Logged("Fetching data..."));
  fb().Advance(kLatency);
  h().Frame();  // FetchComplete on the main thread
  EXPECT_TRUE(Logged("Fetch completed successfully!"));
  EXPECT_TRUE(Logged("Remote data loaded and ready (last fetch time " + sdk::firebase::FormatLocalTime(fetchAt) + ")."));
  fb().RunDue();  // activation
  h().Frame();    // apply step
  EXPECT_EQ(adsGap(), 50);
  h().Frame();
  EXPECT_EQ(GameData::GetString("inter_frequency", "?"), "50");
}

TEST_F(RemoteConfigTest, FetchFireBaseThrottledLogsTheTimeAndAppliesTheCache) {
  WriteValues(R"({"inter_frequency": "35"})");
  const int64_t firstFetch = sdk::firebase::FirebaseDriver::kStartMillis + 2 * int64_t(kLatency * 1000);
  Launch();  // fetch 1 of the hour
  for (int i = 0; i < 4; ++i) {  // fetches 2 to 5
    rc()->FetchFireBase();
    fb().Advance(kLatency);
    h().Frame();
    fb().RunDue();
    h().Frames(2);
  }
  EXPECT_FALSE(Logged("Fetch encountered an error."));
  WriteValues(R"({"inter_frequency": "50"})");
  ClearLog();
  rc()->FetchFireBase();  // the sixth within the hour
  fb().Advance(kLatency);
  h().Frame();
  EXPECT_TRUE(Logged("Fetch encountered an error."));
  EXPECT_TRUE(Logged("Fetch throttled until " + sdk::firebase::FormatLocalTime(firstFetch + 3600 * 1000)));
  h().Frames(2);
  EXPECT_EQ(adsGap(), 35);  // the cached text
}

struct FailCase {
  const char* label;
  TaskStatus how;
  const char* taskLine;
};
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.label; }
class FetchFireBaseFailureTest : public RemoteConfigTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(FetchFireBaseFailureTest, LogsTheTaskAndTheErrorThenAppliesTheCache) {
  WriteValues(R"({"inter_frequency": "35"})");
  Launch();
  WriteValues(R"({"inter_frequency": "50"})");
  ClearLog();
  fb().FailNextFetch(GetParam().how);
  rc()->FetchFireBase();
  fb().Advance(kLatency);
  h().Frame();
  EXPECT_TRUE(Logged(GetParam().taskLine));
  EXPECT_TRUE(Logged("Fetch failed for unknown reason"));
  EXPECT_FALSE(Logged("Fetch completed successfully!"));
  h().Frames(2);
  EXPECT_EQ(adsGap(), 35);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, FetchFireBaseFailureTest,
                         ::testing::Values(FailCase{"Faulted", TaskStatus::Faulted, "Fetch encountered an error."},
                                           FailCase{"Canceled", TaskStatus::Canceled, "Fetch canceled."}),
                         [](const ::testing::TestParamInfo<FailCase>& i) { return std::string(i.param.label); });

TEST_F(RemoteConfigTest, FetchFireBaseWhileALaterFetchIsInFlightSaysPending) {
  WriteValues(R"({"inter_frequency": "35"})");
  Launch();
  ClearLog();
  rc()->FetchFireBase();
  fb().Advance(0.1f);
  rc()->FetchFireBase();          // answered 0.1 s after the first
  fb().Advance(kLatency - 0.1f);  // the first is answered
  h().Frame();
  EXPECT_TRUE(Logged("Fetch completed successfully!"));
  EXPECT_TRUE(Logged("Latest Fetch call still pending."));
  for (const std::string& line : Log()) EXPECT_NE(line.rfind("Remote data loaded", 0), 0u) << line;
  h().Frames(2);
  EXPECT_EQ(adsGap(), 35);
}

TEST_F(RemoteConfigTest, MessagingLogsTheTokenLineWithoutTheTokenAndEachMessageOnce) {
  Launch();
  h().Frame();
  EXPECT_EQ(Count("Received Registration Token: "), 1);
  const std::string token = fb().standIn().EnsureToken();
  ASSERT_FALSE(token.empty());
  for (const std::string& line : Log()) EXPECT_EQ(line.find(token), std::string::npos) << line;

  // A replay registers again; the old registration is gone with its component.
  h().scene().LoadScene("main");
  h().Frame();
  Settle();
  h().Frame();
  EXPECT_EQ(Count("Received Registration Token: "), 2);
  fb().SendMessage("dorv-news");
  fb().Advance(2 * kLatency);
  h().Frame();
  EXPECT_EQ(Count("Received a new message from: dorv-news"), 1);

  Launch();  // the next launch: the same install, the same token
  h().Frame();
  EXPECT_EQ(fb().standIn().EnsureToken(), token);
  for (const std::string& line : Log()) EXPECT_EQ(line.find(token), std::string::npos) << line;
}

TEST_F(RemoteConfigTest, TheStateDumpCarriesTheRemoteConfigSection) {
  WriteValues(R"({"max_cube_value": "8"})");
  Launch();
  eng::json::Json d = content::DumpState();
  ASSERT_TRUE(d.contains("remoteConfig"));
  EXPECT_EQ(d["remoteConfig"]["state"], "applied");
  EXPECT_EQ(d["remoteConfig"]["values"]["max_cube_value"]["source"], "remote");
  EXPECT_EQ(d["remoteConfig"]["values"]["max_cube_value"]["value"], 8);
  EXPECT_EQ(d["remoteConfig"]["values"]["inter_frequency"]["source"], "unchanged");
}

}  // namespace
}  // namespace rctest
