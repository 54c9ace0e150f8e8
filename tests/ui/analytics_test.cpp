// The analytics logger's echo lines and parameter types, the campaign events, and the client's
// file of JSON lines (one whole line per event, also with two processes writing).
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "core/GameData.h"
#include "engine/store/json.h"
#include "screen_fixture.h"
#include "services/FirebaseEventManager.h"

namespace uitest {
namespace {

// Sends events through the event manager or straight through the analytics client, then compares
// what came out in up to three places: the client's list of sent events, the captured log in log_,
// and the JSON lines on disk. The manager tests share the sent list and log_, so the table-driven
// ones empty both before each row. FileLines reads the disk side back, while Shape, below the
// class, flattens an event's parameters into strings that can be compared in one go.
class AnalyticsTest : public ScreenTest {
 protected:
  FirebaseEventManager* fe() { return FirebaseEventManager::instance(); }
  // A file that does not exist yet gives an empty vector, so this also works for a count taken
  // before the first write. A line that fails to parse fails the test and is left out of the
  // result.
  std::vector<eng::json::Json> FileLines(const std::string& path) {
    std::vector<eng::json::Json> out;
    std::ifstream f(path);
    std::string line;
    while (std::getline(f, line)) {
      auto j = eng::json::Parse(line);
      EXPECT_TRUE(j.has_value()) << "not one JSON line: " << line.substr(0, 80);
      if (j) out.push_back(*j);
    }
    return out;
  }
};

// Parameters as "name:type:value".
std::vector<std::string> Shape(const sdk::analytics::Event& e) {
  std::vector<std::string> out;
  // Keeps the order of the parameters, so comparisons are order-sensitive. Whatever is not text is
  // read as int64_t: a parameter n holding 7 becomes "n:int:7".
  for (auto& p : e.params)
    out.push_back(p.name + (p.isText() ? ":text:" + std::get<std::string>(p.value)
                                       : ":int:" + std::to_string(std::get<int64_t>(p.value))));
  return out;
}

struct EchoCase {
  const char* what;
  std::function<void(FirebaseEventManager&)> send;
  const char* echo;  // nullptr: none
  std::vector<std::string> params;
};

TEST_F(AnalyticsTest, EchoLinesAndParameterTypesOfEveryForm) {
  // Integers are cast to int64_t, the type Shape reads back. In the level row the two names differ
  // on purpose: the echo says "level", the sent parameter is "level_name".
  const EchoCase cases[] = {
      {"none", [](auto& f) { f.LogEvent("level_start"); }, "eventname: level_start", {}},
      {"text", [](auto& f) { f.LogEvent("ad_video_show", "ad_video_position", "popup_lose"); },
       "eventname: ad_video_show\nad_video_position: popup_lose", {"ad_video_position:text:popup_lose"}},
      {"int", [](auto& f) { f.LogEvent("e", "n", int64_t(7)); }, nullptr, {"n:int:7"}},
      {"text text", [](auto& f) { f.LogEvent("ad_video_reward", "a", "x", "b", "y"); },
       "eventname: ad_video_reward\na: x\nb: y", {"a:text:x", "b:text:y"}},
      {"int int", [](auto& f) { f.LogEvent("general_user_active", "day", int64_t(0), "session", int64_t(3)); },
       nullptr, {"day:int:0", "session:int:3"}},
      {"text int", [](auto& f) { f.LogEvent("e", "a", "x", "b", int64_t(2)); }, nullptr, {"a:text:x", "b:int:2"}},
      {"3 texts", [](auto& f) { f.LogEvent("e", "a", "x", "b", "y", "c", "z"); }, nullptr,
       {"a:text:x", "b:text:y", "c:text:z"}},
      {"text text int", [](auto& f) { f.LogEvent("e", "a", "x", "b", "y", "c", int64_t(-4)); },
       "eventname: e\na: x\nb: y\nc: -4", {"a:text:x", "b:text:y", "c:int:-4"}},
      {"4 texts", [](auto& f) { f.LogEvent("e", "a", "1", "b", "2", "c", "3", "d", "4"); }, nullptr,
       {"a:text:1", "b:text:2", "c:text:3", "d:text:4"}},
      {"text text int int", [](auto& f) { f.LogEvent("e", "a", "1", "b", "2", "c", int64_t(3), "d", int64_t(4)); },
       nullptr, {"a:text:1", "b:text:2", "c:int:3", "d:int:4"}},
      {"level", [](auto& f) { f.LogLevelEvent("e", "12"); }, "eventname: e\nlevel: 12", {"level_name:text:12"}},
  };
  for (const EchoCase& c : cases) {
    // Without emptying both, the second row would find two events and fail the size check.
    sdk::analytics::ClearSentEvents();
    log_.clear();
    c.send(*fe());
    auto sent = sdk::analytics::SentEvents();
    // ASSERT leaves the whole test, not just this row, so sent[0] is never read from an empty
    // list.
    ASSERT_EQ(sent.size(), 1u) << c.what;
    EXPECT_EQ(Shape(sent[0]), c.params) << c.what;
    if (c.echo) {
      // An echo with parameters is still one log entry, with line breaks inside it.
      ASSERT_EQ(log_.size(), 1u) << c.what;
      EXPECT_EQ(log_[0], c.echo) << c.what;
    } else {
      EXPECT_TRUE(log_.empty()) << c.what << ": " << (log_.empty() ? "" : log_[0]);
    }
  }
}

TEST_F(AnalyticsTest, CampaignEventsCarryDayAndSessionAsTexts) {
  // The counters under their stored key names.
  GameData::SetInt("keyPlayDayCount", 2);
  // Both counters are stored as ints and stay the same for all rows, yet each event must carry
  // them as texts, "2" and "7".
  GameData::SetInt("keyPlaySessionCount", 7);
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[&] { fe()->LogEventAdsPerday("10"); }, "campaign_ad_total_view_10"},
      {[&] { fe()->LogEventCompleteLevelCount("5"); }, "campaign_complete_level_5"},
      {[&] { fe()->LogEventInterCountPerday("15"); }, "campaign_ad_inter_view_15"},
      {[&] { fe()->LogEventVideoCountPerday("50"); }, "campaign_ad_video_view_50"},
  };
  for (auto& [send, name] : cases) {
    sdk::analytics::ClearSentEvents();
    log_.clear();
    send();
    auto sent = sdk::analytics::SentEvents();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].name, name);
    EXPECT_EQ(Shape(sent[0]), (std::vector<std::string>{"day:text:2", "session:text:7"}));
    ASSERT_EQ(log_.size(), 1u);
    // The echo holds the name alone; day and session appear only in the sent event.
    EXPECT_EQ(log_[0], "eventname: " + name);
  }
}

TEST_F(AnalyticsTest, EconomyEventsAlsoSendTheCurrencyEventsWithoutEcho) {
  fe()->LogEventEconomySpend("shop", 30);
  fe()->LogEventEconomyEarn("daily", 5);
  auto sent = sdk::analytics::SentEvents();
  // Each call sends its own event first and the currency event second: indices 0 and 1 are the
  // spend, 2 and 3 the earn.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].name, "economy_spend");
  EXPECT_EQ(Shape(sent[0]), (std::vector<std::string>{"economy_spend_position:text:shop",
                                                      "economy_spend_type:text:coin", "economy_spend_value:int:30"}));
  EXPECT_EQ(sent[1].name, sdk::analytics::kEventSpendVirtualCurrency);
  EXPECT_EQ(Shape(sent[1]), (std::vector<std::string>{"item_name:text:shop", "value:int:30",
                                                      "virtual_currency_name:text:coin"}));
  EXPECT_EQ(sent[2].name, "economy_earn");
  EXPECT_EQ(sent[3].name, sdk::analytics::kEventEarnVirtualCurrency);
  // Unlike the spend, the earn currency event has no item_name, so "daily" does not show up here.
  EXPECT_EQ(Shape(sent[3]), (std::vector<std::string>{"value:int:5", "virtual_currency_name:text:coin"}));
  // rfind with position 0 can match only at the start of the line, so this is a "starts with"
  // test; other log lines are allowed.
  for (auto& l : log_) EXPECT_EQ(l.rfind("eventname:", 0), std::string::npos) << l;
}

TEST_F(AnalyticsTest, EachEventIsOneJsonLineInTheDataFolder) {
  const std::string path = sdk::analytics::OutputPath();
  EXPECT_EQ(path, h().dataDir() + "/analytics.jsonl");
  // The file may already hold lines from earlier events, so the test checks growth by one, not a
  // total.
  const size_t before = FileLines(path).size();
  fe()->LogEvent("ad_video_reward", "ad_video_position", "popup_lose", "n", int64_t(3));
  auto lines = FileLines(path);
  ASSERT_EQ(lines.size(), before + 1);
  const auto& j = lines.back();
  EXPECT_EQ(j["name"], "ad_video_reward");
  // Only the type is checked, since the time differs on each run.
  EXPECT_TRUE(j["time"].is_string());
  ASSERT_EQ(j["params"].size(), 2u);
  EXPECT_EQ(j["params"][0]["name"], "ad_video_position");
  EXPECT_EQ(j["params"][0]["type"], "string");
  EXPECT_EQ(j["params"][0]["value"], "popup_lose");
  EXPECT_EQ(j["params"][1]["type"], "int");
  EXPECT_EQ(j["params"][1]["value"], 3);
}

TEST(AnalyticsFile, TwoProcessesNeverInterleaveLines) {
  const std::string dir = harness::MakeTempDir("analytics-two");
  constexpr int kPerProcess = 300;
  const std::string big(6000, 'x');  // long lines make a torn write likely if writes were split
  pid_t kids[2];
  for (int k = 0; k < 2; ++k) {
    kids[k] = fork();
    ASSERT_GE(kids[k], 0);
    if (kids[k] == 0) {
      // Set after the fork, so only the child's copy of the setting changes and the parent keeps
      // its own output folder.
      sdk::analytics::SetOutputFolder(dir);
      for (int i = 0; i < kPerProcess; ++i)
        sdk::analytics::LogEvent("proc" + std::to_string(k), {{"i", int64_t(i)}, {"pad", big}});
      // Ends the child here; otherwise it would carry on with the loop, fork again and run the
      // parent's checks. _exit does not flush stdio buffers, so a line counts only if LogEvent has
      // already handed it to the system.
      _exit(0);
    }
  }
  // Both children must have ended before the file is read, or the counts would come up short.
  for (pid_t p : kids) {
    int status = 0;
    waitpid(p, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::ifstream f(dir + "/analytics.jsonl");
  std::string line;
  int counts[2] = {0, 0};
  // Holds the next index expected from each process. After proc0 i=0, proc1 i=0, proc0 i=1 it is
  // {2, 1}; the processes may alternate freely, but a gap or swap within one of them fails.
  int next[2] = {0, 0};
  while (std::getline(f, line)) {
    auto j = eng::json::Parse(line);
    ASSERT_TRUE(j.has_value()) << "torn line";
    const int k = (*j)["name"] == "proc0" ? 0 : 1;
    EXPECT_EQ((*j)["params"][0]["value"], next[k]++);  // each process's lines stay in order
    ++counts[k];
  }
  // Catches lines missing from the end, which the order check alone would not notice.
  EXPECT_EQ(counts[0], kPerProcess);
  EXPECT_EQ(counts[1], kPerProcess);
}

}  // namespace
}  // namespace uitest
