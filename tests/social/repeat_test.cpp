// A headless run with the embedded services repeats: the social network, the backend, remote
// configuration and messaging answer on the frame loop's clock, so one seed and one script give
// the same state dump, byte for byte, and a scripted login completes within the script.
#include "content/content.h"
#include "engine/app/script.h"
#include "sdk/backend/transport.h"
#include "services/MyFireBaseRemoteConfig.h"
#include "social_fixture.h"

namespace socialtest {
namespace {

// One run: lose, No thanks, Connect, type a name, create the account; the dump 8 s later. The
// new account's social and backend ids follow the run's seed (they are no secrets), so every
// byte must repeat, the ids too.
struct Played {
  std::string dump;
  std::string deviceSecret, accessToken;  // the new account's, from the files that keep them
};

Played PlayOnceKeepingSecrets(const std::vector<std::string>& extraArgs, uint64_t seed = 7) {
  EnsureScenes();
  sdk::analytics::ClearSentEvents();
  sdk::backend::RegisterBackendSettings();
  sdk::facebook::RegisterSettings();
  MyFireBaseRemoteConfig::RegisterSettings();
  harness::Harness::Options o;
  o.seed = seed;
  o.args = extraArgs;
  harness::Harness h(o);
  eng::InstallScreenLayer(h.app());
  h.LoadScene("main");
  std::vector<std::string> errors;
  eng::InstallScriptEvents(h.app(), eng::ParseScript("at 2.0 button btnNoThanks\n"
                                                     "at 3.5 button btnConnect\n"
                                                     "at 4.0 type Ann\n"
                                                     "at 4.2 button btnSocialCreate\n",
                                                     errors));
  EXPECT_TRUE(errors.empty());
  h.Seconds(1.0f);
  ManagerUI::instance->OnLose();
  h.UnscaledSeconds(7.0f);
  auto j = Json::parse(content::DumpStateText(), nullptr, false);
  EXPECT_TRUE(j.is_object());
  if (!j.is_object()) return {};
  Played out;
  Json accounts = Json::parse(ReadAll(sdk::facebook::AccountsFilePath()), nullptr, false);
  Json token = Json::parse(ReadAll(sdk::facebook::TokenFilePath()), nullptr, false);
  if (accounts.is_array() && !accounts.empty() && accounts.back().is_object())
    out.deviceSecret = accounts.back().value("DeviceSecret", "");
  if (token.is_object()) out.accessToken = token.value("AccessToken", "");
  EXPECT_EQ(j["social"]["isLoggedOnPlayFab"], true) << j["social"].dump();
  EXPECT_EQ(j["social"]["facebookUserName"], "Ann");
  EXPECT_FALSE(j["social"]["facebookUserId"].get<std::string>().empty());
  EXPECT_FALSE(j["social"]["playFabUserId"].get<std::string>().empty());
  out.dump = j.dump(1);
  return out;
}

std::string PlayOnce(const std::vector<std::string>& extraArgs) { return PlayOnceKeepingSecrets(extraArgs).dump; }

TEST(RepeatTest, ThreeHeadlessRunsOfOneSeedAndScriptWithALoginGiveOneDump) {
  const std::vector<std::string> args = {"--backend-latency", "0"};
  const std::string first = PlayOnce(args);
  for (int run = 1; run < 3; ++run) {
    const std::string again = PlayOnce(args);
    EXPECT_EQ(again, first) << "run " << run;
  }
}

TEST(RepeatTest, WithTheDefaultLatencyTheScriptedLoginCompletesAndRepeats) {
  const std::string first = PlayOnce({});
  EXPECT_EQ(PlayOnce({}), first);
}

// The ids follow the seed, the secrets never do: two runs of one seed and script make the same
// account ids and different device secrets and access tokens.
TEST(RepeatTest, TheSeedGivesTheAccountIdsButNeverItsSecrets) {
  const Played a = PlayOnceKeepingSecrets({"--backend-latency", "0"});
  const Played b = PlayOnceKeepingSecrets({"--backend-latency", "0"});
  EXPECT_EQ(a.dump, b.dump);
  ASSERT_FALSE(a.deviceSecret.empty());
  ASSERT_FALSE(a.accessToken.empty());
  EXPECT_NE(a.deviceSecret, b.deviceSecret);
  EXPECT_NE(a.accessToken, b.accessToken);
  // Another seed, other ids.
  auto ids = [](const std::string& dump) {
    Json j = Json::parse(dump, nullptr, false);
    return j.is_object() ? j["social"]["facebookUserId"].dump() + j["social"]["playFabUserId"].dump() : std::string();
  };
  const Played c = PlayOnceKeepingSecrets({"--backend-latency", "0"}, 8);
  EXPECT_FALSE(ids(a.dump).empty());
  EXPECT_NE(ids(c.dump), ids(a.dump));
}

}  // namespace
}  // namespace socialtest
