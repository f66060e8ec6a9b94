// The desktop shell in process, offscreen: the duration text and the image
// checker, the tab row, the start-up against the real core in a temporary
// HOME, the notification tables, and "Import directory".
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <memory>
#include <thread>

#include "audioplayer/ffmpeg_library.h"
#include "audioplayer/testing/alsa_test_device.h"
#include "bottom_most_widget.h"
#include "bottom_view.h"
#include "button_with_bottom_label.h"
#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "core_home.h"
#include "core_notifier.h"
#include "equalizer.h"
#include "gui_hand_over.h"
#include "gui_test.h"
#include "identify_view.h"
#include "importer/importer_manager.h"
#include "json_rpc/signed_out_notice.h"
#include "library_view.h"
#include "list_view.h"
#include "login_view.h"
#include "main_window.h"
#include "memory_status_bar.h"
#include "music_library/collections_manager.h"
#include "music_player/music_player.h"
#include "np_view.h"
#include "painting.h"
#include "playlists_view.h"
#include "preferences.h"
#include "progress_slider.h"
#include "push_button.h"
#include "qcpp_core.h"
#include "single_instance.h"
#include "startup.h"
#include "state_button.h"
#include "sync_control_widget.h"
#include "sync_device_model.h"
#include "sync_device_view.h"
#include "sync_line_edit.h"
#include "sync_view.h"
#include "tab_animation.h"
#include "tab_menu.h"
#include "theme_manager.h"
#include "title_bar.h"
#include "title_bar_menu_button.h"
#include "track_progress.h"
#include "update_check.h"
#include "usb_monitor.h"
#include "utils/core_status.h"
#include "utils/murmur_hash.h"
#include "web_service.h"
#include "with_dark_theme.h"

namespace keys = core2::settings_keys;

namespace {

// Answers every modal message box with its first button after noting what
// it showed, and whether the main window existed at that moment.
class BoxRecorder : public QObject {
 public:
  struct Box {
    QMessageBox::Icon icon;
    QString title;
    QString text;
    bool windowExisted;
    bool hasDefaultButton;
    int ground;  // grey level of the box's own background
  };
  BoxRecorder() {
    connect(&timer_, &QTimer::timeout, this, &BoxRecorder::check);
    timer_.start(5);
  }
  const QVector<Box>& boxes() const { return boxes_; }

 private:
  void check() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible() || box->buttons().isEmpty()) return;
    boxes_.append({box->icon(), box->windowTitle(), box->text(),
                   MainWindow::existingInstance() != nullptr, box->defaultButton() != nullptr,
                   qGray(box->grab().toImage().pixel(2, 2))});
    box->buttons().first()->click();
  }
  QTimer timer_;
  QVector<Box> boxes_;
};

TEST(ImageChecker, TableOnThisAndAWorkerThread) {
  QTemporaryDir dir;
  const QString png = dir.path() + QStringLiteral("/cover.png");
  const QString jpegNamedPng = dir.path() + QStringLiteral("/cover_jpeg.png");
  const QString garbage = dir.path() + QStringLiteral("/garbage.jpg");
  const QString empty = dir.path() + QStringLiteral("/empty.png");
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(png, "PNG"));
  ASSERT_TRUE(image.save(jpegNamedPng, "JPG"));
  QFile file(garbage);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("this is no image at all");
  file.close();
  QFile(empty).open(QIODevice::WriteOnly);
  const struct {
    QString path;
    bool valid;
  } cases[] = {{png, true},
               {jpegNamedPng, true},
               {garbage, false},
               {empty, false},
               {dir.path() + QStringLiteral("/missing.png"), false},
               {QString(), false}};
  ImageChecker checker;
  for (const auto& c : cases) {
    const std::string path = c.path.toStdString();
    EXPECT_EQ(checker.is_valid(path), c.valid) << path;
    bool onWorker = !c.valid;
    std::thread worker([&] { onWorker = checker.is_valid(path); });
    worker.join();
    EXPECT_EQ(onWorker, c.valid) << path << " on a worker thread";
  }
  EXPECT_TRUE(QFile::exists(png));
}

TEST(TabMenu, ButtonsCentredAndIndicatorTimings) {
  WithDarkTheme theme;
  gui_test::ShortAnimations shorter(1);
  TabMenu menu;
  menu.resize(400, 80);
  ASSERT_TRUE(gui_test::showAndActivate(&menu));
  const int centres[] = {35, 97, 159, 221};
  for (int i = 0; i < 4; ++i) {
    const QRect geometry = menu.button(i)->geometry();
    EXPECT_EQ(geometry.left() + geometry.width() / 2, centres[i]) << "tab " << i;
  }
  gui_test::saveGrab(&menu, QStringLiteral("shell_tab_menu"), 2);
  const struct {
    int tab;
    int ms;
  } moves[] = {{3, 750}, {3, 0}, {2, 250}, {1, 250}, {0, 250}};
  for (const auto& move : moves) {
    ButtonWithBottomLabel* button = menu.button(move.tab);
    QMetaObject::invokeMethod(button, "clicked");
    ASSERT_NE(menu.indicator()->lastAnimation(), nullptr);
    EXPECT_EQ(menu.indicator()->lastAnimation()->property("nominalDuration").toInt(), move.ms);
    EXPECT_EQ(menu.indicator()->currentIndex(), move.tab);
  }
  // Every animation frees itself when it stops.
  EXPECT_TRUE(gui_test::waitUntil([&] { return menu.indicator()->lastAnimation() == nullptr; }));
  EXPECT_TRUE(menu.indicator()->findChildren<QPropertyAnimation*>().isEmpty());
}

// The real start-up in a temporary HOME with three tagged songs.
class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    QVector<gui_test::TaggedSong> songs = gui_test::sampleSongs();
    songs.resize(songsInTheMusicFolder());
    QString error;
    ASSERT_TRUE(home_.writeMusic(songs, &error)) << error.toStdString();
    std::string failure;
    ASSERT_TRUE(service_.start(&failure)) << failure;
    qputenv("HARMOVANTA_SERVICE_URL", QByteArray::fromStdString(service_.url("")));
    initDefaultSettings();
  }
  void TearDown() override {
    deleteMainWindow();
    QCppCore::instance()->stop();
    qunsetenv("HARMOVANTA_SERVICE_URL");
  }
  virtual int songsInTheMusicFolder() const { return 3; }
  int64_t songCount() {
    int64_t count = -1;
    EXPECT_TRUE(core2::dbo_manager::instance().dbo().select_first_int64(
        "SELECT COUNT(*) FROM songs", count));
    return count;
  }

  WithDarkTheme theme_;  // set before SetUp makes the window, cleared after TearDown deleted it
  gui_test::TemporaryHome home_;
  stand_in::web_service service_{stand_in::web_service_options()};
};

TEST_F(Startup, FirstRunImportGeometryAndStop) {
  gui_test::CallRecorder<int> statuses;
  const auto onStatus = statuses.slot();
  boost::signals2::scoped_connection watch = core2::core_status::connect(onStatus);

  QCppCore* core = QCppCore::instance();
  ASSERT_EQ(core->importedFolders().size(), 1u);
  BoxRecorder boxes;
  MainWindow* window = MainWindow::instance();
  ASSERT_EQ(boxes.boxes().size(), 1);
  EXPECT_EQ(boxes.boxes()[0].title, QStringLiteral("Alpha pre-release version"));
  EXPECT_FALSE(boxes.boxes()[0].windowExisted);
  EXPECT_LT(boxes.boxes()[0].ground, 80) << "the welcome box is not in the program's dark look";
  EXPECT_EQ(core2::settings_store::instance().get_string(keys::device_id), "Linux Desktop");

  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->size(), QSize(800, 600));
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_LE((window->frameGeometry().center() - available.center()).manhattanLength(), 1);

  // The import: bit 1 set, then cleared; three songs in the library.
  ASSERT_TRUE(gui_test::waitUntil([&] { return core->importFinished(); }, 60000));
  EXPECT_EQ(songCount(), 3);
  // The importer clears its bit after it has reported the end.
  ASSERT_TRUE(gui_test::waitUntil(
      [&] { return statuses.count() >= 2 && (std::get<0>(statuses.last()) & 1) == 0; }, 60000));
  gui_test::saveGrab(window, QStringLiteral("shell_main_window"));

  // Close stores the geometry; a second window restores it without a box.
  window->resize(700, 500);
  window->move(available.left() + 20, available.top() + 30);
  ASSERT_TRUE(
      gui_test::waitUntil([&] { return window->pos() == available.topLeft() + QPoint(20, 30); }));
  const QRect closed = window->geometry();
  EXPECT_TRUE(window->close());
  core2::settings_store& s = core2::settings_store::instance();
  EXPECT_EQ(s.get_int(keys::main_window_width, 0), 700);
  EXPECT_EQ(s.get_int(keys::main_window_height, 0), 500);
  EXPECT_FALSE(s.get_bool(keys::main_window_maximized));
  deleteMainWindow();
  window = MainWindow::instance();
  EXPECT_EQ(boxes.boxes().size(), 1);
  EXPECT_EQ(window->geometry(), closed);

  core->stop();
  EXPECT_TRUE(core->isStopped());
  core->stop();
  EXPECT_TRUE(core->isStopped());
}

// A start with nothing to import probes no file: nothing loads FFmpeg
// until the window has shown and the event loop is idle, and then it loads
// in the background, before the first song is played. The first
// double-click had waited for the load.
class StartupWithoutSongs : public Startup {
 protected:
  int songsInTheMusicFolder() const override { return 0; }
};

TEST_F(StartupWithoutSongs, FfmpegLoadsInTheBackgroundOnceTheWindowIsIdle) {
  BoxRecorder boxes;
  ASSERT_EQ(0, core2::ffmpeg_loads());
  MainWindow* window = MainWindow::instance();
  EXPECT_EQ(0, core2::ffmpeg_loads()) << "the window is made without FFmpeg";
  EXPECT_TRUE(gui_test::waitUntil([&] { return window->isVisible(); }));
  EXPECT_TRUE(gui_test::waitUntil([] { return core2::ffmpeg_loads() == 1; }, 60000));
}

TEST_F(Startup, GeometryAbsentOrOffScreenIsPlacedOnScreen) {
  core2::settings_store& s = core2::settings_store::instance();
  s.set_bool(keys::has_app_been_run_before, true, true);
  QCppCore::instance();
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  // No geometry stored (a run that never closed through close()).
  MainWindow* window = MainWindow::instance();
  EXPECT_EQ(window->size(), QSize(800, 600).boundedTo(available.size()));
  EXPECT_TRUE(available.contains(window->geometry()));
  deleteMainWindow();
  // A rectangle far off the screen comes back onto it.
  s.set_int(keys::main_window_x_pos, -5000, true);
  s.set_int(keys::main_window_y_pos, 9000, true);
  s.set_int(keys::main_window_width, 5000, true);
  s.set_int(keys::main_window_height, 640, true);
  window = MainWindow::instance();
  EXPECT_TRUE(available.contains(window->geometry()))
      << window->geometry().x() << "," << window->geometry().y();
}

// Alt+F4 closes through the window system, not through close(): the
// place must be kept all the same, and an open account panel must not
// keep the program running without its window.
TEST_F(Startup, AWindowManagerCloseKeepsThePlaceAndClosesTheAccountPanel) {
  core2::settings_store& s = core2::settings_store::instance();
  s.set_bool(keys::has_app_been_run_before, true, true);
  QCppCore::instance();
  MainWindow* window = MainWindow::instance();
  ASSERT_TRUE(gui_test::showAndActivate(window));
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  window->resize(720, 520);
  window->move(available.left() + 40, available.top() + 50);
  ASSERT_TRUE(
      gui_test::waitUntil([&] { return window->pos() == available.topLeft() + QPoint(40, 50); }));
  Preferences* panel = Preferences::instance();
  panel->show();
  ASSERT_TRUE(gui_test::waitUntil([&] { return panel->isVisible(); }));

  ASSERT_NE(window->windowHandle(), nullptr);
  window->windowHandle()->close();
  ASSERT_TRUE(gui_test::waitUntil([&] { return !window->isVisible(); }));
  EXPECT_EQ(s.get_int(keys::main_window_width, 0), 720);
  EXPECT_EQ(s.get_int(keys::main_window_height, 0), 520);
  EXPECT_FALSE(panel->isVisible()) << "the account panel outlived the window";
}

TEST_F(Startup, GarbageMoodMapIsDeleted) {
  const std::string path = core2::settings_store::instance().get_string(keys::mood_map_file);
  QFile garbage(QString::fromStdString(path));
  ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
  garbage.write(QByteArray(4096, 'x'));
  garbage.close();
  QCppCore* core = QCppCore::instance();
  EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
  EXPECT_TRUE(gui_test::waitUntil([&] { return core->importFinished(); }, 60000));
  EXPECT_EQ(songCount(), 3);
}

TEST_F(Startup, MusicFolderRules) {
  EXPECT_FALSE(isImportableMusicFolder(""));
  EXPECT_FALSE(isImportableMusicFolder(home_.path().toStdString()));
  EXPECT_FALSE(isImportableMusicFolder(home_.path().toStdString() + "/"));
  EXPECT_FALSE(isImportableMusicFolder(home_.path().toStdString() + "/nothing_here"));
  EXPECT_FALSE(isImportableMusicFolder("/"));
  EXPECT_TRUE(isImportableMusicFolder(home_.musicFolder().toStdString()));
}

// Logged in, quit, and the service forgot the device meanwhile: the
// start's first call of the device meets 1001 before the window exists.
// The notice waits for the window, whose status line then shows it.
TEST_F(Startup, ASignOutBeforeTheWindowShowsOnceTheWindowIsMade) {
  core2::settings_store& s = core2::settings_store::instance();
  s.set_bool(keys::has_app_been_run_before, true, true);
  s.set_string(keys::user_id, "forgotten-device", true);
  s.set_bool(keys::is_trusted, true, true);
  s.set_bool(keys::is_logged_account, true, true);
  s.set_string(keys::account, "ann", true);
  gui_test::CallRecorder<std::string> notices;
  boost::signals2::scoped_connection heard = core2::signed_out_notice::connect(notices.slot());
  QCppCore::instance();
  ASSERT_TRUE(notices.waitFor(1)) << "the start met no 1001";
  ASSERT_EQ(std::get<0>(notices.last()), "ann");
  ASSERT_EQ(MainWindow::existingInstance(), nullptr);

  MainWindow* window = MainWindow::instance();
  BottomView* bottom = window->bottomView();
  const QString text = QStringLiteral(
      "Logged out of ann: the service no longer knew this computer. Log in again under "
      "Account in the menu.");
  ASSERT_TRUE(bottom->messages().contains(text))
      << bottom->messages().join(QLatin1Char('|')).toStdString();
  for (int i = 0; i < bottom->messages().size() && bottom->shownMessage() != text; ++i)
    QMetaObject::invokeMethod(bottom, "showNextMessage");
  ASSERT_TRUE(gui_test::waitUntil([&] {
    return !bottom->statusLine()->isSliding() && bottom->statusLine()->pendingCount() == 0 &&
           bottom->statusLine()->text() == text;
  }));
  gui_test::saveGrab(window, QStringLiteral("shell_signed_out_before_the_window"));
  // Shown once: a second window does not show it again.
  deleteMainWindow();
  EXPECT_FALSE(MainWindow::instance()->bottomView()->messages().contains(text));
}

// Notifications emitted on a worker thread, as the core emits them.
class Notifications : public Startup {
 protected:
  void SetUp() override {
    Startup::SetUp();
    core2::settings_store::instance().set_bool(keys::has_app_been_run_before, true, true);
    QCppCore::instance();
    window_ = MainWindow::instance();
    // The start-up import (of an empty music folder) is over before the
    // notifications are sent, so its own status changes do not mix in.
    ASSERT_TRUE(gui_test::waitUntil([] { return QCppCore::instance()->importFinished(); }, 60000));
    ASSERT_TRUE(gui_test::waitUntil([&] { return window_->bottomView()->messages().isEmpty(); }));
  }
  int songsInTheMusicFolder() const override { return 0; }
  // `emitIt` only emits: it runs as a core thread's hand-over does.
  void emitFromWorker(const std::function<void(CoreNotifier*)>& emitIt) {
    std::thread worker([&] {
      CoreNotifier* notifier = CoreNotifier::instance();
      handOverToGui([&] { emitIt(notifier); });
    });
    worker.join();
  }
  MainWindow* window_ = nullptr;
};

TEST_F(Notifications, BoxesAndStatusMessages) {
  enum Kind { P2p, Sync, GetSong, Stream, Artwork };
  const QMessageBox::Icon none = QMessageBox::NoIcon;
  const QMessageBox::Icon info = QMessageBox::Information;
  const QMessageBox::Icon critical = QMessageBox::Critical;
  const QMessageBox::Icon warning = QMessageBox::Warning;
  const struct {
    Kind kind;
    int code;
    QMessageBox::Icon icon;  // NoIcon: no box
    const char* text;        // the box's text, or the status message, or ""
  } cases[] = {
      {P2p, 0, none, ""},
      {P2p, 10, none, ""},
      {P2p, 20, none, ""},
      {P2p, 1, none, "No online devices to sync with."},  // never a box
      {P2p, 3002, none, ""},                              // not logged in
      {P2p, -1, critical, "Unable to sync. \nPlease make sure all your devices are switched on."},
      {P2p, -2, critical, "Unable to sync. Server error (-2)"},
      {P2p, -3, critical, "Unable to sync. Server error (-3)"},
      {P2p, -4, critical,
       "Trying to use Tandemora service that is not yet configured.\nHarmovanta will try to "
       "automatically recover."},
      {P2p, -5, critical,
       "Trying to use Tandemora service that is not yet started.\nHarmovanta will try to "
       "automatically recover."},
      {P2p, -6, critical, "Unable to sync. Internet connection failed. Try again later."},
      {P2p, -333, critical, "Tandemora service cannot be started. \nNo Intrernet connection."},
      {P2p, -666, critical, "Tandemora service cannot be started."},
      {P2p, 77, critical, "Unable to sync. Server error (77)"},
      {Sync, -1, none, "Unable to sync. Communication error."},
      {Sync, -2, none, "Unable to play. Communication error."},
      {Sync, -3, critical,
       "Unable to sync. Please make sure you're using \nthe latest version of Harmovanta on all "
       "your devices"},
      {Sync, 5, none, ""},
      {GetSong, -3, none, ""},
      {GetSong, 0, none, ""},
      {GetSong, 20, none, ""},
      {GetSong, -4, critical, "Unable to add downloaded song to database: update failed."},
      {GetSong, -6, critical, "Internet connection failed. Try again later."},
      {GetSong, 500, critical, "Unable to download song. Server error (500)"},
      {Stream, 1, none, ""},
      {Stream, 10, none, ""},
      {Stream, -1, critical, "Unable to play. Please make sure all your devices are switched on."},
      {Stream, -2, none, "Unable to play. Streaming was interrupted."},
      {Stream, -6, critical, "Unable to play. Internet connection failed. Try again later."},
      {Stream, -9, critical, "Unable to play. Server error (-9)"},
      {Artwork, 0, none, ""},
      {Artwork, -2, warning, "Trying to get artwork for non existing song"},
      {Artwork, -3, warning, "Trying to get artwork for song with no server id"},
      {Artwork, -7, warning, "Server error (-7)"},
  };
  BoxRecorder boxes;
  MainWindow::setOnlyDeviceCheck([] { return false; });
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " code " << c.code);
    const int boxesBefore = boxes.boxes().size();
    const int messagesBefore = window_->bottomView()->messages().size();
    emitFromWorker([&](CoreNotifier* n) {
      switch (c.kind) {
        case P2p:
          Q_EMIT n->p2p_notification(c.code);
          break;
        case Sync:
          Q_EMIT n->sync_notifiction(c.code);
          break;
        case GetSong:
          Q_EMIT n->get_song_notification(c.code, 42);
          break;
        case Stream:
          Q_EMIT n->stream_song_notification(c.code, 42);
          break;
        case Artwork:
          Q_EMIT n->artwork_download_error(c.code);
          break;
      }
    });
    // The queued slot has run once the event queue has been drained.
    QApplication::processEvents();
    QApplication::processEvents();
    if (c.icon != none) {
      ASSERT_TRUE(gui_test::waitUntil([&] { return boxes.boxes().size() == boxesBefore + 1; }));
      const BoxRecorder::Box& box = boxes.boxes().last();
      EXPECT_EQ(box.icon, c.icon);
      EXPECT_EQ(box.title, QLatin1String(c.kind == Artwork ? "Artwork download" : "Tandemora"));
      EXPECT_EQ(box.text, QString::fromUtf8(c.text));
      EXPECT_FALSE(box.hasDefaultButton);
    } else {
      EXPECT_EQ(boxes.boxes().size(), boxesBefore);
      const QStringList messages = window_->bottomView()->messages();
      if (*c.text) {
        ASSERT_EQ(messages.size(), messagesBefore + 1);
        EXPECT_EQ(messages.last(), QString::fromUtf8(c.text));
      } else {
        EXPECT_EQ(messages.size(), messagesBefore);
      }
    }
  }
}

// A song the player skipped and an import that could not store its songs
// are told in the status line, once each.
TEST_F(Notifications, SkippedSongsAndImportFailuresReachTheStatusLine) {
  const int before = window_->bottomView()->messages().size();
  emitFromWorker([](CoreNotifier* n) {
    Q_EMIT n->unplayable_songs(1, QStringLiteral("Gone Song"), QString());
  });
  std::thread([] { core2::importer_manager::instance().report_import_failure(3); }).join();
  ASSERT_TRUE(
      gui_test::waitUntil([&] { return window_->bottomView()->messages().size() == before + 2; }));
  const QStringList messages = window_->bottomView()->messages();
  EXPECT_EQ(messages[before],
            QStringLiteral("Unable to play \"Gone Song\": the file is missing or damaged."));
  EXPECT_EQ(messages[before + 1],
            QStringLiteral("Import failed: 3 songs could not be stored. Is the disk full?"));
}

// The player's reports of one cause replace each other in the status line
// rather than queue up (a run of bad songs once left one message per song,
// rotating every 6 s for hours); reports of two causes both show.
TEST_F(Notifications, ThePlayersReportsOfOneCauseReplaceEachOther) {
  const struct {
    int count;
    const char* name;
    const char* folder;
    const char* text;
  } runs[] = {
      {1, "Gone Song", "", "Unable to play \"Gone Song\": the file is missing or damaged."},
      {2000, "Last Song", "",
       "2000 songs could not be played: their files are missing or damaged."},
      {1, "First Song", "/home/me/Music",
       "Unable to play \"First Song\": the folder /home/me/Music is missing."},
      {3, "Third Song", "/media/disk",
       "3 songs could not be played: the folder /media/disk is missing."},
  };
  const QString noOutput =
      QStringLiteral("Unable to play: no sound output device could be opened.");
  for (const auto& run : runs) {
    SCOPED_TRACE(run.text);
    emitFromWorker([&](CoreNotifier* n) {
      Q_EMIT n->unplayable_songs(run.count, QString::fromUtf8(run.name),
                                 QString::fromUtf8(run.folder));
      Q_EMIT n->no_output_device();
    });
    QStringList expected{noOutput, QString::fromUtf8(run.text)};
    expected.sort();
    ASSERT_TRUE(gui_test::waitUntil([&] {
      QStringList shown = window_->bottomView()->messages();
      shown.sort();
      return shown == expected;
    })) << window_->bottomView()->messages().join(QLatin1Char('|')).toStdString();
  }
}

// Play with no sound device at all says so in the status line.
TEST_F(Notifications, AMissingOutputDeviceReachesTheStatusLine) {
  const int before = window_->bottomView()->messages().size();
  emitFromWorker([](CoreNotifier* n) { Q_EMIT n->no_output_device(); });
  ASSERT_TRUE(
      gui_test::waitUntil([&] { return window_->bottomView()->messages().size() == before + 1; }));
  EXPECT_EQ(window_->bottomView()->messages()[before],
            QStringLiteral("Unable to play: no sound output device could be opened."));
}

// Play on a machine without a sound device: the player's own report of the
// missing device, sent on its command thread, reaches the status line. The
// window once took that subscription and dropped it again at once, its
// place reused for the next one.
class NoOutputDevice : public Notifications {
 protected:
  void SetUp() override {
    device_.use_none();
    Notifications::SetUp();
  }
  int songsInTheMusicFolder() const override { return 1; }
  core2::testing::alsa_test_device device_;
};

TEST_F(NoOutputDevice, ThePlayersReportReachesTheStatusLine) {
  ASSERT_EQ(songCount(), 1);
  core2::music_player& player = core2::music_player::instance();
  player.set_renderer(1);
  std::shared_ptr<core2::song_collection> first(
      core2::collections_manager::instance().songs_with_ids({1}).release());
  ASSERT_TRUE(player.set_music_source(core2::mskList, first, 0));
  const QString text = QStringLiteral("Unable to play: no sound output device could be opened.");
  EXPECT_TRUE(
      gui_test::waitUntil([&] { return window_->bottomView()->messages().contains(text); }, 20000))
      << window_->bottomView()->messages().join(QLatin1Char('|')).toStdString();
  player.shutdown();
}

// One program per data folder: a second claim on the folder fails, and its
// request brings the first one's minimised window back to the front. A
// claim on another folder is free.
TEST_F(Notifications, ASecondInstanceRaisesTheFirstWindow) {
  const QString folder = home_.path() + QStringLiteral("/instance");
  SingleInstance first(folder);
  ASSERT_TRUE(first.claim());
  QObject::connect(&first, &SingleInstance::raiseRequested, &raiseMainWindow);
  window_->showMinimized();
  ASSERT_TRUE(gui_test::waitUntil([&] { return window_->isMinimized(); }));

  SingleInstance second(folder);
  EXPECT_FALSE(second.claim());
  // The request is sent from another thread, as a second process would.
  bool sent = false;
  std::thread other([&] {
    SingleInstance asker(folder);
    sent = asker.askToRaise(10000);
  });
  ASSERT_TRUE(gui_test::waitUntil([&] { return !window_->isMinimized(); }, 10000));
  other.join();
  EXPECT_TRUE(sent);
  EXPECT_TRUE(window_->isVisible());

  SingleInstance elsewhere(home_.path() + QStringLiteral("/other"));
  EXPECT_TRUE(elsewhere.claim());
}

// The start-up import begins before the window exists: its status line
// must show all the same, from the mask the window reads when it
// subscribes.
TEST_F(Notifications, AnActivityBegunBeforeTheWindowShowsAtOnce) {
  deleteMainWindow();
  core2::core_status::set(core2::core_status::importing, true);
  window_ = MainWindow::instance();
  EXPECT_TRUE(window_->bottomView()->messages().contains(QStringLiteral("Importing Songs ...")))
      << window_->bottomView()->messages().join(QLatin1Char('|')).toStdString();
  core2::core_status::set(core2::core_status::importing, false);
  ASSERT_TRUE(gui_test::waitUntil([&] { return window_->bottomView()->messages().isEmpty(); }));
}

// The service forgot this device while an account was logged in: the
// status line says so, from the worker that met the 1001.
TEST_F(Notifications, ASignedOutAccountReachesTheStatusLine) {
  BottomView* bottom = window_->bottomView();
  const int before = bottom->messages().size();
  emitFromWorker([](CoreNotifier*) { core2::signed_out_notice::notify("ann"); });
  ASSERT_TRUE(gui_test::waitUntil([&] { return bottom->messages().size() == before + 1; }));
  const QString text = QStringLiteral(
      "Logged out of ann: the service no longer knew this computer. Log in again under "
      "Account in the menu.");
  // The place it names is the menu's.
  EXPECT_EQ(window_->titleBar()->menuButton()->accountAction()->text(), QStringLiteral("Account"));
  EXPECT_EQ(bottom->messages().back(), text);
  // The rotation comes to it.
  for (int i = 0; i <= before && bottom->shownMessage() != text; ++i)
    QMetaObject::invokeMethod(bottom, "showNextMessage");
  EXPECT_EQ(bottom->shownMessage(), text);
  // Once it has slid in, the status line shows it.
  ASSERT_TRUE(gui_test::waitUntil([&] {
    return !bottom->statusLine()->isSliding() && bottom->statusLine()->pendingCount() == 0 &&
           bottom->statusLine()->text() == text;
  }));
  gui_test::saveGrab(window_, QStringLiteral("shell_signed_out_status"));
}

TEST_F(Notifications, DuplicateWhileTheBoxIsOpenIsDropped) {
  BoxRecorder boxes;
  for (int round = 0; round < 2; ++round) {
    const int before = boxes.boxes().size();
    emitFromWorker([&](CoreNotifier* n) {
      if (round == 0) {
        Q_EMIT n->p2p_notification(-1);
        Q_EMIT n->p2p_notification(-1);
      } else {
        Q_EMIT n->artwork_download_error(-7);
        Q_EMIT n->artwork_download_error(-7);
      }
    });
    ASSERT_TRUE(gui_test::waitUntil([&] { return boxes.boxes().size() == before + 1; }));
    // Let anything still queued arrive: no second box.
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(boxes.boxes().size(), before + 1) << "round " << round;
  }
}

// A sync that found no other device online (at start, after a log-in,
// after changes: never the user's own click) says so in the status line
// and on the Sync tab, and opens no box; with no other device in the
// account it says nothing.
TEST_F(Notifications, NoOnlineDevicesIsToldWithoutABox) {
  const QString text = QStringLiteral("No online devices to sync with.");
  SyncDeviceView* devices = window_->syncView()->deviceView();
  BottomView* bottom = window_->bottomView();
  BoxRecorder boxes;
  auto noOnlineDevices = [&] {
    emitFromWorker([](CoreNotifier* n) { Q_EMIT n->p2p_notification(1); });
    QApplication::processEvents();
    QApplication::processEvents();
  };

  MainWindow::setOnlyDeviceCheck([] { return true; });
  noOnlineDevices();
  EXPECT_FALSE(bottom->messages().contains(text));
  EXPECT_FALSE(devices->showsNoOnlineDevices());

  MainWindow::setOnlyDeviceCheck([] { return false; });
  noOnlineDevices();
  EXPECT_TRUE(boxes.boxes().isEmpty()) << boxes.boxes().first().text.toStdString();
  EXPECT_TRUE(bottom->messages().contains(text));
  EXPECT_TRUE(devices->showsNoOnlineDevices());
  EXPECT_EQ(devices->noOnlineDevicesLine()->text(), text);
  window_->showSyncView();
  ASSERT_TRUE(gui_test::waitUntil([&] { return devices->noOnlineDevicesLine()->isVisible(); }));
  gui_test::saveGrab(window_, QStringLiteral("shell_no_online_devices"));

  // A device list with a device online ends the line.
  core2::devices_info_t list(1);
  list[0].device_id = "other";
  list[0].device_name = "Other Laptop";
  list[0].online = true;
  Q_EMIT devices->model()->devices_info(list);
  ASSERT_TRUE(gui_test::waitUntil([&] { return !devices->showsNoOnlineDevices(); }));
  EXPECT_TRUE(boxes.boxes().isEmpty());
}

// The real journey: the account's other device is offline, the user logs
// in through the menu's "Account"; the sync that follows the log-in finds
// no device online and tells it in the status line and the Sync tab, with
// no box.
TEST_F(Notifications, ALogInWithTheOtherDeviceOfflineOpensNoBox) {
  core2::settings_store& s = core2::settings_store::instance();
  ASSERT_TRUE(gui_test::waitUntil(
      [&] { return s.get_bool(keys::is_trusted) && !s.get_string(keys::user_id).empty(); }, 30000));
  service_.state().add_device("other-device-ann");
  picojson::object params;
  params["userId"] = picojson::value(std::string("other-device-ann"));
  params["account"] = picojson::value(std::string("ann"));
  params["password"] = picojson::value(static_cast<double>(core2::web_service_hash("secret")));
  params["login"] = picojson::value(false);
  params["e-mail"] = picojson::value(std::string("ann@example.org"));
  ASSERT_EQ(service_.state().call("account_register", params, service_.url("")).error_code, 0);

  BoxRecorder boxes;
  ASSERT_TRUE(gui_test::showAndActivate(window_));
  window_->titleBar()->menuButton()->accountAction()->trigger();
  Preferences* panel = Preferences::instance();
  ASSERT_TRUE(gui_test::waitUntil([&] { return panel->isVisible(); }));
  LoginView* login = panel->loginView();
  login->accountField()->setFocus();
  gui_test::typeText(login->accountField(), QStringLiteral("ann"));
  login->passwordField()->setFocus();
  gui_test::typeText(login->passwordField(), QStringLiteral("secret"));
  login->loginButton()->click();
  ASSERT_TRUE(gui_test::waitUntil([&] { return s.get_bool(keys::is_logged_account); }, 30000));

  const QString text = QStringLiteral("No online devices to sync with.");
  SyncDeviceView* devices = window_->syncView()->deviceView();
  ASSERT_TRUE(gui_test::waitUntil([&] { return devices->showsNoOnlineDevices(); }, 60000))
      << window_->bottomView()->messages().join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(window_->bottomView()->messages().contains(text));
  for (const BoxRecorder::Box& box : boxes.boxes()) EXPECT_NE(box.text, text);
  window_->showSyncView();
  gui_test::saveGrab(window_, QStringLiteral("shell_log_in_no_online_devices"));
}

// The account panel opens over the window, wherever the window stands,
// and stays on the screen.
TEST_F(Notifications, TheAccountPanelOpensOverTheWindow) {
  ASSERT_TRUE(gui_test::showAndActivate(window_));
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  window_->resize(640, 480);
  window_->move(available.topLeft());
  ASSERT_TRUE(gui_test::waitUntil([&] { return window_->pos() == available.topLeft(); }));
  Preferences* panel = Preferences::instance();
  window_->titleBar()->menuButton()->accountAction()->trigger();
  ASSERT_TRUE(gui_test::waitUntil([&] { return panel->isVisible(); }));
  // Centred on the window, give or take the panel's own frame (which the
  // window system tells only once it has shown it), not on the screen.
  const QPoint over = window_->frameGeometry().center();
  EXPECT_LE((panel->frameGeometry().center() - over).manhattanLength(), 8)
      << panel->frameGeometry().center().x() << "," << panel->frameGeometry().center().y();
  EXPECT_GT((available.center() - over).manhattanLength(), 100);
  EXPECT_TRUE(available.contains(panel->geometry()));
  gui_test::saveGrab(panel, QStringLiteral("shell_account_panel"));
  panel->hide();

  // From the Sync tab's account button, with the window elsewhere.
  window_->move(available.right() - window_->width() + 1,
                available.bottom() - window_->height() + 1);
  ASSERT_TRUE(gui_test::waitUntil(
      [&] { return window_->geometry().bottomRight() == available.bottomRight(); }));
  window_->showSyncView();
  SyncControlWidget* control = window_->syncView()->deviceView()->controlWidget();
  Q_EMIT control->accountButton()->pressed();
  ASSERT_TRUE(gui_test::waitUntil([&] { return panel->isVisible(); }));
  EXPECT_LE((panel->frameGeometry().center() - window_->frameGeometry().center()).manhattanLength(),
            4);
  panel->hide();
}

// Whether `widget` shows whole: visible, at least its minimum height (its
// own, or else its hint's: a layout squeezed below it overlaps its
// contents), and inside each of its parents up to the window.
::testing::AssertionResult shownWhole(QWidget* widget, const char* name) {
  if (!widget->isVisible()) return ::testing::AssertionFailure() << name << " is hidden";
  const int least =
      widget->minimumHeight() > 0 ? widget->minimumHeight() : widget->minimumSizeHint().height();
  if (widget->height() < least)
    return ::testing::AssertionFailure()
           << name << " is " << widget->height() << " px high, less than its " << least;
  QRect rect = widget->rect();
  for (QWidget* w = widget; !w->isWindow(); w = w->parentWidget()) {
    rect.translate(w->pos());
    const QRect room = w->parentWidget()->rect();
    if (!room.contains(rect))
      return ::testing::AssertionFailure()
             << name << " leaves " << w->parentWidget()->metaObject()->className() << " ("
             << rect.x() << "," << rect.y() << " " << rect.width() << "x" << rect.height() << " in "
             << room.width() << "x" << room.height() << ")";
  }
  return ::testing::AssertionSuccess();
}

// At the minimum size (640x480) and at a large one (1280x800) every element
// of the Sync tab and of the bottom bar shows whole: this device's panel
// with its name unscrolled, its disk bar and legend, "Remote devices" with
// a line and a device under it, the bottom bar's times around the seek bar
// and a status message.
TEST_F(Notifications, EveryElementShowsAtTheMinimumAndALargeSize) {
  core2::settings_store::instance().set_string(keys::device_id, "Linux Desktop", true);
  ASSERT_TRUE(gui_test::showAndActivate(window_));
  SyncView* sync = window_->syncView();
  SyncDeviceView* devices = sync->deviceView();
  SyncControlWidget* control = devices->controlWidget();
  control->updateAccountState();
  control->showDiskFigures(500000000000ULL, 120000000000ULL);
  core2::devices_info_t list(2);
  list[0].device_id = "laptop";
  list[0].device_name = "Laptop";
  list[1].device_id = "phone";
  list[1].device_name = "Phone with a rather long name";
  Q_EMIT devices->model()->devices_info(list);
  ASSERT_TRUE(gui_test::waitUntil([&] { return devices->model()->rowCount() == 2; }));
  devices->showNoOnlineDevices();
  const QString message = QStringLiteral(
      "Logged out of listener@example.org: the service no longer knew this computer. Log in "
      "again under Account in the menu.");
  // Shown until removed, so that no rotation takes it away meanwhile.
  window_->bottomView()->addMessage(-1, message, QPixmap());
  TrackProgress* progress = window_->bottomView()->trackProgress();
  // Two hours into a three-hour song: the widest times.
  progress->seekBar()->setRange(0, 3 * 3600 * 1000);
  progress->seekBar()->setValue(2 * 3600 * 1000);
  QMetaObject::invokeMethod(progress, "onSliderUpdated");

  for (const QSize size : {QSize(640, 480), QSize(1280, 800)}) {
    SCOPED_TRACE(size.width());
    window_->showSyncView();
    window_->resize(size);
    ASSERT_TRUE(gui_test::waitUntil([&] { return window_->size() == size; }));
    BottomMostWidget* line = window_->bottomView()->statusLine();
    ASSERT_TRUE(gui_test::waitUntil([&] { return !line->isSliding() && line->text() == message; }));
    QApplication::processEvents();

    const struct {
      QWidget* widget;
      const char* name;
    } parts[] = {
        {control->nameField(), "device name"},
        {control->accountButton(), "account button"},
        {control->networkIcon(), "network icon"},
        {control->networkText(), "network text"},
        {control->memoryBar(), "disk bar"},
        {control->legend(0), "Total"},
        {control->legend(1), "Used"},
        {control->legend(2), "Free"},
        {devices->findChild<QLabel*>(QStringLiteral("remoteDevices")), "Remote devices"},
        {devices->noOnlineDevicesLine(), "no online devices"},
        {devices->deviceList(), "device list"},
        {progress->elapsedLabel(), "elapsed time"},
        {progress->seekBar(), "seek bar"},
        {progress->remainingLabel(), "remaining time"},
        {line->currentMessageWidget(), "status message"},
    };
    for (const auto& part : parts) {
      ASSERT_NE(part.widget, nullptr) << part.name;
      EXPECT_TRUE(shownWhole(part.widget, part.name));
    }
    // The panel's rows and the pane's parts stand one under the other.
    const QWidget* column[] = {control->nameField(), control->networkText(),
                               control->memoryBar(), control->legend(0),
                               parts[8].widget,      devices->noOnlineDevicesLine(),
                               devices->deviceList()};
    for (int i = 1; i < 7; ++i) {
      const int above = column[i - 1]->mapTo(window_, QPoint(0, column[i - 1]->height())).y();
      EXPECT_LE(above, column[i]->mapTo(window_, QPoint(0, 0)).y()) << i;
    }
    // One device row whole under the line.
    const QRect firstRow = devices->deviceList()->visualRect(devices->model()->index(0, 0));
    EXPECT_TRUE(devices->deviceList()->viewport()->rect().contains(firstRow));
    // The name is not scrolled: the field holds it whole.
    const QFont font = ThemeManager::instance()->font(QStringLiteral("syncText"));
    EXPECT_GE(control->nameField()->width(), textWidth(QStringLiteral("Linux Desktop"), font) + 20);
    // The times and the message keep their texts whole.
    for (QLabel* label : {progress->elapsedLabel(), progress->remainingLabel(),
                          line->currentMessageWidget()->findChild<QLabel*>()}) {
      EXPECT_GE(label->contentsRect().width(), textWidth(label->text(), label->font()))
          << label->text().toStdString();
    }
    EXPECT_GE(progress->seekBar()->width(), 40);
    gui_test::saveGrab(window_, QStringLiteral("every_element_sync_%1").arg(size.width()));
    window_->showLibraryView();
    gui_test::saveGrab(window_, QStringLiteral("every_element_library_%1").arg(size.width()));
  }
}

TEST_F(Notifications, ProcessStatusMessages) {
  BottomView* bottom = window_->bottomView();
  const QStringList before = bottom->messages();
  auto status = [&](int mask) {
    emitFromWorker([&](CoreNotifier* n) { Q_EMIT n->process_status_notification(mask); });
    QApplication::processEvents();
  };
  status(1);
  EXPECT_EQ(bottom->messages(), before + QStringList{QStringLiteral("Importing Songs ...")});
  EXPECT_EQ(bottom->shownMessage(), QStringLiteral("Importing Songs ..."));
  status(1 | 2 | 4 | 16 | 32);  // bit 1 stays: one message for it
  const QStringList both = {QStringLiteral("Importing Songs ..."),
                            QStringLiteral("Fetching Artworks ...")};
  EXPECT_EQ(bottom->messages(), before + both);
  status(8);
  EXPECT_EQ(bottom->messages(), before + QStringList{QStringLiteral("Synching ...")});
  status(0);
  EXPECT_EQ(bottom->messages(), before);
}

TEST_F(Notifications, ViewSwitchingAndTabs) {
  TitleBar* bar = window_->titleBar();
  EXPECT_TRUE(window_->libraryView() != nullptr);
  QMetaObject::invokeMethod(bar->tabMenu()->button(3), "clicked");
  EXPECT_TRUE(window_->identifyView()->isVisible());
  EXPECT_FALSE(window_->libraryView()->isVisible());
  EXPECT_EQ(bar->currentTab(), 3);
  EXPECT_FALSE(bar->isSearchEnabled());
  window_->showHidePlayQueue(true);
  EXPECT_TRUE(window_->playlistsView()->isVisible());
  EXPECT_EQ(bar->currentTab(), 1);
  EXPECT_EQ(bar->tabMenu()->indicator()->currentIndex(), 1);
  window_->showHidePlayQueue(false);
  EXPECT_TRUE(window_->identifyView()->isVisible());
  EXPECT_EQ(bar->tabMenu()->indicator()->currentIndex(), 3);
  // No current song: now playing changes nothing.
  window_->showHideNowPlaying(true);
  EXPECT_TRUE(window_->identifyView()->isVisible());
}

// The bottom bar's toggles reach the window's views, and the window's
// view changes turn the toggles off.
TEST_F(Notifications, BottomBarTogglesDriveTheViews) {
  BottomView* bottom = window_->bottomView();
  bottom->equalizerButton()->click();
  EXPECT_TRUE(window_->equalizerPanel()->isVisible());
  bottom->equalizerButton()->click();
  EXPECT_FALSE(window_->equalizerPanel()->isVisible());
  bottom->playQueueButton()->click();
  EXPECT_TRUE(window_->playlistsView()->isVisible());
  EXPECT_EQ(bottom->playQueueButton()->state(), 1);
  window_->showLibraryView();
  EXPECT_EQ(bottom->playQueueButton()->state(), 0);
  // Nothing has played: the now-playing toggle leaves the views alone.
  bottom->nowPlayingButton()->click();
  EXPECT_EQ(bottom->nowPlayingButton()->state(), 0);
  EXPECT_TRUE(window_->libraryView()->isVisible());
  EXPECT_FALSE(window_->nowPlayingView()->isVisible());
}

TEST_F(Notifications, ImportDirectoryThroughTheChooser) {
  EXPECT_EQ(songCount(), 0);
  gui_test::TemporaryHome other;
  QVector<gui_test::TaggedSong> song = {gui_test::sampleSongs()[3]};
  ASSERT_TRUE(other.writeMusic(song));
  int asked = 0;
  TitleBarMenuButton::setFolderChooser([&] {
    ++asked;
    return QStringList{other.musicFolder()};
  });
  window_->titleBar()->menuButton()->importAction()->trigger();
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(gui_test::waitUntil([&] { return songCount() == 1; }, 60000));
  // A cancelled chooser imports nothing.
  TitleBarMenuButton::setFolderChooser([&] {
    ++asked;
    return QStringList();
  });
  window_->titleBar()->menuButton()->importAction()->trigger();
  EXPECT_EQ(asked, 2);
  TitleBarMenuButton::setFolderChooser(nullptr);
}

// "Import directory" without a replaced chooser: the folder dialog opens
// on the music folder, not in the process's working directory. `make tsan`
// leaves this case out (the Makefile's TSAN_EXCLUDE says why).
TEST_F(Notifications, TheFolderDialogOpensOnTheMusicFolder) {
  ASSERT_TRUE(QDir().mkpath(home_.musicFolder()));
  TitleBarMenuButton::setFolderChooser(nullptr);
  QString shown;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !dialog->isVisible()) return;
    shown = dialog->directory().absolutePath();
    dialog->reject();
  });
  answer.start(5);
  window_->titleBar()->menuButton()->importAction()->trigger();
  answer.stop();
  EXPECT_EQ(shown, QDir(home_.musicFolder()).absolutePath());
}

// The window keeps a hidden USB monitor, which has scanned once.
TEST_F(Notifications, TheWindowKeepsAHiddenUsbMonitor) {
  UsbMonitor* monitor = window_->usbMonitor();
  ASSERT_NE(monitor, nullptr);
  EXPECT_FALSE(monitor->isVisible());
  EXPECT_TRUE(gui_test::waitUntil([&] { return monitor->scans() >= 1; }, 20000));
}

TEST_F(Notifications, CheckForUpdatesSaysThereIsNoFeed) {
  BoxRecorder boxes;
  // The quiet check at start shows nothing.
  update_check::check_with_ui(false);
  QCoreApplication::processEvents();
  EXPECT_EQ(boxes.boxes().size(), 0);
  window_->titleBar()->menuButton()->updateAction()->trigger();
  ASSERT_EQ(boxes.boxes().size(), 1);
  EXPECT_EQ(boxes.boxes()[0].icon, QMessageBox::Information);
  EXPECT_TRUE(boxes.boxes()[0].text.contains(QStringLiteral("No update feed")));
}

}  // namespace

namespace {

TEST_F(Notifications, WorkersFiringAfterTheWindowIsGoneTouchNothing) {
  deleteMainWindow();
  BoxRecorder boxes;
  emitFromWorker([](CoreNotifier* n) {
    Q_EMIT n->p2p_notification(-1);
    Q_EMIT n->artwork_download_error(-7);
    Q_EMIT n->process_status_notification(1);
  });
  core2::core_status::set(core2::core_status::synchronizing, true);
  core2::core_status::set(core2::core_status::synchronizing, false);
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_TRUE(boxes.boxes().isEmpty());
  EXPECT_EQ(MainWindow::existingInstance(), nullptr);
}

}  // namespace

namespace {

TEST_F(Notifications, WindowPaintsItsBlackBodyInsideRoundedCorners) {
  // With no view shown, only the window's own painting covers the middle.
  window_->libraryView()->hide();
  const QImage image = window_->grab().toImage();
  gui_test::saveGrab(window_, QStringLiteral("shell_window_body"));
  const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2);
  EXPECT_EQ(middle, QColor(Qt::black)) << middle.name(QColor::HexArgb).toStdString();
  EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
  EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() - 1).alpha(), 0);
}

}  // namespace
