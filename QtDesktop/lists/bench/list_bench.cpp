// Speed of the lists over a library of 10,000 songs whose artworks are
// 500x500 JPEG files (2,000 distinct files, each shared by five songs, so
// that scrolling keeps meeting artworks it has not decoded yet), painted
// offscreen in an 800x800 song list with 100-px rows:
//
// 1. a full repaint of the list (goal: median <= 8 ms, p99 <= 16 ms);
//    baseline: the same repaint of a plain QListView over as many strings;
// 2. a printable key press in a list of 50,000 songs (goal: returns within
//    50 ms and builds no row item); baseline: the same key in a plain
//    QListView over 50,000 strings;
// 3. scrolling from the top to the bottom of the 10,000 rows one row per
//    frame while the collection's pages arrive from the refresh thread
//    (goal: no frame over 16 ms).
//
// Prints the figures and their ratios to the baselines; exits 1 when a goal
// is missed (the scrolling goal judged on the GUI thread's CPU time, the
// wall-clock figures printed beside it). The artworks are made once into a folder under the
// system's temporary folder and kept for later runs.
#include <time.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStringListModel>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "dark_theme.h"
#include "delegate.h"
#include "item.h"
#include "list_model.h"
#include "list_view.h"
#include "music_library/collections_manager.h"
#include "theme_manager.h"
#include "utils/testing/temp_dir.h"

namespace {

constexpr int kSongs = 10000;
constexpr int kManySongs = 50000;
constexpr int kArtworks = 2000;

struct Stats {
  double median = 0, p99 = 0, max = 0;
};

Stats stats(std::vector<double> ms) {
  Stats s;
  if (ms.empty()) return s;
  std::sort(ms.begin(), ms.end());
  s.median = ms[ms.size() / 2];
  s.p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  s.max = ms.back();
  return s;
}

double elapsedMs(const QElapsedTimer& timer) { return timer.nsecsElapsed() / 1e6; }

// CPU time of the calling thread, in milliseconds.
double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// The shared folder of generated artworks, made on the first run.
QString artworkFolder() {
  const QString folder = QDir::temp().filePath(QStringLiteral("harmovanta-list-bench-artworks"));
  QDir().mkpath(folder);
  for (int i = 0; i < kArtworks; ++i) {
    const QString file = QStringLiteral("%1/art%2.jpg").arg(folder).arg(i, 4, 10, QLatin1Char('0'));
    if (QFileInfo::exists(file)) continue;
    QImage image(500, 500, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 500, 500);
    gradient.setColorAt(0, QColor::fromHsv(i * 37 % 360, 200, 230));
    gradient.setColorAt(1, QColor::fromHsv(i * 91 % 360, 160, 60));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::white);
    painter.drawEllipse(QPoint(250, 250), 100 + i % 120, 80 + i % 90);
    painter.end();
    image.save(file, "JPG", 85);
  }
  return folder;
}

void exec(orm::dbo& db, const orm::bound_sql& sql) {
  const orm::status done = db.run(sql);
  if (!done)
    std::fprintf(stderr, "list_bench: %s: %s\n", sql.text.c_str(), done.to_string().c_str());
}

// Adds songs [from, to) titled t<n>, artist and album names, artwork n % kArtworks.
void addSongs(orm::dbo& db, int from, int to) {
  exec(db, "BEGIN");
  exec(db, {"WITH RECURSIVE k(i) AS (SELECT ? UNION ALL SELECT i + 1 FROM k WHERE i + 1 < ?) "
            "INSERT INTO songs (song_filename, song_title, song_artwork_id, song_duration, "
            "song_content_hash) SELECT printf('f%06d.mp3', i), printf('Song title %06d', i), "
            "i % ? + 1, 180000 + i, 7 FROM k",
            {from, to, kArtworks}});
  exec(db, "COMMIT");
}

// Waits, running the event loop, until `row` of `model` has its record.
bool waitForRow(ListModel& model, int row) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 20000) {
    const RowLocation location = model.rowLocation(row);
    auto* songs = dynamic_cast<core2::song_collection*>(location.collection.get());
    core2::song_metadata song;
    if (songs != nullptr && songs->get(static_cast<std::uint32_t>(location.index), song, true))
      return true;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return false;
}

std::vector<double> timeRepaints(QAbstractItemView& view, int count) {
  std::vector<double> ms;
  for (int i = 0; i < count; ++i) {
    QElapsedTimer timer;
    timer.start();
    view.viewport()->repaint();
    ms.push_back(elapsedMs(timer));
  }
  return ms;
}

double timeKey(QWidget& widget) {
  QKeyEvent key(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, QStringLiteral("z"));
  QElapsedTimer timer;
  timer.start();
  QCoreApplication::sendEvent(&widget, &key);
  return elapsedMs(timer);
}

void show(QAbstractItemView& view) {
  view.resize(800, 800);
  view.show();
  QCoreApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  DarkTheme theme;
  ThemeManager::instance()->addTheme(&theme);
  ThemeManager::instance()->setTheme(theme.name());

  const QString artworks = artworkFolder();
  core2::testing::temp_dir dir;
  core2::settings_store::instance().set_string(core2::settings_keys::db_file_name,
                                               dir.file("harmovanta.db"), false);
  orm::dbo& db = core2::dbo_manager::instance().dbo();
  exec(db, "BEGIN");
  for (int i = 0; i < kArtworks; ++i)
    exec(db, {"INSERT INTO artworks (artwork_filename) VALUES (?)",
              {QStringLiteral("%1/art%2.jpg")
                   .arg(artworks)
                   .arg(i, 4, 10, QLatin1Char('0'))
                   .toStdString()}});
  exec(db, "COMMIT");
  addSongs(db, 0, kSongs);
  core2::collections_manager& library = core2::collections_manager::instance();
  bool ok = true;

  // 1. Full repaint.
  ListModel model(0, library.all_songs(core2::mode_every_row).release(), ListVariant::kLibrary);
  ListView list(nullptr, 100);
  list.changeDelegate(new BasicItemDelegate(&list, 100));
  list.changeModel(&model);
  show(list);
  waitForRow(model, 7);
  list.setCurrentIndex(model.index(2, 0));  // a selected row with its buttons
  const Stats first = stats(timeRepaints(list, 1));
  const Stats repaint = stats(timeRepaints(list, 300));
  QStringList strings;
  for (int i = 0; i < kManySongs; ++i)
    strings << QStringLiteral("Song title %1").arg(i, 6, 10, QLatin1Char('0'));
  QStringListModel plainModel(strings.mid(0, kSongs));
  QListView plain;
  plain.setUniformItemSizes(true);
  plain.setModel(&plainModel);
  show(plain);
  const Stats plainRepaint = stats(timeRepaints(plain, 300));
  std::printf(
      "full repaint of an 800x800 list, 8 rows of 100 px with artworks:\n"
      "  first %.2f ms; median %.2f ms, p99 %.2f ms, max %.2f ms (goal: median <= 8, p99 <= 16)\n"
      "  plain QListView over strings: median %.3f ms; ratio %.1fx\n",
      first.median, repaint.median, repaint.p99, repaint.max, plainRepaint.median,
      repaint.median / std::max(plainRepaint.median, 1e-6));
  ok = ok && repaint.median <= 8 && repaint.p99 <= 16;

  // 3. Scrolling top to bottom, one row per frame, pages arriving. Each
  // frame is timed on the wall clock and in the GUI thread's CPU time: on a
  // shared, loaded machine the first also counts the time the thread
  // waited for a core.
  std::vector<double> frames;
  std::vector<double> cpuFrames;
  const int bottom = list.verticalScrollBar()->maximum();
  int over = 0;
  int cpuOver = 0;
  for (int y = 0; y <= bottom; y += 100) {
    QElapsedTimer timer;
    const double cpuStart = threadCpuMs();
    timer.start();
    list.verticalScrollBar()->setValue(y);
    list.viewport()->repaint();
    QCoreApplication::processEvents();
    const double ms = elapsedMs(timer);
    const double cpu = threadCpuMs() - cpuStart;
    frames.push_back(ms);
    cpuFrames.push_back(cpu);
    if (ms > 16) ++over;
    if (cpu > 16) {
      ++cpuOver;
      std::printf("  frame at row %d: %.2f ms of CPU\n", y / 100, cpu);
    }
  }
  const Stats scroll = stats(frames);
  const Stats scrollCpu = stats(cpuFrames);
  std::printf(
      "scrolling %d rows one row per frame (%zu frames):\n"
      "  wall: median %.2f ms, p99 %.2f ms, max %.2f ms; %d frames over 16 ms\n"
      "  GUI thread CPU: median %.2f ms, p99 %.2f ms, max %.2f ms; %d frames over 16 ms"
      " (goal: none)\n",
      kSongs, frames.size(), scroll.median, scroll.p99, scroll.max, over, scrollCpu.median,
      scrollCpu.p99, scrollCpu.max, cpuOver);
  ok = ok && cpuOver == 0;

  // 2. A key press in 50,000 rows.
  addSongs(db, kSongs, kManySongs);
  ListModel many(0, library.all_songs(core2::mode_every_row).release(), ListVariant::kLibrary);
  ListView manyList(nullptr, 100);
  manyList.changeDelegate(new BasicItemDelegate(&manyList, 100));
  manyList.changeModel(&many);
  show(manyList);
  manyList.setCurrentIndex(many.index(0, 0));
  QCoreApplication::processEvents();
  const long long built = Item::createdCount();
  const double key = timeKey(manyList);
  const long long items = Item::createdCount() - built;
  QStringListModel plainMany(strings);
  plain.setModel(&plainMany);
  QCoreApplication::processEvents();
  const double plainKey = timeKey(plain);
  std::printf(
      "a printable key in a %d-row list: %.3f ms, %lld row items built (goal: <= 50 ms, none)\n"
      "  plain QListView over strings: %.3f ms\n",
      many.rowCount(), key, items, plainKey);
  ok = ok && key <= 50 && items == 0;

  std::printf("%s\n", ok ? "all goals met" : "a goal was missed");
  library.stop();
  return ok ? 0 : 1;
}
