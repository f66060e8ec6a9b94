// import_gui_bench: the whole first import of a generated library by the
// real program, with its main window up, on Qt's offscreen platform.
//
//   shell_import_bench [N] [--service]   (N files, 20000 when not given)
//   HV_IMPORT_PER_ROW=1 shell_import_bench [N]   every song stored through
//                      the per-row insert triggers, for a comparison
//
// With --service the stand-in web service runs (webservice_server, a child
// process on a free port of 127.0.0.1) and the program talks to it as to
// the real one, as `make run` has it: its start-up requests, and the
// uploads of the songs it imports. Without, the service's address leads
// nowhere.
//
// In one run:
//   - the bare TagLib loop over the same files (every file opened with its
//     audio properties, its tag and length read, on one thread): the
//     baseline;
//   - in a child process with a fresh home whose music folder is the
//     corpus: the program's start-up (core, theme, main window), which
//     starts the import of the music folder, until the import reports its
//     end (the last song stored). A timer on the GUI thread ticks every
//     5 ms; the longest gap between two ticks, less the 5 ms, is the GUI
//     thread's longest stall, counted from the window's first paint; and
//     the number of search index builds started until then (the import's
//     end starts the last one).
// Goals (at 20,000 files): the import within 3 s of the start, at most 3
// index builds, and no GUI stall of 50 ms or more. Exit status 1 when a
// goal is missed.
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "bench/bench_child.h"
#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "core/testing/peer_process.h"
#include "importer/bench/bulk_choice.h"
#include "importer/bench/import_corpus.h"
#include "main_window.h"
#include "music_library/fuzzy_manager.h"
#include "qcpp_core.h"
#include "startup.h"

namespace {

constexpr int kTickMs = 5;

struct Result {
  double importSeconds = 0;  // start-up begun to the import's end
  double firstPaintSeconds = 0;
  double longestStallMs = 0;
  double longestStallBusyMs = 0;  // of it, the time the GUI thread ran
  int stallsOver50Ms = 0;
  int songs = 0;
  unsigned indexBuilds = 0;  // started until the import's end
};

// The CPU time of the calling thread so far.
double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The child: start-up and import; writes the result to `fd`.
[[noreturn]] void importOnce(int fd) {
  const auto begin = std::chrono::steady_clock::now();
  auto since = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  };
  int argc = 1;
  char name[] = "harmovanta";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  // The corpus's covers are stand-in bytes: the image checker's warnings
  // about them would bury the figures.
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  initDefaultSettings();
  core2::settings_store::instance().set_bool(core2::settings_keys::has_app_been_run_before, true,
                                             true);
  bench_child::FirstPaint paint;
  app.installEventFilter(&paint);
  startCoreAndTheme();  // starts the import of the music folder
  MainWindow* window = MainWindow::instance();
  (void)window;

  Result result;
  QElapsedTimer clock;
  clock.start();
  qint64 lastTick = -1;
  double lastBusyMs = 0;
  QTimer watchdog;
  watchdog.setTimerType(Qt::PreciseTimer);
  QObject::connect(&watchdog, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    const double busyMs = threadCpuMs();
    if (!paint.painted) return;
    if (result.firstPaintSeconds == 0) result.firstPaintSeconds = since();
    if (lastTick >= 0) {
      const double stall = static_cast<double>(now - lastTick - kTickMs);
      if (stall > result.longestStallMs) {
        result.longestStallMs = stall;
        result.longestStallBusyMs = busyMs - lastBusyMs;
      }
      if (stall >= 50) ++result.stallsOver50Ms;
    }
    lastTick = now;
    lastBusyMs = busyMs;
    if (QCppCore::instance()->importFinished()) {
      result.importSeconds = since();
      result.indexBuilds = core2::fuzzy_manager::instance().builds_started();
      app.quit();
    }
  });
  watchdog.start(kTickMs);
  // Bounded: a run that does not end within ten minutes fails.
  QTimer::singleShot(600000, &app, &QApplication::quit);
  app.exec();
  std::int64_t songs = 0;
  const orm::query_result counted = core2::dbo_manager::instance()
                                        .dbo(core2::didDefault)
                                        .select_first_int64("SELECT COUNT(*) FROM songs", songs);
  // Uncounted, the run reports no songs and fails its check.
  if (!counted)
    std::fprintf(stderr, "songs not counted: %s\n", counted.status().to_string().c_str());
  result.songs = static_cast<int>(songs);
  bench_child::send(fd, result, result.importSeconds > 0);
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = boost::filesystem;
  bool withService = false;
  int count = 20000;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--service") == 0) {
      withService = true;
    } else {
      count = std::atoi(argv[i]);
    }
  }
  if (count <= 0 || count > 1000000) {
    std::fprintf(stderr, "usage: %s [number of files, 1 to 1000000] [--service]\n", argv[0]);
    return 2;
  }
  const fs::path music = fs::path(HV_BENCH_CORPUS_DIR) / ("import-" + std::to_string(count));
  const std::vector<std::string> paths = core2::bench::make_import_corpus(music, count);
  if (core2::bench::per_row_from_environment())
    std::printf("every song through the per-row insert triggers\n");
  core2::bench::read_every_file(paths);
  const double raw = core2::bench::raw_taglib_loop(paths);
  std::printf("bare TagLib loop:   %7.3f s  %8.0f files/s (%d files)\n", raw, count / raw, count);

  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_MUSIC_DIR");
  QTemporaryDir home;
  if (!home.isValid()) return 1;
  std::unique_ptr<core2::testing::child> service;
  if (withService) {
    service = std::make_unique<core2::testing::child>(
        std::vector<std::string>{HV_WEBSERVICE_SERVER, "--port", "0"},
        QFile::encodeName(home.filePath("webservice.log")).toStdString());
    std::string line;
    const char kListening[] = "webservice: listening on ";
    if (!service->wait_line(kListening, &line, std::chrono::seconds(30))) {
      std::printf("the stand-in web service did not start\n");
      return 1;
    }
    const std::string url = line.substr(line.find(kListening) + std::strlen(kListening));
    setenv("HARMOVANTA_SERVICE_URL", url.c_str(), 1);
    std::printf("the stand-in web service runs at %s\n", url.c_str());
  } else {
    setenv("HARMOVANTA_SERVICE_URL", "http://127.0.0.1:9", 1);  // nothing leaves the machine
  }
  setenv("HOME", QFile::encodeName(home.path()).constData(), 1);
  const fs::path config = fs::path(home.path().toStdString()) / ".config";
  fs::create_directories(config);
  std::ofstream(config / "user-dirs.dirs") << "XDG_MUSIC_DIR=\"" << music.string() << "\"\n";

  Result result;
  if (!bench_child::run(result, importOnce)) {
    std::printf("the program's import did not end\n");
    return 1;
  }
  std::printf(
      "whole first import: %7.3f s  %8.0f files/s, %d songs, from the start-up (first paint at "
      "%.3f s); %.2f x the bare TagLib loop's time\n",
      result.importSeconds, count / result.importSeconds, result.songs, result.firstPaintSeconds,
      result.importSeconds / raw);
  std::printf(
      "GUI thread: longest stall %.0f ms (of which it ran %.0f ms; the rest it waited, or "
      "other programs had the cores), %d stalls of 50 ms or more\n",
      result.longestStallMs, result.longestStallBusyMs, result.stallsOver50Ms);
  std::printf("search index builds started until the import's end: %u%s\n", result.indexBuilds,
              withService ? " (with the web service)" : "");
  const bool timeMet = count != 20000 || result.importSeconds <= 3.0;
  const bool buildsMet = result.indexBuilds <= 3;
  const bool stallMet = result.longestStallMs < 50;
  std::printf(
      "goals: import <= 3 s at 20,000 files: %s; at most 3 index builds: %s; longest stall < 50 "
      "ms: %s\n",
      timeMet ? "met" : "MISSED", buildsMet ? "met" : "MISSED", stallMet ? "met" : "MISSED");
  const bool met = timeMet && buildsMet && stallMet;
  std::printf("%s\n", met ? "goals met" : "GOAL MISSED");
  return met ? 0 : 1;
}
