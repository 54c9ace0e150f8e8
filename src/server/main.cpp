// dorv-backend: parses the command line and runs the server until SIGINT or SIGTERM, which
// stop it cleanly (the requests in flight are answered first).
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <string>
#include <thread>

#include "backend/remote_config_command.h"
#include "engine/base/log.h"
#include "server/server.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "remote-config") return sdk::backend::RemoteConfigCommand(argc - 1, argv + 1);
  server::ServerOptions o;
  std::string error;
  bool help = false;
  if (!server::ParseServerArgs(argc, argv, &o, &error, &help)) {
    std::fprintf(stderr, "dorv-backend: %s\n", error.c_str());
    return 2;
  }
  if (help) {
    std::fputs(server::ServerUsage(), stdout);
    return 0;
  }
  if (o.showVersion) {
    std::printf("%s\n", server::ServerVersion().c_str());
    return 0;
  }
  // Every open connection takes a file descriptor: allow as many as the system lets this process.
  rlimit fds{};
  if (::getrlimit(RLIMIT_NOFILE, &fds) == 0 && fds.rlim_cur < fds.rlim_max) {
    fds.rlim_cur = fds.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &fds);
  }
  // Signals are taken by one thread, which stops the server; the rest never see them.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  std::thread([set] {
    int sig = 0;
    sigwait(&set, &sig);
    eng::log::Info("dorv-backend: stopping (", sig == SIGTERM ? "SIGTERM" : "SIGINT",
                   "): answering the requests in flight");
    server::StopServer();
  }).detach();
  return server::RunServer(o, [](int port) {
    // Tests and scripts read this line to learn the port.
    std::printf("listening %d\n", port);
    std::fflush(stdout);
  });
}
