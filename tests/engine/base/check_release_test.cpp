// What a failed check does in a release build: it logs the error and runs the fallback, so a
// shipped game keeps running. This file builds the check as a release build does.
#ifndef NDEBUG
#define NDEBUG
#endif
#include "engine/base/check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

int Halve(int n, std::vector<std::string>& log) {
  eng::log::SetSink([&log](eng::log::Level, std::string_view m) { log.emplace_back(m); });
  DORV_CHECK(n % 2 == 0, return -1, "Halve: ", n, " is odd");
  return n / 2;
}

TEST(CheckRelease, LogsTheMessageAndRunsTheFallback) {
  std::vector<std::string> log;
  EXPECT_EQ(Halve(4, log), 2);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(Halve(3, log), -1);
  eng::log::SetSink(nullptr);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("Halve: 3 is odd"), std::string::npos) << log[0];
  EXPECT_NE(log[0].find("n % 2 == 0"), std::string::npos) << log[0];
}

}  // namespace
