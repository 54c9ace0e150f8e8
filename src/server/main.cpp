// dorv-backend: parses the command line and runs the server until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <string>
#include <thread>

#include "backend/remote_config_command.h"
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
    server::StopServer();
  }).detach();
  return server::RunServer(o, [](int port) {
    // Tests and scripts read this line to learn the port.
    std::printf("listening %d\n", port);
    std::fflush(stdout);
  });
}
