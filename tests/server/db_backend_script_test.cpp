// scripts/backend.sh as an operator runs it: it exits with the server's status when the server
// cannot start, and several of them on one folder share one PostgreSQL cluster, which only the
// last to stop stops. The script runs this build's server (DORV_BACKEND_BIN).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "server_process.h"

namespace {

using namespace server_test;

const std::string kScript = std::string(DORV_SOURCE_DIR) + "/scripts/backend.sh";

// A folder for the script's data that the postgres user can reach when the tests run as root.
std::string DataFolder() {
  char tmpl[] = "/tmp/dorv-backend-test.XXXXXX";
  if (!::mkdtemp(tmpl)) return {};
  ::chmod(tmpl, 0755);
  return tmpl;
}

int RunScript(const std::string& folder, const std::string& args) {
  std::string cmd = "DORV_BACKEND_BIN='" + std::string(DORV_BACKEND_BIN) + "' DORV_BACKEND_DIR='" + folder + "' " +
                    kScript + " " + args + " >/dev/null 2>&1";
  int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(BackendScript, ExitsWithTheServersStatusWhenItCannotStart) {
  std::string folder = DataFolder();
  ASSERT_FALSE(folder.empty());
  // An address some other program holds.
  int held = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(held, 4), 0);
  socklen_t len = sizeof a;
  ::getsockname(held, reinterpret_cast<sockaddr*>(&a), &len);
  std::string port = std::to_string(ntohs(a.sin_port));
  struct Case {
    std::string args;
    int status;
  } cases[] = {
      {"--listen 127.0.0.1:" + port, 1},
      {"--listen 127.0.0.1:0 --threads 0", 2},
      {"--listen 127.0.0.1:0 --db mysql://h/db", 2},
      {"--listen 127.0.0.1:0 --db sqlite::memory:", 2},
      {"--listen 127.0.0.1:0 --no-such-setting 1", 2},
  };
  for (auto& c : cases) EXPECT_EQ(RunScript(folder, c.args), c.status) << c.args;
  ::close(held);
  std::filesystem::remove_all(folder);
}

// backend.sh in the background; its server's port from the line the server prints.
class Script {
 public:
  Script(const std::string& folder, const std::string& args) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], 1);
      ::close(fds[0]);
      ::close(fds[1]);
      ::setenv("DORV_BACKEND_BIN", DORV_BACKEND_BIN, 1);
      ::setenv("DORV_BACKEND_DIR", folder.c_str(), 1);
      std::string cmd = kScript + " " + args;
      ::execl("/bin/bash", "bash", "-c", ("exec " + cmd).c_str(), static_cast<char*>(nullptr));
      std::_Exit(127);
    }
    ::close(fds[1]);
    out_ = ::fdopen(fds[0], "r");
    char line[512];
    while (std::fgets(line, sizeof line, out_)) {
      if (std::sscanf(line, "listening %d", &port_) == 1) return;
    }
  }
  ~Script() { Stop(); }
  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Ctrl+C's signal to the script; its exit status.
  int Stop() {
    if (pid_ <= 0) return status_;
    ::kill(pid_, SIGINT);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    std::fclose(out_);
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  int port_ = 0, status_ = -1;
};

bool ClusterAnswers(const std::string& folder) {
  std::ifstream f(folder + "/pg.address");
  std::string url;
  if (!(f >> url)) return false;
  PGconn* c = PQconnectdb(url.c_str());
  bool ok = PQstatus(c) == CONNECTION_OK;
  PQfinish(c);
  return ok;
}

TEST(BackendScript, TwoOnOneFolderShareTheClusterAndTheLastStopsIt) {
  if (!std::getenv("DORV_TEST_PG")) GTEST_SKIP() << "no PostgreSQL (DORV_TEST_PG); run scripts/test.sh";
  std::string folder = DataFolder();
  ASSERT_FALSE(folder.empty());
  // Whatever happens, the cluster is stopped and the folder removed.
  struct Cleanup {
    std::string folder;
    ~Cleanup() {
      std::string pgdir = folder + "/pg";
      if (std::ifstream p(folder + "/pg.path"); p) std::getline(p, pgdir);
      std::system((std::string(DORV_SOURCE_DIR) + "/scripts/pg-cluster.sh stop '" + pgdir + "'").c_str());
      std::filesystem::remove_all(folder);
    }
  } cleanup{folder};
  {
    // Plain score posts (no game record): the server takes them unverified.
    Script first(folder, "postgres --listen 127.0.0.1:0 --accept-unverified");
    ASSERT_GT(first.port(), 0);
    Script second(folder, "postgres --listen 127.0.0.1:0 --accept-unverified");
    ASSERT_GT(second.port(), 0);
    Caller one = HttpCaller(first.url()), two = HttpCaller(second.url());
    backend_test::Player ann = backend_test::NewPlayer(one, "Ann");
    ASSERT_EQ(backend_test::Post(one, ann, 77).status, 200);

    EXPECT_EQ(first.Stop(), 0);
    // The second one's database is still there, with what the first one wrote.
    EXPECT_TRUE(ClusterAnswers(folder));
    json rows = backend_test::Top(two, ann);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].value("StatValue", 0), 77);

    EXPECT_EQ(second.Stop(), 0);
    EXPECT_FALSE(ClusterAnswers(folder));
    // Its data is kept for the next start.
    Script again(folder, "postgres --listen 127.0.0.1:0");
    ASSERT_GT(again.port(), 0);
    Caller three = HttpCaller(again.url());
    json kept = backend_test::Top(three, ann);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].value("StatValue", 0), 77);
  }
}

}  // namespace
