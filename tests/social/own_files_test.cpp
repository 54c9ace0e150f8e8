// The social library's own files with bad data (a number where a text belongs, a list where an
// object belongs): the bad entry is logged and ignored, start-up and Connect go on, and the
// library never stays initialising.
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "sdk/facebook/dialogs.h"
#include "social_fixture.h"

namespace socialtest {
namespace {

class OwnFilesTest : public SocialTest {
 protected:
  void SetUp() override {}  // each test boots over the files it writes
  void BootOver(const std::string& dir, std::function<void()> beforeFirstFrame = nullptr) {
    harness::Harness::Options o;
    o.dataDir = dir;
    o.keepData = true;
    Boot(o, std::move(beforeFirstFrame));
  }
  static void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
};

struct TokenCase {
  const char* name;
  const char* text;
};

class StoredTokenTest : public OwnFilesTest, public ::testing::WithParamInterface<TokenCase> {};

TEST_P(StoredTokenTest, IsDroppedWithALogLineAndTheLibraryStarts) {
  const std::string dir = harness::MakeTempDir("bad-token");
  Write(dir + "/social_token.json", GetParam().text);
  BootOver(dir);
  EXPECT_TRUE(sdk::facebook::IsInitialized());
  EXPECT_FALSE(sdk::facebook::IsLoggedIn());
  EXPECT_EQ(t().Count("SocialCheckToken"), 0u);
  EXPECT_TRUE(LoggedContaining("the stored login in")) << GetParam().name;
  EXPECT_FALSE(std::filesystem::exists(dir + "/social_token.json"));
  // Connect still offers the dialog.
  m()->LogOnFacebook(nullptr, nullptr);
  h().Frame();
  EXPECT_TRUE(sdk::facebook::DialogShown());
  Shutdown();
  std::filesystem::remove_all(dir);
}

const TokenCase kTokens[] = {
    {"UserIdIsANumber", R"({"AccessToken":"EAAtoken0123456789","UserId":42,"ExpiresAt":4102444800})"},
    {"ExpiryIsText", R"({"AccessToken":"EAAtoken0123456789","UserId":"u1","ExpiresAt":"later"})"},
    {"TokenIsANumber", R"({"AccessToken":12345,"UserId":"u1"})"},
    {"PermissionsIsText", R"({"AccessToken":"EAAtoken0123456789","Permissions":"all"})"},
    {"NotJson", R"({"AccessToken":)"},
    {"AList", R"(["EAAtoken0123456789"])"},
};
INSTANTIATE_TEST_SUITE_P(Files, StoredTokenTest, ::testing::ValuesIn(kTokens),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OwnFilesTest, ABadAccountEntryIsSkippedAndTheGoodOnesAreOffered) {
  const std::string dir = harness::MakeTempDir("bad-accounts");
  Write(dir + "/social_accounts.json", R"([
    {"UserId":"u1","Name":"Bo","DeviceSecret":"device-secret-u1"},
    {"UserId":"u2","Name":7,"DeviceSecret":"device-secret-u2"},
    {"UserId":3,"Name":"Cy","DeviceSecret":"device-secret-u3"},
    "u4",
    {"UserId":"u5","Name":"Di","DeviceSecret":"device-secret-u5"}])");
  BootOver(dir);
  m()->LogOnFacebook(nullptr, nullptr);
  h().Frame();
  EXPECT_TRUE(sdk::facebook::DialogShown());
  EXPECT_TRUE(ButtonActive("btnSocialAccount_Bo"));
  EXPECT_TRUE(ButtonActive("btnSocialAccount_Di"));
  EXPECT_FALSE(ButtonActive("btnSocialAccount_Cy"));
  EXPECT_TRUE(LoggedContaining("account 2 of"));
  EXPECT_TRUE(LoggedContaining("account 3 of"));
  EXPECT_TRUE(LoggedContaining("account 4 of"));
  // Creating one more adds it and keeps every entry, the unreadable ones as they were: no
  // account's secret is lost.
  CreateInDialog("Ed", "u6");
  AnswerSocialLogin("u6");
  Json kept = Json::parse(ReadAll(dir + "/social_accounts.json"));
  ASSERT_TRUE(kept.is_array());
  ASSERT_EQ(kept.size(), 6u);
  EXPECT_EQ(kept[1]["DeviceSecret"], "device-secret-u2");
  EXPECT_EQ(kept[2]["DeviceSecret"], "device-secret-u3");
  EXPECT_EQ(kept[3], "u4");
  EXPECT_EQ(kept[5]["UserId"], "u6");
  Shutdown();
  std::filesystem::remove_all(dir);
}

TEST_F(OwnFilesTest, ATokenCheckAnswerOfTheWrongTypeKeepsTheLoginOffline) {
  const std::string dir = harness::MakeTempDir("bad-check");
  Write(dir + "/social_token.json", R"({"AccessToken":"EAAtoken0123456789","UserId":"u1","ExpiresAt":4102444800})");
  BootOver(dir, [this] {
    ASSERT_TRUE(t().AnswerNext("SocialCheckToken", Response{200, {{"UserId", 42}, {"ExpiresAt", 4102444800LL}}}));
  });
  EXPECT_TRUE(sdk::facebook::IsInitialized());
  EXPECT_TRUE(LoggedContaining("the login check's answer cannot be read"));
  // As with a service that cannot be reached: the unexpired token stays.
  EXPECT_TRUE(sdk::facebook::IsLoggedIn());
  Shutdown();
  std::filesystem::remove_all(dir);
}

// Two profiles of one machine creating accounts at the same moment: every account's secret is
// kept (the list is read, appended to and written under its lock).
TEST(AccountList, TwoGamesAddingAccountsAtOnceLoseNone) {
  const std::string dir = harness::MakeTempDir("accounts-race");
  constexpr int kEach = 40;
  std::vector<pid_t> children;
  for (const char* profile : {"ann", "bob"}) {
    pid_t pid = fork();
    if (pid == 0) {
      eng::log::SetQuiet(true);
      eng::Settings st;
      st.headless = true;
      st.dataDir = dir;
      st.profile = profile;
      eng::App app(st);
      for (int i = 0; i < kEach; ++i) {
        const std::string id = std::string(profile) + std::to_string(i);
        sdk::facebook::detail::SaveAccount({id, id, "device-secret-" + id});
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  Json list = Json::parse(ReadAll(dir + "/social_accounts.json"), nullptr, false);
  ASSERT_TRUE(list.is_array());
  std::set<std::string> secrets;
  for (const auto& a : list) secrets.insert(a.value("DeviceSecret", ""));
  EXPECT_EQ(secrets.size(), size_t(2 * kEach));
  EXPECT_EQ(FileMode(dir + "/social_accounts.json"), 0600);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace socialtest
