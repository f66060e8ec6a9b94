// What the shell's benchmarks share: each measured start runs in a child
// process of its own (the core's services are process-wide), which sends
// its plain result struct back through a pipe; and the watch for the main
// window's first paint.
//
//   Sample s;
//   if (!bench_child::run(s, [](int fd) { ...; bench_child::send(fd, sample); })) ...
//
// Threads: the GUI thread of the process (parent or child) that uses them.
#ifndef HARMOVANTA_QTDESKTOP_SHELL_BENCH_BENCH_CHILD_H_
#define HARMOVANTA_QTDESKTOP_SHELL_BENCH_BENCH_CHILD_H_

#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "main_window.h"
#include "startup.h"

namespace bench_child {

// Notes the paint events of the widgets of the application it filters.
class FirstPaint : public QObject {
 public:
  bool painted = false;
  int paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      painted = true;
      ++paints;
    }
    return false;
  }
};

// The start of a user who has run the program before, in `app`: the
// settings' defaults, the core and the theme, then the main window, whose
// paints `paint` watches.
inline MainWindow* returningStart(QApplication& app, FirstPaint& paint) {
  initDefaultSettings();
  core2::settings_store::instance().set_bool(core2::settings_keys::has_app_been_run_before, true,
                                             true);
  startCoreAndTheme();
  app.installEventFilter(&paint);
  return MainWindow::instance();
}

// Writes `result` to `fd` and ends the child: 0 when `ok`, 1 otherwise.
// Shut-down is never measured.
template <typename Result>
[[noreturn]] void send(int fd, const Result& result, bool ok = true) {
  if (write(fd, &result, sizeof result) != sizeof result) _exit(1);
  _exit(ok ? 0 : 1);
}

// Runs `child(fd)` in a forked child, which must end with send(fd, ...);
// true when it sent a whole result and exited with 0.
template <typename Result, typename Child>
bool run(Result& out, Child child) {
  int ends[2];
  if (pipe(ends) != 0) return false;
  std::fflush(stdout);  // the child must not print the parent's buffer again
  const pid_t pid = fork();
  if (pid == 0) {
    close(ends[0]);
    child(ends[1]);
    _exit(1);
  }
  close(ends[1]);
  const bool ok = read(ends[0], &out, sizeof out) == sizeof out;
  close(ends[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One warm-up run of `child`, then `n` measured ones appended to `out`;
// false when any failed.
template <typename Result, typename Child>
bool warmThenRun(int n, Child child, std::vector<Result>& out) {
  Result warm;
  if (!run(warm, child)) return false;
  for (int i = 0; i < n; ++i) {
    Result sample;
    if (!run(sample, child)) return false;
    out.push_back(sample);
  }
  return true;
}

// The middle value of the measured runs (the upper one of an even count).
inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace bench_child

#endif  // HARMOVANTA_QTDESKTOP_SHELL_BENCH_BENCH_CHILD_H_
