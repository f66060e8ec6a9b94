// artwork_bomb_start_bench: the program's start-up in process over a
// library of 2,000 songs whose every artwork file is a PNG of 23,000 x
// 23,000 pixels (a few kilobytes on disk, 2 GB decoded), against the same
// start with a 600 x 600 artwork (the baseline of the same run). Measured:
// the GUI thread's CPU time from the QApplication to the moment when the
// main window, its song list, the now-playing view of the first song and
// that song's album page (with its header) have all been painted. Each
// start runs in a child process of its own (the core's services are
// process-wide); one warms the caches, then three are measured and their
// median shown, with the resident memory at the end.
//
// Goal: under 1 s of GUI-thread CPU with the 23,000-pixel artwork.
#include <sqlite3.h>
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <boost/make_shared.hpp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_child.h"
#include "black_png.h"
#include "main_window.h"
#include "music_library/collections_manager.h"
#include "music_player/music_player.h"
#include "np_base.h"
#include "utils/bench/bench_support.h"

namespace {

constexpr int kSongs = 2000;

struct Sample {
  double guiCpuSeconds = 0;
  // Of which: to the first paint with the list, for the now-playing view,
  // for the album page.
  double listCpuSeconds = 0, nowPlayingCpuSeconds = 0, albumCpuSeconds = 0;
  double wallSeconds = 0;
  double residentMb = 0;
  bool complete = false;
};

double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// Runs the event loop until `done` holds and a paint has followed, within
// `limitMs`; false on time-out.
template <typename Done>
bool runUntilPainted(QApplication& app, bench_child::FirstPaint& counter, Done done, int limitMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > limitMs) return false;
    app.processEvents(QEventLoop::AllEvents, 10);
  }
  const int before = counter.paints;
  while (counter.paints == before) {
    if (timer.elapsed() > limitMs) return false;
    app.processEvents(QEventLoop::AllEvents, 10);
  }
  // Whatever the paint queued (the list's rows, a header) is drawn too.
  app.processEvents(QEventLoop::AllEvents);
  return true;
}

// One start in this (child) process; writes the sample to `fd`.
[[noreturn]] void startOnce(int fd) {
  const double cpuBegin = threadCpuSeconds();
  QElapsedTimer wall;
  wall.start();
  int argc = 1;
  char name[] = "harmovanta";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  bench_child::FirstPaint counter;
  MainWindow* window = bench_child::returningStart(app, counter);
  Sample sample;
  // The window and the library's list.
  bool ok = runUntilPainted(
      app, counter, [] { return true; }, 60000);
  double mark = threadCpuSeconds();
  sample.listCpuSeconds = mark - cpuBegin;
  // The first song, as a double-click plays it (its file is missing: the
  // player pauses on it), shown in the now-playing view.
  core2::collections_manager& library = core2::collections_manager::instance();
  bool trackShown = false;
  std::string trackArtwork;
  QObject::connect(NPBase::instance(), &NPBase::track_info_changed,
                   [&](const core2::song_metadata& song, const QPixmap&) {
                     trackShown = true;
                     trackArtwork = song.artwork_filename;
                   });
  std::shared_ptr<core2::song_collection> first(library.songs_with_ids({1}).release());
  core2::music_player::instance().set_music_source(core2::mskList, first, 0);
  window->showHideNowPlaying(true);
  ok = ok && runUntilPainted(
                 app, counter, [&] { return trackShown; }, 60000);
  ok = ok && !trackArtwork.empty();
  sample.nowPlayingCpuSeconds = threadCpuSeconds() - mark;
  mark = threadCpuSeconds();
  // Its album's page, as a click on the album in the now-playing view
  // opens it.
  auto albums = library.albums(core2::mode_local_and_visible);
  auto album = boost::make_shared<core2::album_metadata>();
  ok = ok && albums && albums->get(0, *album, true) && !album->artwork_filename.empty();
  if (ok) {
    window->showHideNowPlaying(false);
    window->onNPViewAlbumClick(album);
    ok = runUntilPainted(
        app, counter, [] { return true; }, 60000);
  }
  sample.albumCpuSeconds = threadCpuSeconds() - mark;
  sample.guiCpuSeconds = threadCpuSeconds() - cpuBegin;
  sample.wallSeconds = wall.elapsed() / 1000.0;
  sample.residentMb = core2::bench::resident_kb() / 1024.0;
  sample.complete = ok;
  bench_child::send(fd, sample, ok);  // the measured part ends here
}

// Points every artwork of the library in `home` at `image`.
bool useArtwork(const QString& home, const QString& image) {
  const std::string db_path = (home + "/.local/share/Harmovanta/harmovanta.db").toStdString();
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(db_path.c_str(), &db) == SQLITE_OK;
  sqlite3_stmt* update = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "UPDATE artworks SET artwork_filename = ?", -1, &update,
                                nullptr) == SQLITE_OK;
  const std::string path = image.toStdString();
  ok = ok &&
       sqlite3_bind_text64(update, 1, path.data(), path.size(), SQLITE_TRANSIENT, SQLITE_UTF8) ==
           SQLITE_OK &&
       sqlite3_step(update) == SQLITE_DONE && sqlite3_changes(db) > 0;
  sqlite3_finalize(update);
  sqlite3_close(db);
  return ok;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// One warm-up start, then three measured ones; their medians.
bool measure(const char* label, Sample& result) {
  std::vector<Sample> samples;
  if (!bench_child::warmThenRun(3, startOnce, samples)) return false;
  std::vector<double> cpu, wall, memory, list, nowPlaying, album;
  for (const Sample& sample : samples) {
    list.push_back(sample.listCpuSeconds);
    nowPlaying.push_back(sample.nowPlayingCpuSeconds);
    album.push_back(sample.albumCpuSeconds);
    cpu.push_back(sample.guiCpuSeconds);
    wall.push_back(sample.wallSeconds);
    memory.push_back(sample.residentMb);
  }
  result.guiCpuSeconds = bench_child::median(cpu);
  result.wallSeconds = bench_child::median(wall);
  result.residentMb = bench_child::median(memory);
  std::printf(
      "%-26s GUI-thread CPU %.3f s (worst %.3f), wall %.3f s, resident %.1f MB "
      "(median of 3 warm starts)\n",
      label, result.guiCpuSeconds, *std::max_element(cpu.begin(), cpu.end()), result.wallSeconds,
      result.residentMb);
  std::printf("%-26s of which list %.3f s, now-playing %.3f s, album page %.3f s\n", "",
              bench_child::median(list), bench_child::median(nowPlaying),
              bench_child::median(album));
  return true;
}

}  // namespace

int main() {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("HARMOVANTA_SERVICE_URL", "http://127.0.0.1:9", 1);  // nothing leaves the machine
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_MUSIC_DIR");
  QTemporaryDir home, images;
  if (!home.isValid() || !images.isValid()) return 1;
  setenv("HOME", QFile::encodeName(home.path()).constData(), 1);
  const std::string fill = std::string(HV_LIBRARY_FILL) + " '" + home.path().toStdString() +
                           "/.local/share/Harmovanta' " + std::to_string(kSongs) + " >/dev/null";
  if (std::system(fill.c_str()) != 0) return 1;
  const QString normal = images.filePath(QStringLiteral("cover.png"));
  const QString bomb = images.filePath(QStringLiteral("bomb.png"));
  if (!writeFile(normal, blackPng(600)) || !writeFile(bomb, blackPng(23000))) return 1;
  std::printf("artwork files: 600 x 600 %lld bytes, 23,000 x 23,000 %lld bytes\n",
              static_cast<long long>(QFile(normal).size()),
              static_cast<long long>(QFile(bomb).size()));

  Sample baseline, bombed;
  if (!useArtwork(home.path(), normal) || !measure("600-pixel artwork:", baseline)) return 1;
  if (!useArtwork(home.path(), bomb) || !measure("23,000-pixel artwork:", bombed)) return 1;
  std::printf("ratio to the 600-pixel artwork: GUI-thread CPU %.2fx, memory %.2fx\n",
              bombed.guiCpuSeconds / baseline.guiCpuSeconds,
              bombed.residentMb / baseline.residentMb);
  std::printf("goal: GUI-thread CPU under 1 s with the 23,000-pixel artwork: %s\n",
              bombed.guiCpuSeconds < 1.0 ? "met" : "MISSED");
  return 0;
}
