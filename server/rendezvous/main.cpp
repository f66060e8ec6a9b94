// rendezvous_server: runs the rendezvous stand-in on 127.0.0.1 until
// interrupted.
//
//   rendezvous_server [--port1 N] [--port2 N] [--fake-symmetric] [--drop-all]
#include <pthread.h>
#include <signal.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rendezvous_server.h"

int main(int argc, char** argv) {
  stand_in::rendezvous_options options;
  options.port1 = 42428;
  options.port2 = 42429;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port1") == 0 && i + 1 < argc) {
      options.port1 = static_cast<uint16_t>(std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--port2") == 0 && i + 1 < argc) {
      options.port2 = static_cast<uint16_t>(std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--fake-symmetric") == 0) {
      options.fake_symmetric = true;
    } else if (std::strcmp(argv[i], "--drop-all") == 0) {
      options.drop_all = true;
    } else {
      std::fprintf(stderr, "usage: %s [--port1 N] [--port2 N] [--fake-symmetric] [--drop-all]\n",
                   argv[0]);
      return 2;
    }
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  stand_in::rendezvous_server server(options);
  if (!server.start()) {
    std::fprintf(stderr, "rendezvous_server: cannot bind the ports\n");
    return 1;
  }
  std::printf("rendezvous on 127.0.0.1:%u and 127.0.0.1:%u\n", server.port1(), server.port2());
  std::fflush(stdout);
  int signal = 0;
  sigwait(&signals, &signal);
  return 0;
}
