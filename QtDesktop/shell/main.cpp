// The player's entry: the start-up and shut-down live in startup.cpp,
// where tests can drive them.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "startup.h"

namespace {

bool hasDisplay() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform != nullptr && *platform != '\0') return true;
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

}  // namespace

int main(int argc, char** argv) {
  // A write to a pipe or socket whose reader went (a sound device piped to
  // a program that ended, a dead sound server, a closed standard output) is
  // an error its caller handles, not the end of the player. Set before any
  // thread starts, so that every thread has it.
  std::signal(SIGPIPE, SIG_IGN);
  if (!hasDisplay()) {
    // The help still reaches a user without a display, before the reason
    // the player cannot open.
    for (int i = 1; i < argc; ++i) {
      if (isHelpOption(argv[i])) {
        printHelp();
        break;
      }
    }
    std::fprintf(stderr,
                 "harmovanta: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                 "start it from a desktop session\n");
    return 1;
  }
  return runProgram(argc, argv);
}
