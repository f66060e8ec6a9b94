// startup_bench: the program's start-up in process on Qt's offscreen
// platform, from the QApplication to the first painted main window, with a
// library of 20,000 songs already imported, against the same start with an
// empty library (the baseline of the same run). Each start runs in a
// child process of its own (the core's services are process-wide); one
// start warms the caches, then five are measured and their median shown.
// Also shown: the resident memory at the first paint, and the CPU time the
// idle program uses over two seconds with nothing playing.
//
// Goals: at most 1.0 s to the first paint, at most 150 MB resident, idle
// CPU near 0.
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_child.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "main_window.h"
#include "startup.h"
#include "utils/bench/bench_support.h"

namespace {

struct Sample {
  double startSeconds = 0;
  double residentMb = 0;
  double idleCpuPercent = 0;
};

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double residentMb() { return core2::bench::resident_kb() / 1024.0; }

// One start in this (child) process; writes the sample to `fd`.
[[noreturn]] void startOnce(int fd, bool measureIdle) {
  const auto begin = std::chrono::steady_clock::now();
  int argc = 1;
  char name[] = "harmovanta";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  initDefaultSettings();
  core2::settings_store::instance().set_bool(core2::settings_keys::has_app_been_run_before, true,
                                             true);
  startCoreAndTheme();
  bench_child::FirstPaint paint;
  app.installEventFilter(&paint);
  MainWindow* window = MainWindow::instance();
  while (!paint.painted) app.processEvents(QEventLoop::AllEvents, 10);
  Sample sample;
  sample.startSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  sample.residentMb = residentMb();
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

bool runChild(Sample& out, bool measureIdle) {
  return bench_child::run(out, [measureIdle](int fd) { startOnce(fd, measureIdle); });
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

bool measure(const char* label, Sample& result) {
  Sample warm;
  if (!runChild(warm, false)) return false;
  std::vector<double> starts, memory;
  for (int i = 0; i < 5; ++i) {
    Sample sample;
    if (!runChild(sample, false)) return false;
    starts.push_back(sample.startSeconds);
    memory.push_back(sample.residentMb);
  }
  Sample idle;
  if (!runChild(idle, true)) return false;
  result.startSeconds = median(starts);
  result.residentMb = median(memory);
  result.idleCpuPercent = idle.idleCpuPercent;
  std::printf(
      "%-22s start to first paint %.3f s (median of 5 warm starts), resident %.1f MB, "
      "idle CPU %.2f %%\n",
      label, result.startSeconds, result.residentMb, result.idleCpuPercent);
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
  return 0;
}
