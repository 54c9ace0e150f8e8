// The random play test's secret check: a token in any file of the data folder is reported, but
// the login and accounts files may keep theirs as long as only the user can read them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "engine/base/log.h"
#include "harness/harness.h"
#include "player.h"

namespace {

TEST(PlaytestSecretCheck, ReportsATokenOutsideTheFilesThatKeepIt) {
  const std::string dir = harness::MakeTempDir("secrets");
  const std::string token = "tok-4f9a1c77e2b04d1e";
  eng::log::AddSecret(token);
  std::ofstream(dir + "/social_token.json") << "{\"TokenString\":\"" << token << "\"}";
  ::chmod((dir + "/social_token.json").c_str(), 0600);
  std::ofstream(dir + "/analytics.jsonl") << "{\"event\":\"login\",\"user\":\"ann\"}\n";
  EXPECT_TRUE(playtest::SecretFindings(dir).empty());

  std::ofstream(dir + "/analytics.jsonl", std::ios::app) << "{\"event\":\"x\",\"token\":\"" << token << "\"}\n";
  ::chmod((dir + "/social_token.json").c_str(), 0644);
  std::vector<std::string> found = playtest::SecretFindings(dir);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_NE(found[0].find("analytics.jsonl") == std::string::npos ? found[1].find("analytics.jsonl")
                                                                   : found[0].find("analytics.jsonl"),
            std::string::npos);
  bool modeReported = false;
  for (auto& f : found) modeReported |= f.find("social_token.json is readable by others (mode 644)") != std::string::npos;
  EXPECT_TRUE(modeReported);
  std::filesystem::remove_all(dir);
}

}  // namespace
