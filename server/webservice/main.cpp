// The stand-in web service as a program:
//
//   webservice_server [--port N] [--images DIR] [--db FILE] [--test-hooks]
//                     [--rendezvous PATH] [--listen IP]
//
// Keeps its state in the SQLite database FILE (in memory without --db).
// Listens on 127.0.0.1 (port 0, the default, picks a free port), prints
// "webservice: listening on http://127.0.0.1:<port>" on standard output and
// serves until SIGINT or SIGTERM. With --rendezvous the online peers come
// from the rendezvous stand-in whose control channel listens on the socket
// PATH (rendezvous_server --control PATH); --listen gives another
// address than 127.0.0.1 (a scenario in network namespaces).
#include <malloc.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "web_service.h"

namespace {

int usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s [--port N] [--images DIR] [--db FILE] [--test-hooks] [--rendezvous PATH] "
               "[--listen IP]\n",
               program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  stand_in::web_service_options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      char* end = nullptr;
      long port = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || port < 0 || port > 65535) return usage(argv[0]);
      options.port = static_cast<int>(port);
    } else if (arg == "--images" && i + 1 < argc) {
      options.images_dir = argv[++i];
    } else if (arg == "--db" && i + 1 < argc) {
      options.db_path = argv[++i];
    } else if (arg == "--rendezvous" && i + 1 < argc) {
      options.rendezvous_control = argv[++i];
      if (options.rendezvous_control.empty()) return usage(argv[0]);
    } else if (arg == "--listen" && i + 1 < argc) {
      options.listen_ip = argv[++i];
    } else if (arg == "--test-hooks") {
      options.test_hooks = true;
    } else {
      return usage(argv[0]);
    }
  }

  // What a request took is given back when it ends. With glibc's defaults
  // every one of the 64 workers gets an arena of its own, which keeps what
  // its largest request took, and the threshold above which a buffer is
  // mapped for itself rises to the largest one freed: a client refused
  // every form of 4 MB left the service holding some 800 MB, one sending
  // calls of 900 KB some 400 MB. Two arenas, and large buffers (a form, a
  // long call's text) mapped for themselves and unmapped when freed.
  mallopt(M_ARENA_MAX, 2);
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  // Block the stop signals before civetweb starts its threads, so that they
  // inherit the mask and only sigwait below receives them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // A write to a closed pipe or socket (a client gone, a closed standard
  // output) fails with EPIPE instead of ending the server.
  signal(SIGPIPE, SIG_IGN);

  stand_in::web_service service(options);
  std::string error;
  if (!service.start(&error)) {
    std::fprintf(stderr, "webservice: %s\n", error.c_str());
    return 1;
  }
  std::printf("webservice: listening on %s\n", service.url("").c_str());
  std::fflush(stdout);

  int received = 0;
  sigwait(&stop_signals, &received);
  service.stop();
  return 0;
}
