// The program's window during a run of songs that cannot be played, with
// the real core, offscreen: 2,000 songs of the library whose files are
// gone, the first one double-clicked in the Songs list. The GUI thread
// stays free for whatever else it has to do (a timer it runs is never
// held up for seconds, the time the machine gave it no processor aside),
// the now-playing view ends on the last song tried,
// the run ends with one status message that says how many songs could not
// be played, and the close button ends a run under way at once.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "audioplayer/testing/alsa_test_device.h"
#include "bottom_view.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "core_home.h"
#include "double_view.h"
#include "gui_test.h"
#include "library_view.h"
#include "list_model.h"
#include "list_view.h"
#include "main_window.h"
#include "music_player/music_player.h"
#include "music_player/player_commands_queue.h"
#include "np_base.h"
#include "np_mini_view.h"
#include "qcpp_core.h"
#include "song_info_button.h"
#include "startup.h"
#include "title_bar.h"
#include "utils/testing/wait_until.h"
#include "web_service.h"
#include "with_dark_theme.h"

namespace {

constexpr int kSongs = 2000;
// A timer of the GUI thread is never later than this while a run of
// unplayable songs goes by, nor under a storm of track changes. The fault
// both cases guard stood the window still for seconds (13-14 s under the
// storm: a cover decoded and a repaint made for every song); a machine busy
// with other tests delays a timer by far less than this bound (the probe
// leaves out the time the thread waited for a processor, not every delay
// the load brings), and a freeze of seconds still goes far beyond it.
constexpr qint64 kMostLateMs = 1500;
constexpr int kTickMs = 20;

// Runs `sql` with `text` bound to ?1 on the library file; false on error.
bool runOnLibrary(const QString& database, const char* sql, const std::string& text) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(database.toStdString().c_str(), &db) == SQLITE_OK;
  sqlite3_stmt* stmt = nullptr;
  ok = ok && sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
       sqlite3_bind_text64(stmt, 1, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) ==
           SQLITE_OK &&
       sqlite3_step(stmt) == SQLITE_DONE;
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return ok;
}

// The time the calling thread has spent runnable but waiting for a
// processor (the machine busy with other work), from the scheduler's
// statistics; 0 where the kernel keeps none.
qint64 waitedForACpuMs() {
  QFile stats(QStringLiteral("/proc/thread-self/schedstat"));
  if (!stats.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = stats.readAll().simplified().split(' ');
  return fields.size() >= 2 ? fields[1].toLongLong() / 1000000 : 0;
}

// How late a repeating timer of the GUI thread fires: the worst gap
// between two of its calls beyond its interval, less the time the thread
// waited for a processor meanwhile (a machine loaded with other work
// delays any program; what counts here is the window's own work and
// waits), and that gap as the clock saw it.
class LatenessProbe : public QObject {
 public:
  LatenessProbe() {
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] {
      const qint64 gap = clock_.restart();
      const qint64 waited = waitedForACpuMs();
      worst_ = std::max(worst_, gap - kTickMs - (waited - waited_));
      worstOnTheClock_ = std::max(worstOnTheClock_, gap - kTickMs);
      waited_ = waited;
      ++ticks_;
    });
    waited_ = waitedForACpuMs();
    clock_.start();
    timer_.start(kTickMs);
  }
  qint64 worstMs() const { return worst_; }
  qint64 worstOnTheClockMs() const { return worstOnTheClock_; }
  int ticks() const { return ticks_; }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 waited_ = 0;
  qint64 worst_ = 0;
  qint64 worstOnTheClock_ = 0;
  int ticks_ = 0;
};

class UnplayableRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    device_.use_file();
    const QString data = home_.path() + QStringLiteral("/.local/share/Harmovanta");
    const std::string fill = std::string(HV_LIBRARY_FILL) + " '" + data.toStdString() + "' " +
                             std::to_string(kSongs) + " >/dev/null";
    ASSERT_EQ(std::system(fill.c_str()), 0);
    // The songs live in <home>/Elsewhere/Artist <n>/Album <n>/, outside the
    // music folder the start imports; their files are not there.
    elsewhere_ = home_.path() + QStringLiteral("/Elsewhere");
    const QString database = data + QStringLiteral("/harmovanta.db");
    ASSERT_TRUE(runOnLibrary(database,
                             "UPDATE songs SET song_filename = ?1 || '/Artist ' || "
                             "(song_id / 40) || '/Album ' || (song_id / 10) || '/' || song_id "
                             "|| '.mp3'",
                             elsewhere_.toStdString()));
    for (int id = 1; id <= kSongs; ++id) {
      ASSERT_TRUE(QDir().mkpath(
          QStringLiteral("%1/Artist %2/Album %3").arg(elsewhere_).arg(id / 40).arg(id / 10)));
    }
    // Every album has a real cover, as the now-playing view shows it.
    const QString cover = home_.path() + QStringLiteral("/cover.jpg");
    QImage image(600, 600, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 600, 600);
    gradient.setColorAt(0, QColor(200, 80, 40));
    gradient.setColorAt(1, QColor(30, 60, 160));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    ASSERT_TRUE(image.save(cover, "JPG"));
    ASSERT_TRUE(
        runOnLibrary(database, "UPDATE artworks SET artwork_filename = ?1", cover.toStdString()));

    std::string failure;
    ASSERT_TRUE(service_.start(&failure)) << failure;
    qputenv("HARMOVANTA_SERVICE_URL", QByteArray::fromStdString(service_.url("")));
    initDefaultSettings();
    core2::settings_store::instance().set_bool(core2::settings_keys::has_app_been_run_before, true,
                                               true);
    QCppCore::instance();
    window_ = MainWindow::instance();
    ASSERT_TRUE(gui_test::waitUntil([] { return QCppCore::instance()->importFinished(); }, 60000));
    ASSERT_TRUE(
        gui_test::waitUntil([&] { return window_->bottomView()->messages().isEmpty(); }, 60000));
    ASSERT_TRUE(gui_test::showAndActivate(window_));
  }
  void TearDown() override {
    deleteMainWindow();
    QCppCore::instance()->stop();
    qunsetenv("HARMOVANTA_SERVICE_URL");
  }

  // Opens the Songs list and double-clicks its first row.
  void playFirstSong() {
    LibraryView* library = window_->libraryView();
    ASSERT_TRUE(
        gui_test::waitUntil([&] { return library->songsModel()->rowCount() == kSongs; }, 60000));
    library->onSongsSelected();
    auto* songs = qobject_cast<ListView*>(library->doubleView()->nextWidget());
    ASSERT_NE(songs, nullptr);
    ASSERT_TRUE(gui_test::waitUntil([&] { return songs->isVisible(); }));
    ASSERT_TRUE(gui_test::doubleClickRow(songs, 0));
  }
  // The status messages about songs that could not be played.
  QStringList unplayableMessages() const {
    QStringList found;
    for (const QString& text : window_->bottomView()->messages()) {
      if (text.startsWith(QStringLiteral("Unable to play")) ||
          text.contains(QStringLiteral("could not be played")))
        found.append(text);
    }
    return found;
  }
  // The same, one text (readable in a failure).
  std::string shownUnplayable() const {
    return unplayableMessages().join(QLatin1Char('|')).toStdString();
  }
  NPMiniView* nowPlaying() const {
    return qobject_cast<NPMiniView*>(window_->libraryView()->doubleView()->nextWidget());
  }

  WithDarkTheme theme_;
  core2::testing::alsa_test_device device_;
  gui_test::TemporaryHome home_;
  stand_in::web_service service_{stand_in::web_service_options()};
  QString elsewhere_;
  MainWindow* window_ = nullptr;
};

TEST_F(UnplayableRun, TheWindowStaysResponsiveAndEndsWithOneMessage) {
  core2::music_player& player = core2::music_player::instance();
  std::atomic<int> runs{0};
  std::atomic<int> passed{0};
  boost::signals2::scoped_connection reported =
      player.connect_unplayable_run([&](const core2::unplayable_run& run) {
        passed = run.count;
        ++runs;
      });
  // The run waits at its second song until "Now Playing" has slid in and
  // been drawn with its first song (the first show of the page loads the
  // image plugins and draws its background, as any first play does) and
  // the timer runs: the 1,998 songs after it are the run the timer watches.
  std::atomic<int> skipped{0};
  std::atomic<bool> watching{false};
  boost::signals2::scoped_connection each =
      player.connect_unplayable([&](const core2::song_metadata&) {
        if (++skipped == 2) core2::testing::wait_until([&] { return watching.load(); });
      });
  playFirstSong();
  ASSERT_TRUE(gui_test::waitUntil(
      [&] {
        return nowPlaying() != nullptr &&
               nowPlaying()->titleRow()->text() != QStringLiteral("Unknown") &&
               !window_->libraryView()->doubleView()->isSliding();
      },
      60000));
  window_->repaint();
  LatenessProbe probe;
  watching = true;
  const QString expected =
      QStringLiteral("%1 songs could not be played: their files are missing or damaged.")
          .arg(kSongs);
  ASSERT_TRUE(gui_test::waitUntil(
      [&] { return runs.load() == 1 && unplayableMessages().contains(expected); }, 100000))
      << shownUnplayable() << " runs " << runs.load();
  const int ticksInTheRun = probe.ticks();
  EXPECT_EQ(passed.load(), kSongs);
  // The view ends on the song the run ended with.
  const QString last = QString::fromStdString(player.current_song().title);
  ASSERT_TRUE(gui_test::waitUntil([&] { return nowPlaying()->titleRow()->text() == last; }));
  EXPECT_FALSE(player.is_playing());
  EXPECT_EQ(shownUnplayable(), expected.toStdString());
  EXPECT_GT(ticksInTheRun, 0);
  EXPECT_LT(probe.worstMs(), kMostLateMs)
      << "over " << probe.ticks() << " ticks (" << probe.worstOnTheClockMs() << " ms on the clock)";
  RecordProperty("worst_lateness_ms", static_cast<int>(probe.worstMs()));
  RecordProperty("worst_lateness_on_the_clock_ms", static_cast<int>(probe.worstOnTheClockMs()));
  RecordProperty("ticks", probe.ticks());
  gui_test::saveGrab(window_, QStringLiteral("unplayable_run_end"));
}

// The music folder renamed while the program runs: the run stops at its
// first song and says which folder is missing.
TEST_F(UnplayableRun, AMissingFolderEndsTheRunAtOnceAndIsNamed) {
  ASSERT_TRUE(QDir().rename(elsewhere_, elsewhere_ + QStringLiteral(".away")));
  core2::music_player& player = core2::music_player::instance();
  std::atomic<int> skipped{0};
  boost::signals2::scoped_connection each =
      player.connect_unplayable([&](const core2::song_metadata&) { ++skipped; });
  playFirstSong();
  ASSERT_TRUE(gui_test::waitUntil([&] { return !unplayableMessages().isEmpty(); }, 60000));
  const std::string first = player.current_song().title;
  EXPECT_EQ(shownUnplayable(), QStringLiteral("Unable to play \"%1\": the folder %2 is missing.")
                                   .arg(QString::fromStdString(first), elsewhere_)
                                   .toStdString());
  EXPECT_EQ(skipped.load(), 1);
  EXPECT_FALSE(player.is_playing());
  gui_test::saveGrab(window_, QStringLiteral("unplayable_run_missing_folder"));
}

// The now-playing view under a storm of track changes from the player's
// thread (2,000, as a player that announced every song it passed sent, or
// a burst of skips): the changes are taken coalesced, the cover is decoded
// away from the GUI thread and the view is drawn with the window's next
// paint, so the GUI thread's timer stays on time. Taken one by one, each
// change decoded the 600x600 cover and repainted the view synchronously,
// and the window stood still for seconds.
TEST_F(UnplayableRun, AStormOfTrackChangesLeavesTheWindowOnTime) {
  ASSERT_TRUE(QDir().rename(elsewhere_, elsewhere_ + QStringLiteral(".away")));
  playFirstSong();
  ASSERT_TRUE(gui_test::waitUntil([&] { return !unplayableMessages().isEmpty(); }, 60000));
  const QString first =
      QString::fromStdString(core2::music_player::instance().current_song().title);
  ASSERT_TRUE(gui_test::waitUntil(
      [&] {
        return nowPlaying() != nullptr && nowPlaying()->titleRow()->text() == first &&
               !window_->libraryView()->doubleView()->isSliding();
      },
      60000));
  window_->repaint();
  LatenessProbe probe;
  std::atomic<bool> stormed{false};
  std::thread storm([&stormed] {
    for (int i = 0; i < kSongs; ++i) NPBase::instance()->onCoreTrackChange(core2::tctForward);
    stormed = true;
  });
  // Every change was handed over, and the GUI thread took what was posted
  // after the last one.
  bool drained = false;
  ASSERT_TRUE(gui_test::waitUntil(
      [&] {
        if (!stormed.load()) return false;
        QTimer::singleShot(0, window_, [&drained] { drained = true; });
        return true;
      },
      60000));
  ASSERT_TRUE(gui_test::waitUntil([&] { return drained; }, 60000));
  storm.join();
  // The timer's next call measures the storm's turn too.
  const int ticks = probe.ticks();
  ASSERT_TRUE(gui_test::waitUntil([&] { return probe.ticks() > ticks; }, 60000));
  EXPECT_EQ(nowPlaying()->titleRow()->text(), first);
  EXPECT_LT(probe.worstMs(), kMostLateMs)
      << "over " << probe.ticks() << " ticks (" << probe.worstOnTheClockMs() << " ms on the clock)";
  RecordProperty("worst_lateness_ms", static_cast<int>(probe.worstMs()));
}

// The close button pressed while the run tries its tenth song: the window
// closes and the core stops after that song, not after the 2,000.
TEST_F(UnplayableRun, TheCloseButtonEndsARunUnderWay) {
  core2::music_player& player = core2::music_player::instance();
  std::atomic<int> skipped{0};
  std::atomic<bool> tenth{false};
  boost::signals2::scoped_connection each =
      player.connect_unplayable([&](const core2::song_metadata&) {
        if (++skipped != 10) return;
        tenth = true;
        // Held here, on the player's thread, until the close has begun
        // to stop the player.
        core2::testing::wait_until(
            [] { return core2::player_commands_queue::instance().stopped(); });
      });
  playFirstSong();
  ASSERT_TRUE(gui_test::waitUntil([&] { return tenth.load(); }, 60000));
  window_->titleBar()->closeButton()->click();
  EXPECT_FALSE(window_->isVisible());
  QCppCore::instance()->stop();  // as the program does once its window closed
  EXPECT_EQ(skipped.load(), 10);
}

}  // namespace
