// rendezvous_server: runs the rendezvous stand-in on 127.0.0.1 until
// interrupted.
//
//   rendezvous_server [--port1 N] [--port2 N] [--fake-symmetric] [--drop-all]
//                     [--listen IP] [--control PATH] [--queued-pongs]
//                     [--immediate-pongs] [--online-window-ms MS]
//
// --listen puts the two UDP ports on another address of this machine (a
// scenario in network namespaces); --control opens the channel through
// which the web stand-in asks who is online (control_channel.h), a socket
// at PATH that only this user may use (webservice_server --rendezvous
// PATH). A device asked for something gets its
// PONG of a new session at once, to its last address, besides with its
// next PINGs (--immediate-pongs, the default); --queued-pongs sends it only
// with the next PINGs; --online-window-ms sets how long a device counts as online
// after its last PING (default 30000). Prints the ports on one line.
#include <pthread.h>
#include <signal.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>

#include <chrono>
#include <memory>
#include <string>

#include "control_channel.h"
#include "rendezvous_server.h"

int main(int argc, char** argv) {
  stand_in::rendezvous_options options;
  options.port1 = 42428;
  options.port2 = 42429;
  std::string control_path;
  bool usage = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port1") == 0 && i + 1 < argc) {
      options.port1 = static_cast<uint16_t>(std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--port2") == 0 && i + 1 < argc) {
      options.port2 = static_cast<uint16_t>(std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--fake-symmetric") == 0) {
      options.fake_symmetric = true;
    } else if (std::strcmp(argv[i], "--drop-all") == 0) {
      options.drop_all = true;
    } else if (std::strcmp(argv[i], "--immediate-pongs") == 0) {
      options.pong_peers_at_once = true;
    } else if (std::strcmp(argv[i], "--queued-pongs") == 0) {
      options.pong_peers_at_once = false;
    } else if (std::strcmp(argv[i], "--online-window-ms") == 0 && i + 1 < argc) {
      const int ms = std::atoi(argv[++i]);
      if (ms <= 0) usage = true;
      options.online_window = std::chrono::milliseconds(ms);
    } else if (std::strcmp(argv[i], "--control") == 0 && i + 1 < argc) {
      control_path = argv[++i];
      if (control_path.empty()) usage = true;
    } else if (std::strcmp(argv[i], "--listen") == 0 && i + 1 < argc &&
               inet_pton(AF_INET, argv[i + 1], &options.bind_ip) == 1) {
      ++i;
    } else {
      usage = true;
    }
    if (usage) {
      std::fprintf(stderr,
                   "usage: %s [--port1 N] [--port2 N] [--fake-symmetric] [--drop-all] "
                   "[--listen IP] [--control PATH] [--queued-pongs] [--immediate-pongs]\n"
                   "       [--online-window-ms MS]\n",
                   argv[0]);
      return 2;
    }
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // A write to a closed pipe or socket (a client gone, a closed standard
  // output) fails with EPIPE instead of ending the server.
  std::signal(SIGPIPE, SIG_IGN);
  stand_in::rendezvous_server server(options);
  if (!server.start()) {
    std::fprintf(stderr, "rendezvous_server: cannot bind the ports\n");
    return 1;
  }
  std::unique_ptr<stand_in::control_listener> control;
  if (!control_path.empty()) {
    control = std::make_unique<stand_in::control_listener>(server);
    std::string error;
    if (!control->start(control_path, &error)) {
      std::fprintf(stderr, "rendezvous_server: %s\n", error.c_str());
      return 1;
    }
  }
  char ip[INET_ADDRSTRLEN] = "";
  const uint32_t address = server.ip();
  inet_ntop(AF_INET, &address, ip, sizeof ip);
  std::printf("rendezvous on %s:%u and %s:%u", ip, server.port1(), ip, server.port2());
  if (control) std::printf(", control on %s", control->path().c_str());
  std::printf("\n");
  std::fflush(stdout);
  int signal = 0;
  sigwait(&signals, &signal);
  return 0;
}
