// crash_probe: a stand-in for the program entry in the crash tests. It
// stores the two settings the reporter reads, builds the reporter with its
// own command line and then does what its arguments say.
//
//   crash_probe [--upload-crash-reports] [action...]
//
// Environment: HV_PROBE_CRASH_DIR (the crash folder, not created here) and
// HV_PROBE_ERROR_URL (the crash-report endpoint).
//
// Actions:
//   segv            write to a page without access
//   abort           std::abort()
//   trap            an illegal instruction
//   overflow        recurse until the main thread's stack is gone
//   thread-segv     the segv of a second thread
//   two-threads     two threads fault at the same moment
//   uninstall-segv  drop the reporter again, then segv
//   wait-uploader   wait (20 s at most) until this process has no child
//                   left, then print "children left: <n>"
//   tell-uploader   print "uploader started: <0 or 1>"
//
// Prints "normal start" once the reporter has returned (the uploading copy
// ends inside it).
#include <dirent.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "crash/crash_reporter.h"
#include "utils/log.h"
#include "utils/testing/wait_until.h"

namespace {

bool has(int argc, char** argv, const char* action) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], action) == 0) return true;
  return false;
}

void segv() {
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  *static_cast<volatile int*>(page) = 1;
}

__attribute__((noinline)) int recurse(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth > (1 << 30)) return frame[0];
  return recurse(depth + 1) + frame[0];
}

void two_threads() {
  std::atomic<int> ready{0};
  auto body = [&ready] {
    ready.fetch_add(1);
    while (ready.load() < 2) {
    }
    segv();
  };
  std::thread a(body);
  std::thread b(body);
  a.join();
  b.join();
}

// The processes whose parent is this one, zombies included.
int children() {
  const std::string self = std::to_string(getpid());
  int count = 0;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return -1;
  while (dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "<pid> (<name>) <state> <ppid> ...": the name may hold anything.
    std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    char ppid[32] = {0};
    if (std::sscanf(line.c_str() + close + 1, " %c %31s", &state, ppid) == 2 && self == ppid)
      ++count;
  }
  closedir(proc);
  return count;
}

void wait_for_uploader() {
  int left = children();
  core2::testing::wait_until([&left] { return (left = children()) == 0; },
                             std::chrono::seconds(20));
  std::printf("children left: %d\n", left);
}

}  // namespace

// The probe's faults are meant. With its reporter dropped, the handler it
// found must end it as it would any program: a sanitizer's own SEGV handler
// would instead print a report and exit with its own code (1 for
// AddressSanitizer, 66 for ThreadSanitizer).
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "handle_segv=0"; }
#endif
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_options() { return "handle_segv=0"; }
#endif

int main(int argc, char** argv) {
  core2::enable_error_log();
  core2::settings_store& settings = core2::settings_store::instance();
  const char* dir = std::getenv("HV_PROBE_CRASH_DIR");
  const char* url = std::getenv("HV_PROBE_ERROR_URL");
  settings.set_string(core2::settings_keys::crash_path, dir != nullptr ? dir : "", false);
  settings.set_string(core2::settings_keys::error_server_url, url != nullptr ? url : "", false);

  if (has(argc, argv, "uninstall-segv")) {
    {
      core2::CrashReporter reporter(argc, argv);
      std::printf("normal start\n");
      std::fflush(stdout);
    }
    segv();
    return 0;
  }

  core2::CrashReporter reporter(argc, argv);
  std::printf("normal start\n");
  std::fflush(stdout);
  if (has(argc, argv, "tell-uploader"))
    std::printf("uploader started: %d\n", reporter.uploader_started() ? 1 : 0);
  if (has(argc, argv, "wait-uploader")) wait_for_uploader();
  if (has(argc, argv, "segv")) segv();
  if (has(argc, argv, "abort")) std::abort();
  if (has(argc, argv, "trap")) __builtin_trap();
  if (has(argc, argv, "overflow")) std::printf("%d\n", recurse(0));
  if (has(argc, argv, "thread-segv")) std::thread(segv).join();
  if (has(argc, argv, "two-threads")) two_threads();
  std::fflush(stdout);
  return 0;
}
