// The Firebase stand-in on its manual clock: throttling across launches, the values file and
// activation, the registration token's file, status names, and answers that follow the frames
// of a headless run.
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "engine/app/app.h"
#include "engine/base/log.h"
#include "harness/harness.h"
#include "sdk/firebase/driver.h"
#include "sdk/firebase/standin.h"

namespace {

using namespace sdk::firebase;

constexpr float kLatency = 0.5f;

class FirebaseStandInTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = harness::MakeTempDir("firebase"); }
  void TearDown() override {
    driver_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // A new driver on the same folder, as a new launch of the game would get.
  FirebaseDriver& Relaunch(int fetchesPerHour = 5) {
    driver_.reset();
    StandInOptions o;
    o.installDir = dir_;
    o.service.latency = kLatency;
    o.fetchesPerHour = fetchesPerHour;
    driver_ = std::make_unique<FirebaseDriver>(o);
    return *driver_;
  }
  void WriteValues(const std::string& text) { std::ofstream(dir_ + "/remote_config.json", std::ios::trunc) << text; }

  // One fetch, answered: its status as the task ends, read after the answer.
  TaskStatus Fetch(FirebaseDriver& d) {
    auto st = std::make_shared<TaskStatus>(TaskStatus::Canceled);
    auto done = std::make_shared<bool>(false);
    d.standIn().FetchAsync(0.0, [st, done](TaskStatus s) {
      *st = s;
      *done = true;
    });
    d.Advance(kLatency);
    EXPECT_TRUE(*done);
    return *st;
  }
  void Activate(FirebaseDriver& d) {
    d.standIn().ActivateAsync(nullptr);
    d.RunDue();
  }

  std::string dir_;
  std::unique_ptr<FirebaseDriver> driver_;
};

TEST_F(FirebaseStandInTest, MoreThanFiveFetchesWithinAnHourAreThrottledAlsoAcrossLaunches) {
  WriteValues(R"({"k": "v"})");
  FirebaseDriver& d = Relaunch();
  const int64_t first = d.NowMillis() + int64_t(kLatency * 1000);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Fetch(d), TaskStatus::Completed);
  FirebaseDriver& d2 = Relaunch();  // the history is the install's, not the process's
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Fetch(d2), TaskStatus::Completed);
  EXPECT_EQ(Fetch(d2), TaskStatus::Faulted);
  ConfigInfo info = d2.standIn().Info();
  EXPECT_EQ(info.lastFetchStatus, LastFetchStatus::Failure);
  EXPECT_EQ(info.lastFetchFailureReason, FetchFailureReason::Throttled);
  EXPECT_EQ(info.throttledEndTimeMillis, first + 3600 * 1000);
  // An hour later the window is empty again.
  d2.Advance(3600.0f);
  EXPECT_EQ(Fetch(d2), TaskStatus::Completed);
}

TEST_F(FirebaseStandInTest, AFetchIsAllowedAgainWhenTheOldestOneLeavesTheHour) {
  WriteValues(R"({"k": "v"})");
  FirebaseDriver& d = Relaunch(2);
  EXPECT_EQ(Fetch(d), TaskStatus::Completed);  // at 0.5 s
  d.Advance(1000.0f);
  EXPECT_EQ(Fetch(d), TaskStatus::Completed);  // at 1001 s
  EXPECT_EQ(Fetch(d), TaskStatus::Faulted);
  EXPECT_EQ(d.standIn().Info().throttledEndTimeMillis, FirebaseDriver::kStartMillis + 500 + 3600 * 1000);
  d.Advance(2599.5f);  // the next fetch, at 3601 s, is past the first one's hour
  EXPECT_EQ(Fetch(d), TaskStatus::Completed);
  EXPECT_EQ(Fetch(d), TaskStatus::Faulted);    // the one at 1001 s still counts
}

TEST_F(FirebaseStandInTest, NoLimitNeverThrottlesAndADamagedHistoryStartsAfresh) {
  WriteValues(R"({"k": "v"})");
  std::ofstream(dir_ + "/remote_config_fetches.json") << "{\"fetches\": [1, 2,";
  FirebaseDriver& d = Relaunch(0);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(Fetch(d), TaskStatus::Completed) << i;
  FirebaseDriver& d2 = Relaunch(5);  // twelve in the hour already
  EXPECT_EQ(Fetch(d2), TaskStatus::Faulted);
}

TEST_F(FirebaseStandInTest, ValuesAreTextsAndActiveOnlyAfterActivation) {
  WriteValues(R"({"s": " 42 ", "n": 35, "f": 1e3, "b": true, "z": null, "o": {"a": [1]}})");
  FirebaseDriver& d = Relaunch();
  EXPECT_EQ(d.standIn().Info().lastFetchStatus, LastFetchStatus::Pending);  // nothing fetched yet
  ASSERT_EQ(Fetch(d), TaskStatus::Completed);
  EXPECT_EQ(d.standIn().GetValue("s"), "");  // fetched, not yet active
  ConfigInfo info = d.standIn().Info();
  EXPECT_EQ(info.lastFetchStatus, LastFetchStatus::Success);
  EXPECT_EQ(info.fetchTimeMillis, FirebaseDriver::kStartMillis + int64_t(kLatency * 1000));
  Activate(d);
  EXPECT_EQ(d.standIn().GetValue("s"), " 42 ");
  EXPECT_EQ(d.standIn().GetValue("n"), "35");
  EXPECT_EQ(d.standIn().GetValue("f"), "1000.0");
  EXPECT_EQ(d.standIn().GetValue("b"), "true");
  EXPECT_EQ(d.standIn().GetValue("z"), "");
  EXPECT_EQ(d.standIn().GetValue("o"), R"({"a":[1]})");
  EXPECT_EQ(d.standIn().GetValue("absent"), "");
}

TEST_F(FirebaseStandInTest, AMissingOrBadValuesFileIsAFailedFetchThatKeepsTheActiveValues) {
  FirebaseDriver& d = Relaunch(0);
  EXPECT_EQ(Fetch(d), TaskStatus::Faulted);  // no file
  EXPECT_EQ(d.standIn().Info().lastFetchFailureReason, FetchFailureReason::Error);
  WriteValues(R"({"k": "1"})");
  ASSERT_EQ(Fetch(d), TaskStatus::Completed);
  Activate(d);
  for (const char* bad : {"[1, 2]", "{\"k\": ", "", "\"text\""}) {
    WriteValues(bad);
    EXPECT_EQ(Fetch(d), TaskStatus::Faulted) << bad;
    EXPECT_EQ(d.standIn().Info().lastFetchStatus, LastFetchStatus::Failure);
    Activate(d);
    EXPECT_EQ(d.standIn().GetValue("k"), "1") << bad;
  }
  std::filesystem::create_directory(dir_ + "/dir.json");
  StandInOptions o;
  o.installDir = dir_;
  o.valuesFile = dir_ + "/dir.json";
  StandIn s(o);
  s.thread().UseManualClock();
  TaskStatus st = TaskStatus::Completed;
  s.FetchAsync(0.0, [&](TaskStatus r) { st = r; });
  s.thread().Advance(1.0f);
  EXPECT_EQ(st, TaskStatus::Faulted);  // a folder named as the file
}

TEST_F(FirebaseStandInTest, ACacheExpirationServesYoungValuesWithoutAskingTheService) {
  WriteValues(R"({"k": "1"})");
  FirebaseDriver& d = Relaunch(1);
  ASSERT_EQ(Fetch(d), TaskStatus::Completed);
  auto st = std::make_shared<TaskStatus>(TaskStatus::Faulted);
  d.standIn().FetchAsync(60.0, [st](TaskStatus s) { *st = s; });
  d.Advance(kLatency);
  EXPECT_EQ(*st, TaskStatus::Completed);  // not counted, so not throttled
  EXPECT_EQ(Fetch(d), TaskStatus::Faulted);  // expiration 0 asks the service: the second in the hour
}

TEST_F(FirebaseStandInTest, TheRegistrationTokenIsMadeOncePrivateAndDeliveredOnTheMainThread) {
  std::vector<std::string> lines;
  std::mutex m;
  eng::log::SetSink([&](eng::log::Level, std::string_view l) {
    std::lock_guard<std::mutex> lock(m);
    lines.emplace_back(l);
  });
  FirebaseDriver& d = Relaunch();
  std::string got;
  std::thread::id where;
  uint64_t id = d.standIn().Subscribe(
      [&](const TokenReceivedEventArgs& a) {
        got = a.token;
        where = std::this_thread::get_id();
      },
      nullptr);
  d.Advance(kLatency);
  EXPECT_TRUE(got.empty());  // answered on the service thread, handed over at the next frame
  eng::MainQueue().RunAll();
  ASSERT_EQ(got.size(), 64u);
  EXPECT_EQ(where, std::this_thread::get_id());
  struct stat st {};
  ASSERT_EQ(::stat((dir_ + "/messaging_token").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  d.standIn().Unsubscribe(id);

  // Widened by hand: the next launch narrows it again and keeps the token.
  ::chmod((dir_ + "/messaging_token").c_str(), 0644);
  FirebaseDriver& d2 = Relaunch();
  EXPECT_EQ(d2.standIn().EnsureToken(), got);
  ASSERT_EQ(::stat((dir_ + "/messaging_token").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A damaged file is replaced by a new token.
  std::ofstream(dir_ + "/messaging_token", std::ios::trunc) << "not a token";
  FirebaseDriver& d3 = Relaunch();
  std::string fresh = d3.standIn().EnsureToken();
  EXPECT_EQ(fresh.size(), 64u);
  EXPECT_NE(fresh, got);
  EXPECT_EQ(d3.standIn().EnsureToken(), fresh);

  eng::log::SetSink(nullptr);
  for (const std::string& l : lines) {
    EXPECT_EQ(l.find(got), std::string::npos) << l;
    EXPECT_EQ(l.find(fresh), std::string::npos) << l;
  }
}

TEST_F(FirebaseStandInTest, MessagesReachOnlyHandlersStillRegistered) {
  FirebaseDriver& d = Relaunch();
  std::vector<std::string> a, b;
  uint64_t ida = d.standIn().Subscribe(nullptr, [&](const FirebaseMessage& msg) { a.push_back(msg.from); });
  d.standIn().Subscribe(nullptr, [&](const FirebaseMessage& msg) { b.push_back(msg.from); });
  d.SendMessage("first");
  d.Advance(2 * kLatency);
  d.standIn().Unsubscribe(ida);  // gone before the game takes the posted message
  eng::MainQueue().RunAll();
  d.SendMessage("second");
  d.Advance(2 * kLatency);
  eng::MainQueue().RunAll();
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(b, (std::vector<std::string>{"first", "second"}));
}

TEST(FirebaseStatus, NamesReadBackCaseInsensitiveWithOrWithoutPrefix) {
  DependencyStatus s = DependencyStatus::Available;
  ASSERT_TRUE(ParseDependencyStatus("missing", &s));
  EXPECT_EQ(s, DependencyStatus::UnavailableMissing);
  ASSERT_TRUE(ParseDependencyStatus("UnavailableUpdaterequired", &s));
  EXPECT_EQ(s, DependencyStatus::UnavailableUpdaterequired);
  ASSERT_TRUE(ParseDependencyStatus("AVAILABLE", &s));
  EXPECT_EQ(s, DependencyStatus::Available);
  EXPECT_FALSE(ParseDependencyStatus("gone", &s));
  EXPECT_FALSE(ParseDependencyStatus("", &s));
  for (int i = 0; i <= int(DependencyStatus::UnavailableOther); ++i) {
    ASSERT_TRUE(ParseDependencyStatus(ToString(DependencyStatus(i)), &s));
    EXPECT_EQ(int(s), i);
  }
}

// Without a driver, a headless run's stand-in answers by the frames, not by the wall clock.
TEST(FirebaseHeadless, AnswersFollowTheFramesOfAHeadlessRun) {
  sdk::firebase::RegisterSettings();
  harness::Harness::Options o;
  o.args = {"--firebase-latency", "0.5", "--firebase-status", "permission"};
  harness::Harness h(o);
  std::shared_ptr<Services> s = Connect();
  ASSERT_TRUE(s);
  auto status = std::make_shared<std::optional<DependencyStatus>>();
  s->app().CheckAndFixDependenciesAsync([status](DependencyStatus st) { *status = st; });
  h.Seconds(0.45f);
  EXPECT_FALSE(status->has_value());
  h.Seconds(0.1f);
  ASSERT_TRUE(status->has_value());
  EXPECT_EQ(**status, DependencyStatus::UnavailablePermission);
}

}  // namespace

namespace {

// The game's fetch completion activates from the service thread. When the stand-in ends (a quit
// or the end of a run) while that completion runs, the completion still finds the stand-in
// whole: its activation is dropped, nothing is called on a thread that is gone.
TEST(FirebaseEnd, AFetchCompletingWhileTheStandInEndsActivatesNothingAndDoesNotCrash) {
  const std::string dir = harness::MakeTempDir("firebase-end");
  std::ofstream(dir + "/remote_config.json") << R"({"inter_frequency":"20"})";
  StandInOptions o;
  o.installDir = dir;
  o.service.latency = 0.0f;
  auto standIn = std::make_unique<StandIn>(o);
  RemoteConfig* rc = &standIn->remoteConfig();
  std::mutex m;
  std::condition_variable cv;
  bool entered = false, go = false;
  std::atomic<bool> activationRan{false};
  rc->FetchAsync(0.0, [&, rc](TaskStatus) {
    {
      std::unique_lock<std::mutex> lock(m);
      entered = true;
      cv.notify_all();
      cv.wait(lock, [&] { return go; });
    }
    rc->ActivateAsync([&](bool) { activationRan = true; });
  });
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return entered; });
  }
  sdk::ServiceThread* thread = &standIn->thread();
  std::thread ender([&] { standIn.reset(); });
  while (!thread->stopped()) std::this_thread::yield();  // the end has begun
  {
    std::lock_guard<std::mutex> lock(m);
    go = true;
  }
  cv.notify_all();
  ender.join();
  EXPECT_FALSE(activationRan);
  std::filesystem::remove_all(dir);
}

TEST(FirebaseEnd, AStoppedServiceThreadDropsNewJobsAndStoppingTwiceIsHarmless) {
  sdk::ServiceThread t("end-test");
  t.UseManualClock();
  std::atomic<int> ran{0};
  t.Schedule(0.0f, [&] { ++ran; });
  t.RunDue();
  EXPECT_EQ(ran, 1);
  t.Schedule(1.0f, [&] { ++ran; });  // queued: dropped by the stop
  t.Stop();
  EXPECT_EQ(t.Schedule(0.0f, [&] { ++ran; }), 0u);
  t.Stop();
  t.Advance(2.0f);
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(t.pending(), 0u);
}

}  // namespace
