// startup_bench: the program's start-up in process, from the QApplication
// to the first painted main window, with a library of 20,000 songs already
// imported, against the same start with an empty library (the baseline of
// the same run). Each start runs in a child process of its own (the core's
// services are process-wide); one start warms the caches, then five are
// measured and their median shown. Also shown: the resident memory at the
// first paint, and the CPU time the idle program uses over two seconds
// with nothing playing.
//
// First on Qt's offscreen platform; then, when Xvfb is installed, on a
// display of its own (1280x800), where the display and graphics libraries
// and the fonts are loaded as on a desktop: the 20,000-song start against
// a bare Qt window (a QWidget of the same size) started the same way in
// the same run, with the proportional set size (PSS) of each at its first
// paint.
//
// Goals: at most 1.0 s to the first paint, at most 150 MB resident, idle
// CPU near 0; under Xvfb, at most 2.5 times the bare window's PSS and
// within 1.0 s of its first paint.
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_child.h"
#include "main_window.h"
#include "utils/bench/bench_support.h"

namespace {

struct Sample {
  double startSeconds = 0;
  double residentMb = 0;
  double pssMb = 0;
  double idleCpuPercent = 0;
};

// This process's proportional set size: its private pages, and its share
// of the pages it shares with other processes (the libraries).
double pssMb() {
  std::ifstream rollup("/proc/self/smaps_rollup");
  std::string key;
  long kb = 0;
  while (rollup >> key) {
    if (key == "Pss:") {
      rollup >> kb;
      return kb / 1024.0;
    }
    rollup.ignore(1 << 12, '\n');
  }
  return 0;
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double residentMb() { return core2::bench::resident_kb() / 1024.0; }

// Runs the event loop until `paint` has seen a paint event; the time since
// `begin` and the memory at that moment.
Sample atFirstPaint(QApplication& app, const bench_child::FirstPaint& paint,
                    std::chrono::steady_clock::time_point begin) {
  while (!paint.painted) app.processEvents(QEventLoop::AllEvents, 10);
  Sample sample;
  sample.startSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  sample.residentMb = residentMb();
  sample.pssMb = pssMb();
  return sample;
}

// One start in this (child) process; writes the sample to `fd`.
[[noreturn]] void startOnce(int fd, bool measureIdle) {
  const auto begin = std::chrono::steady_clock::now();
  int argc = 1;
  char name[] = "harmovanta";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  bench_child::FirstPaint paint;
  MainWindow* window = bench_child::returningStart(app, paint);
  Sample sample = atFirstPaint(app, paint, begin);
  if (measureIdle) {
    // Let the start-up's own work settle, then watch the idle program.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1000) app.processEvents(QEventLoop::AllEvents, 50);
    const double cpuBefore = cpuSeconds();
    QElapsedTimer idle;
    idle.start();
    QTimer::singleShot(2000, &app, &QApplication::quit);
    app.exec();
    sample.idleCpuPercent = 100.0 * (cpuSeconds() - cpuBefore) / (idle.elapsed() / 1000.0);
  }
  (void)window;
  bench_child::send(fd, sample);  // the measured part ends here
}

// The baseline under a display: a bare window of the main window's size,
// started the same way; writes the sample to `fd`.
[[noreturn]] void bareWindow(int fd) {
  const auto begin = std::chrono::steady_clock::now();
  int argc = 1;
  char name[] = "bare";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  bench_child::FirstPaint paint;
  app.installEventFilter(&paint);
  QWidget window;
  window.resize(1280, 800);
  window.show();
  Sample sample = atFirstPaint(app, paint, begin);
  bench_child::send(fd, sample);
}

bool runChild(Sample& out, bool measureIdle) {
  return bench_child::run(out, [measureIdle](int fd) { startOnce(fd, measureIdle); });
}

// One warm-up start of `child`, then five measured ones; their medians.
bool fiveStarts(const std::function<void(int)>& child, Sample& result) {
  std::vector<Sample> samples;
  if (!bench_child::warmThenRun(5, child, samples)) return false;
  std::vector<double> starts, memory, pss;
  for (const Sample& sample : samples) {
    starts.push_back(sample.startSeconds);
    memory.push_back(sample.residentMb);
    pss.push_back(sample.pssMb);
  }
  result.startSeconds = bench_child::median(starts);
  result.residentMb = bench_child::median(memory);
  result.pssMb = bench_child::median(pss);
  return true;
}

bool measure(const char* label, Sample& result) {
  if (!fiveStarts([](int fd) { startOnce(fd, false); }, result)) return false;
  Sample idle;
  if (!runChild(idle, true)) return false;
  result.idleCpuPercent = idle.idleCpuPercent;
  std::printf(
      "%-22s start to first paint %.3f s (median of 5 warm starts), resident %.1f MB, "
      "idle CPU %.2f %%\n",
      label, result.startSeconds, result.residentMb, result.idleCpuPercent);
  return true;
}

// An Xvfb server of this benchmark's own, on the first free display; ended
// (by its process id) with the object.
class Xvfb {
 public:
  Xvfb() {
    int ends[2];
    if (pipe(ends) != 0) return;
    _pid = fork();
    if (_pid == 0) {
      close(ends[0]);
      const std::string fd = std::to_string(ends[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten",
             "tcp", "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ends[1]);
    // The server writes its display number once it accepts clients.
    pollfd ready{ends[0], POLLIN, 0};
    char text[16] = {};
    if (_pid > 0 && poll(&ready, 1, 20000) == 1 && read(ends[0], text, sizeof text - 1) > 0)
      _display = ":" + std::to_string(std::atoi(text));
    close(ends[0]);
  }
  ~Xvfb() {
    if (_pid <= 0) return;
    kill(_pid, SIGTERM);
    waitpid(_pid, nullptr, 0);
  }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  // ":N", or empty when the server did not start.
  const std::string& display() const { return _display; }

 private:
  pid_t _pid = -1;
  std::string _display;
};

// The 20,000-song start and the bare window under Xvfb; false when it
// could not run (no Xvfb, a start that failed).
bool underXvfb(bool& met) {
  Xvfb server;
  if (server.display().empty()) {
    std::printf("under Xvfb: not measured (no Xvfb server started)\n");
    return false;
  }
  setenv("DISPLAY", server.display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  Sample bare, full;
  if (!fiveStarts(bareWindow, bare) || !fiveStarts([](int fd) { startOnce(fd, false); }, full)) {
    std::printf("under Xvfb: a start failed\n");
    return false;
  }
  std::printf(
      "under Xvfb, bare Qt window: first paint %.3f s, PSS %.1f MB (resident %.1f MB)\n"
      "under Xvfb, 20,000 songs:   first paint %.3f s, PSS %.1f MB (resident %.1f MB)\n"
      "under Xvfb, ratio to the bare window: time %.2fx (+%.3f s), PSS %.2fx\n",
      bare.startSeconds, bare.pssMb, bare.residentMb, full.startSeconds, full.pssMb,
      full.residentMb, full.startSeconds / bare.startSeconds, full.startSeconds - bare.startSeconds,
      full.pssMb / bare.pssMb);
  const bool timeMet = full.startSeconds - bare.startSeconds <= 1.0;
  const bool pssMet = full.pssMb <= 2.5 * bare.pssMb;
  std::printf("goals under Xvfb: within 1.0 s of the bare window: %s; PSS <= 2.5x its: %s\n",
              timeMet ? "met" : "MISSED", pssMet ? "met" : "MISSED");
  met = timeMet && pssMet;
  return true;
}

}  // namespace

int main() {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("HARMOVANTA_SERVICE_URL", "http://127.0.0.1:9", 1);  // nothing leaves the machine
  QTemporaryDir emptyHome, fullHome;
  if (!emptyHome.isValid() || !fullHome.isValid()) return 1;
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_MUSIC_DIR");

  Sample baseline, full;
  setenv("HOME", QFile::encodeName(emptyHome.path()).constData(), 1);
  if (!measure("empty library:", baseline)) return 1;

  setenv("HOME", QFile::encodeName(fullHome.path()).constData(), 1);
  const std::string fill = std::string(HV_LIBRARY_FILL) + " '" + fullHome.path().toStdString() +
                           "/.local/share/Harmovanta' 20000 >/dev/null";
  if (std::system(fill.c_str()) != 0) return 1;
  if (!measure("20,000 songs:", full)) return 1;

  std::printf("ratio to the empty library: start %.2fx, memory %.2fx\n",
              full.startSeconds / baseline.startSeconds, full.residentMb / baseline.residentMb);
  std::printf("goals: start <= 1.0 s: %s; resident <= 150 MB: %s; idle CPU near 0 (< 1 %%): %s\n",
              full.startSeconds <= 1.0 ? "met" : "MISSED",
              full.residentMb <= 150 ? "met" : "MISSED",
              full.idleCpuPercent < 1.0 ? "met" : "MISSED");
  bool xvfbMet = false;
  underXvfb(xvfbMet);
  return 0;
}
