#pragma once
// A dorv-backend process for tests: started with its arguments, its port read from the line it
// prints once listening (no sleeping), stopped (or killed) when the test is done. And the stores
// the server tests run against: a fresh SQLite file, or a fresh database in the throwaway
// PostgreSQL cluster that scripts/test.sh starts (its address in DORV_TEST_PG).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>
#include <libpq-fe.h>

#include "harness/harness.h"
#include "sdk/backend/service_calls.h"

namespace server_test {

using backend_test::Caller;
using nlohmann::json;
using sdk::backend::Response;

class ServerProcess {
 public:
  // Starts dorv-backend with `args` (--listen 127.0.0.1:0 unless args give --listen). Its
  // standard error goes to `stderrFile` when given (the test's own otherwise).
  explicit ServerProcess(std::vector<std::string> args, std::string stderrFile = "") : stderrFile_(std::move(stderrFile)) {
    Start(std::move(args));
  }
  ~ServerProcess() { Stop(SIGTERM); }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // SIGTERM: a clean stop; SIGKILL: the process dies on the spot. Returns the wait status
  // (-1 when it was not running).
  int Stop(int sig) {
    if (pid_ <= 0) return -1;
    ::kill(pid_, sig);
    return Wait();
  }
  // Waits for the process to end by itself (after a signal sent elsewhere); the wait status.
  int Wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    if (out_) {
      std::fclose(out_);
      out_ = nullptr;
    }
    return status;
  }

 private:
  void Start(std::vector<std::string> args) {
    bool hasListen = false;
    for (auto& a : args) hasListen = hasListen || a == "--listen";
    // The servers of these tests take score posts without a record (unverified), as the server
    // did before it refused them by default, unless a test says how it wants them.
    bool recordsSaid = false;
    for (auto& a : args) recordsSaid = recordsSaid || a == "--require-records" || a == "--accept-unverified";
    if (!recordsSaid) args.push_back("--accept-unverified");
    if (!hasListen) {
      args.push_back("--listen");
      args.push_back("127.0.0.1:0");
    }
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_ = ::fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      if (!stderrFile_.empty()) {
        int err = ::open(stderrFile_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (err >= 0) ::dup2(err, 2);
      }
      ::dup2(fds[1], 1);
      ::close(fds[0]);
      ::close(fds[1]);
      std::vector<char*> argv;
      std::string bin = DORV_BACKEND_BIN;
      argv.push_back(bin.data());
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(bin.c_str(), argv.data());
      std::_Exit(127);
    }
    ::close(fds[1]);
    out_ = ::fdopen(fds[0], "r");
    char line[256];
    // Blocks until the server says it listens, or ends (the pipe closes).
    while (std::fgets(line, sizeof line, out_)) {
      if (std::sscanf(line, "listening %d", &port_) == 1) return;
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    FAIL() << "dorv-backend did not start (exit " << WEXITSTATUS(status) << ")";
  }

  std::string stderrFile_;
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  int port_ = 0;
};

// Runs dorv-backend with `args` to its end (in `cwd` when given); its exit code (-1 when it did
// not exit by itself), with what it printed on standard output and error in `output`.
inline int RunBackendToEnd(const std::vector<std::string>& args, std::string* output, const std::string& cwd = "") {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::dup2(fds[1], 2);
    ::close(fds[0]);
    ::close(fds[1]);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) std::_Exit(126);
    std::vector<std::string> a = args;
    std::vector<char*> argv;
    std::string bin = DORV_BACKEND_BIN;
    argv.push_back(bin.data());
    for (auto& x : a) argv.push_back(x.data());
    argv.push_back(nullptr);
    ::execv(bin.c_str(), argv.data());
    std::_Exit(127);
  }
  ::close(fds[1]);
  output->clear();
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) output->append(buf, size_t(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A caller speaking HTTP to one server.
inline Caller HttpCaller(const std::string& url) {
  auto cli = std::make_shared<httplib::Client>(url);
  cli->set_read_timeout(30, 0);
  cli->set_tcp_nodelay(true);
  return [cli](const std::string& call, const json& body, const std::string& cred) {
    httplib::Headers h;
    if (!cred.empty()) h.emplace("Authorization", "Bearer " + cred);
    std::string text;
    try {
      text = body.dump();
    } catch (const nlohmann::json::type_error&) {
      // Invalid UTF-8 in a test input: send the bytes invalid, as a broken client would.
      text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      for (size_t at; (at = text.find("\xEF\xBF\xBD")) != std::string::npos;) text.replace(at, 3, "\xFF");
    }
    auto res = cli->Post(("/v1/" + call).c_str(), h, text, "application/json");
    Response r;
    if (!res) return r;
    r.status = res->status;
    r.body = json::parse(res->body, nullptr, false);
    if (!r.body.is_object()) r.body = json{{"raw", res->body}};
    return r;
  };
}

// The stores: "sqlite" or "postgres".
class Store {
 public:
  explicit Store(const std::string& kind) : kind_(kind) {
    if (kind == "sqlite") {
      spec_ = "sqlite:" + harness::MakeTempDir("server") + "/services.db";
      return;
    }
    const char* admin = std::getenv("DORV_TEST_PG");
    if (!admin || !*admin) return;  // available() is false
    static int counter = 0;
    name_ = "dorv_t_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    Admin("DROP DATABASE IF EXISTS " + name_);
    Admin("CREATE DATABASE " + name_);
    std::string base = admin;
    spec_ = base.substr(0, base.rfind('/') + 1) + name_;
  }
  ~Store() {
    if (!name_.empty()) Admin("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
  }
  bool available() const { return !spec_.empty(); }
  const std::string& spec() const { return spec_; }
  const std::string& kind() const { return kind_; }

 private:
  static void Admin(const std::string& sql) {
    PGconn* c = PQconnectdb(std::getenv("DORV_TEST_PG"));
    ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
    PGresult* r = PQexec(c, sql.c_str());
    EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQresultErrorMessage(r);
    PQclear(r);
    PQfinish(c);
  }
  std::string kind_, spec_, name_;
};

// Skips a PostgreSQL test when no cluster was started (ctest run by hand); scripts/test.sh
// always starts one.
#define REQUIRE_STORE(store)                                                                    \
  if (!(store).available()) GTEST_SKIP() << "no PostgreSQL cluster (DORV_TEST_PG); run scripts/test.sh"

}  // namespace server_test
