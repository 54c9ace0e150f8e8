// Secrets never reach a file the game writes in the clear: after a login, a backend error, an
// invalid result carrying the token, app events and a state dump, no file under the machine's
// data folder holds the access token, the session ticket or the device secret, except the two
// files kept for the login, which only the user can read.
#include "social_fixture.h"
#include "social/FacebookManager.h"

namespace socialtest {
namespace {

using RedactionTest = SocialTest;

TEST_F(RedactionTest, NoFileTheGameWritesHoldsTheTokenTicketOrSecret) {
  const std::string logFile = h().app().dataDir + "/game.log";
  eng::log::SetFile(logFile);
  LogInAs("Kim", "u42");
  const std::string token = Token("u42");
  const std::string ticket = "ticket-0123456789-u42";
  const std::string secret = "device-secret-u42";

  // The invalid-result report writes the raw dictionary: the token in it is redacted.
  sdk::facebook::LoginResult bad;
  bad.Cancelled = true;
  bad.ResultDictionary = {{"user_id", "u42"}, {"access_token", token}, {"nested", {{"SessionTicket", ticket}}}};
  EXPECT_FALSE(m()->ValidateResult(bad));
  EXPECT_TRUE(LoggedContaining("\"access_token\":\"[redacted]\""));
  // Any other line that happens to carry a secret is scrubbed too.
  eng::log::Info("debug: ", token, " ", ticket, " ", secret);
  EXPECT_TRUE(Logged("debug: [redacted] [redacted] [redacted]")) << log_.back();
  // App events and analytics with a secret in a parameter.
  FacebookManager::instance->LogEvent("rewarded_shown", "leak", token);
  sdk::analytics::LogEvent("leak", {{"value", token}});
  sdk::playfab::PlayFabError err;
  err.ErrorMessage = "bad ticket " + ticket;
  m()->PlayFabErrorCallback(&err);
  {
    std::ofstream dump(h().app().dataDir + "/dump.json");
    dump << content::DumpState().dump(2);
  }
  eng::log::SetFile("");

  const std::string tokenFile = sdk::facebook::TokenFilePath();
  const std::string accounts = sdk::facebook::AccountsFilePath();
  EXPECT_NE(ReadAll(tokenFile).find(token), std::string::npos);
  EXPECT_EQ(FileMode(tokenFile), 0600);
  EXPECT_NE(ReadAll(accounts).find(secret), std::string::npos);
  EXPECT_EQ(FileMode(accounts), 0600);
  int files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(h().app().machineDir)) {
    if (!e.is_regular_file()) continue;
    const std::string path = e.path().string();
    if (path == tokenFile || path == accounts) continue;
    ++files;
    const std::string text = ReadAll(path);
    EXPECT_EQ(text.find(token), std::string::npos) << path;
    EXPECT_EQ(text.find(ticket), std::string::npos) << path;
    EXPECT_EQ(text.find(secret), std::string::npos) << path;
  }
  EXPECT_GE(files, 3);  // at least the log, the event files and the dump were searched
  EXPECT_NE(ReadAll(logFile).find("[redacted]"), std::string::npos);
  // What went to the service for the app event was scrubbed as well.
  bool sent = false;
  for (const auto& c : t().history()) {
    if (c.callName != "LoginWithFacebook") {  // the one call whose body carries the token
      EXPECT_EQ(c.body.dump().find(token), std::string::npos) << c.callName;
    }
    sent = sent || (c.callName == "SocialLogAppEvent" && c.body.value("Name", "") == "rewarded_shown");
  }
  EXPECT_TRUE(sent);
}

}  // namespace
}  // namespace socialtest
