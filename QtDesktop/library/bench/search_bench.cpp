// search_bench: the search field's road with a library of 50,000 songs and
// its search index, in process on Qt's offscreen platform: from the last
// key typed into the title bar's search field to the painted Everything
// list, the 240 ms debounce excluded (the timer's work is run at once after
// the key). The baseline of the same run is the Everything list painted
// again with nothing searched (the paint alone). 30 queries are measured
// after 5 warm-up ones; the median and the 90th percentile are shown.
//
// Goal: median under 50 ms.
#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "double_view.h"
#include "everything_model.h"
#include "library_view.h"
#include "main_window.h"
#include "music_library/fuzzy_manager.h"
#include "search_widget.h"
#include "startup.h"
#include "title_bar.h"

namespace {

// Notes the paint of any widget inside the list view it watches.
class PaintWatch : public QObject {
 public:
  QWidget* list = nullptr;
  bool painted = false;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && list != nullptr && watched->isWidgetType() &&
        (watched == list || list->isAncestorOf(static_cast<QWidget*>(watched))))
      painted = true;
    return false;
  }
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double percentile90(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() * 9 / 10];
}

// The Everything list in the right pane, once it stands there.
QAbstractItemView* everythingList(LibraryView* library) {
  auto* list = qobject_cast<QAbstractItemView*>(library->doubleView()->nextWidget());
  return list != nullptr && list->model() == library->everythingModel() ? list : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("HARMOVANTA_SERVICE_URL", "http://127.0.0.1:9", 1);  // nothing leaves the machine
  QTemporaryDir home;
  if (!home.isValid()) return 1;
  setenv("HOME", home.path().toUtf8().constData(), 1);
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_CONFIG_HOME");
  const std::string data = home.path().toStdString() + "/.local/share/Harmovanta";
  const std::string fill = std::string(HV_LIBRARY_FILL) + " '" + data + "' 50000 >/dev/null";
  if (std::system(fill.c_str()) != 0) return 1;

  QApplication app(argc, argv);
  initDefaultSettings();
  core2::settings_store::instance().set_bool(core2::settings_keys::has_app_been_run_before, true,
                                             true);
  startCoreAndTheme();
  MainWindow* window = MainWindow::instance();
  window->resize(1100, 700);
  LibraryView* library = window->libraryView();
  SearchWidget* search = window->titleBar()->searchWidget();
  QLineEdit* field = search->lineEdit();

  // The index over the 50,000 songs.
  core2::fuzzy_manager& index = core2::fuzzy_manager::instance();
  index.rebuild();
  if (!index.wait_until_idle(std::chrono::minutes(5))) return 1;
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 1000) app.processEvents(QEventLoop::AllEvents, 20);

  PaintWatch watch;
  app.installEventFilter(&watch);
  auto waitPainted = [&](QElapsedTimer& clock) {
    while (!watch.painted && clock.elapsed() < 10000) {
      watch.list = everythingList(library);
      app.processEvents(QEventLoop::AllEvents, 5);
    }
    return watch.painted;
  };

  const char* kinds[] = {"track %d of album %d", "album %d", "artist %d", "genre %d"};
  std::vector<double> searches, paints;
  int hits = 0;
  for (int i = 0; i < 35; ++i) {
    char query[64];
    std::snprintf(query, sizeof query, kinds[i % 4], i % 10 + 1, 37 * i + 5);
    const QString text = QString::fromUtf8(query);
    // All but the last key, then the last one as a key press.
    field->setText(text.left(text.size() - 1));
    field->setFocus();
    watch.painted = false;
    watch.list = nullptr;
    QElapsedTimer clock;
    clock.start();
    QTest::keyClick(field, text.at(text.size() - 1).toLatin1());
    search->request_search();  // what the debounce timer does 240 ms later
    if (!waitPainted(clock)) return 1;
    const double searched = clock.nsecsElapsed() / 1e6;
    hits += library->everythingModel()->rowCount();

    // Baseline: the same list painted again, nothing searched.
    watch.painted = false;
    QElapsedTimer again;
    again.start();
    if (QAbstractItemView* list = everythingList(library)) list->viewport()->update();
    if (!waitPainted(again)) return 1;
    const double painted = again.nsecsElapsed() / 1e6;
    if (i >= 5) {
      searches.push_back(searched);
      paints.push_back(painted);
    }
  }
  const double m = median(searches);
  const double base = median(paints);
  std::printf(
      "50,000 songs: last key to painted Everything list: median %.1f ms, 90th percentile "
      "%.1f ms (%zu queries, %.1f hits each, debounce excluded); repaint alone: median %.1f ms; "
      "ratio %.1f\n",
      m, percentile90(searches), searches.size(), hits / 35.0, base, base > 0 ? m / base : 0.0);
  std::printf("goal: median under 50 ms: %s\n", m < 50.0 ? "met" : "NOT met");
  std::fflush(stdout);
  _exit(m < 50.0 ? 0 : 1);  // shut-down is not measured
}
