#pragma once
// A PostgreSQL cluster of a test's own (scripts/pg-cluster.sh), for tests that stop and start
// their database: the cluster every other test shares must stay up. Only run where the test
// command has PostgreSQL (DORV_TEST_PG set).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <libpq-fe.h>

namespace server_test {

class OwnCluster {
 public:
  OwnCluster() {
    const char* shared = std::getenv("DORV_TEST_PG");
    if (!shared || !*shared) return;
    // Under /tmp, reachable by the postgres user when the tests run as root.
    char tmpl[] = "/tmp/dorv-db-test.XXXXXX";
    if (!::mkdtemp(tmpl)) return;
    ::chmod(tmpl, 0755);
    root_ = tmpl;
    dir_ = root_ + "/pg";
    std::string admin = Script("start " + dir_);
    if (admin.empty()) return;
    base_ = admin.substr(0, admin.rfind('/') + 1);
    Admin(admin, "CREATE DATABASE dorv");
    url_ = base_ + "dorv";
  }
  ~OwnCluster() {
    if (root_.empty()) return;
    Script("stop " + dir_);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  bool available() const { return !url_.empty(); }
  const std::string& url() const { return url_; }
  // Stops the cluster (its data kept), and starts it again on the same port; Up returns the
  // address of its "postgres" database.
  void Down() { Script("down " + dir_); }
  std::string Up() { return Script("up " + dir_); }

  static void Admin(const std::string& url, const std::string& sql) {
    PGconn* c = PQconnectdb(url.c_str());
    ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
    PGresult* r = PQexec(c, sql.c_str());
    EXPECT_TRUE(PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK)
        << PQresultErrorMessage(r);
    PQclear(r);
    PQfinish(c);
  }

 private:
  // Runs the cluster script; its printed line, "" when it failed.
  static std::string Script(const std::string& args) {
    std::string cmd = std::string(DORV_SOURCE_DIR) + "/scripts/pg-cluster.sh " + args;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return {};
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    int status = ::pclose(p);
    EXPECT_EQ(status, 0) << cmd;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return status == 0 ? out : std::string();
  }
  std::string root_, dir_, base_, url_;
};

#define REQUIRE_OWN_CLUSTER(c) \
  if (!(c).available()) GTEST_SKIP() << "no PostgreSQL cluster (DORV_TEST_PG); run scripts/test.sh"

}  // namespace server_test
