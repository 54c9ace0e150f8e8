// The store addresses the server accepts, and the remote configuration values kept in the
// database so every process of a deployment serves the same ones.
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "server_process.h"

namespace {

using namespace server_test;

int Backend(const std::string& args) {
  std::string cmd = std::string(DORV_BACKEND_BIN) + " " + args + " >/dev/null 2>&1";
  int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DbStore, ADatabaseEachConnectionWouldSeeAloneIsRefusedAtStart) {
  std::string dir = harness::MakeTempDir("store");
  for (const char* bad : {"sqlite:", "sqlite::memory:", "mysql://h/db", "dorv.db"}) {
    EXPECT_EQ(Backend("--listen 127.0.0.1:0 --db '" + std::string(bad) + "'"), 2) << bad;
    EXPECT_EQ(Backend("remote-config list --db '" + std::string(bad) + "'"), 2) << bad;
  }
}

Response Fetch(const ServerProcess& srv) { return HttpCaller(srv.url())("GetRemoteConfig", json::object(), ""); }

class RemoteValues : public ::testing::TestWithParam<std::string> {};

TEST_P(RemoteValues, EveryProcessServesTheValuesSetThroughTheServer) {
  Store store(GetParam());
  REQUIRE_STORE(store);
  std::string db = " --db '" + store.spec() + "'";
  ServerProcess one({"--db", store.spec()}), two({"--db", store.spec()});
  // No values yet: the fetch fails (the games keep their cached values).
  EXPECT_EQ(Fetch(one).body.value("error", ""), "NoRemoteConfig");
  ASSERT_EQ(Backend("remote-config set inter_frequency 25" + db), 0);
  ASSERT_EQ(Backend("remote-config set greeting 'Hello, \"world\"'" + db), 0);
  json want = {{"inter_frequency", "25"}, {"greeting", "Hello, \"world\""}};
  for (auto* srv : {&one, &two}) {
    Response r = Fetch(*srv);
    EXPECT_EQ(r.status, 200) << r.body.dump();
    EXPECT_EQ(r.body["Values"], want);
  }
  ASSERT_EQ(Backend("remote-config unset greeting" + db), 0);
  EXPECT_EQ(Fetch(two).body["Values"], json({{"inter_frequency", "25"}}));
  // Bad command lines change nothing.
  for (const char* bad : {"remote-config", "remote-config set onlykey", "remote-config set '' v", "remote-config drop x",
                          "remote-config import /nonexistent.json"}) {
    EXPECT_EQ(Backend(std::string(bad) + db), 2) << bad;
  }
  EXPECT_EQ(Fetch(one).body["Values"], json({{"inter_frequency", "25"}}));
}

TEST_P(RemoteValues, TheValuesFileOfOneProcessIsServedByTheOthers) {
  Store store(GetParam());
  REQUIRE_STORE(store);
  std::string file = harness::MakeTempDir("values") + "/remote_config.json";
  std::ofstream(file) << R"({"inter_frequency": "30", "max_cube_value": 2048})";
  ServerProcess withFile({"--db", store.spec(), "--remote-config", file});
  ServerProcess without({"--db", store.spec()});
  json want = {{"inter_frequency", "30"}, {"max_cube_value", "2048"}};
  EXPECT_EQ(Fetch(without).body["Values"], want);  // stored when the first one started
  // An edit, served at once by the process that reads the file, reaches the others with it.
  std::ofstream(file, std::ios::trunc) << R"({"inter_frequency": "45"})";
  EXPECT_EQ(Fetch(withFile).body["Values"], json({{"inter_frequency", "45"}}));
  EXPECT_EQ(Fetch(without).body["Values"], json({{"inter_frequency", "45"}}));
  // A file that cannot be read fails that process's fetch and leaves the stored values alone.
  std::ofstream(file, std::ios::trunc) << "not json";
  EXPECT_EQ(Fetch(withFile).status, 503);
  EXPECT_EQ(Fetch(without).body["Values"], json({{"inter_frequency", "45"}}));
  // A value set through the server is served by every process, the one with the file too,
  // until the file changes again.
  std::ofstream(file, std::ios::trunc) << R"({"inter_frequency": "45"})";
  ASSERT_EQ(Fetch(withFile).status, 200);
  EXPECT_EQ(Backend("remote-config set inter_frequency 50 --db '" + store.spec() + "'"), 0);
  EXPECT_EQ(Fetch(withFile).body["Values"], json({{"inter_frequency", "50"}}));
  EXPECT_EQ(Fetch(without).body["Values"], json({{"inter_frequency", "50"}}));
  // An import replaces them all.
  std::string other = file + ".2";
  std::ofstream(other) << R"({"a": "1", "b": "2"})";
  EXPECT_EQ(Backend("remote-config import '" + other + "' --db '" + store.spec() + "'"), 0);
  EXPECT_EQ(Fetch(without).body["Values"], json({{"a", "1"}, {"b", "2"}}));
}

INSTANTIATE_TEST_SUITE_P(Stores, RemoteValues, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
