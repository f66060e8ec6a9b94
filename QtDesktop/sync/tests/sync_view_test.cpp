// Journeys through the sync tab against the real core: the tab's panes and
// bar, the device list as the synchronization manager reports it from a
// worker thread, ticking playlists for sync (the selection reaches the
// library), the download marks of the tracker, the control panel's network
// status from a worker thread, its disk bar and the device name. Grabs go
// to <build>/gui_grabs.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "async_queue/async_queue.h"
#include "async_queue/command.h"
#include "async_queue/command_table.h"
#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "core_home.h"
#include "double_view.h"
#include "gui_test.h"
#include "list_model.h"
#include "list_view.h"
#include "memory_status_bar.h"
#include "model_test_warnings.h"
#include "music_library/collections_manager.h"
#include "orm/bound_sql.h"
#include "painting.h"
#include "sync_control_widget.h"
#include "sync_device_item.h"
#include "sync_device_model.h"
#include "sync_device_view.h"
#include "sync_line_edit.h"
#include "sync_navigation_bar.h"
#include "sync_playlist_delegate.h"
#include "sync_playlist_item.h"
#include "sync_selection_cache.h"
#include "sync_view.h"
#include "synchronization/download_list.h"
#include "synchronization/download_state_tracker.h"
#include "synchronization/sync_selection.h"
#include "synchronization/synchronization_manager.h"
#include "with_dark_theme.h"

namespace keys = core2::settings_keys;

namespace {

// The selection is written by the async queue's worker at the lowest
// priority, after what the import left queued.
constexpr int kQueueWaitMs = 60000;
// New playlists reach the list through the collections' refresh thread.
constexpr int kRowsWaitMs = 20000;

// Runs a function on the async queue's worker at the selection's priority.
class ProbeCommand : public core2::sequential_command {
 public:
  explicit ProbeCommand(std::function<void()> probe)
      : sequential_command(core2::didDefault, core2::command_table::sync_item),
        probe_(std::move(probe)) {}
  void execute() override { probe_(); }

 private:
  std::function<void()> probe_;
};

class SyncViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    theme_ = std::make_unique<WithDarkTheme>();
    home_ = std::make_unique<gui_test::TemporaryHome>();
    ASSERT_TRUE(home_->isValid());
    ASSERT_TRUE(home_->writeMusic(gui_test::sampleSongs()));
    core_ = std::make_unique<gui_test::StartedCore>(*home_);
    ASSERT_TRUE(core_->isValid());
    ASSERT_TRUE(core_->waitForImport());
    // This installation's id, as the stand-in service knows it (an id it
    // does not know would make its replies forget the account's data). The
    // login's reply stores it, on the web client's thread; the import may
    // end before that reply comes.
    ASSERT_TRUE(gui_test::waitUntil([&] {
      self_ = core2::settings_store::instance().get_string(keys::user_id);
      return !self_.empty();
    }));
  }
  void TearDown() override {
    view_.reset();
    core_.reset();
    home_.reset();
    theme_.reset();
  }

  // Runs one statement with its values bound.
  void exec(const orm::bound_sql& sql) {
    const orm::status done = core2::dbo_manager::instance().dbo().run(sql);
    ASSERT_TRUE(done) << sql.text << ": " << done.to_string();
  }
  std::int64_t selectInt(const orm::bound_sql& sql) {
    std::int64_t value = -1;  // also when no row came
    const orm::query_result read =
        core2::dbo_manager::instance().dbo().select_first_int64(sql, value);
    EXPECT_FALSE(read.failed()) << sql.text << ": " << read.status().to_string();
    return value;
  }
  // Read by the async queue's worker behind what is queued before it (the
  // selection changes run there), on the worker's connection; -1 when no
  // answer came in time.
  std::int64_t selectIntOnQueue(const orm::bound_sql& sql) {
    auto value = std::make_shared<std::atomic<std::int64_t>>(-2);
    core2::async_queue::instance().add_sequential(new ProbeCommand([sql, value] {
      std::int64_t read = -1;
      orm::ignore(core2::dbo_manager::instance().dbo().select_first_int64(sql, read),
                  "-1 tells the test");
      value->store(read);
    }));
    if (!gui_test::waitUntil([&] { return value->load() != -2; }, kQueueWaitMs)) return -1;
    return value->load();
  }
  // A playlist with `flags` holding every imported song.
  std::int64_t playlist(const std::string& name, int flags) {
    exec({"INSERT INTO playlists (playlist_name, playlist_flags) VALUES (?, ?)", {name, flags}});
    const std::int64_t id = core2::dbo_manager::instance().dbo().last_insert_rowid();
    std::vector<std::int64_t> songs;
    EXPECT_TRUE(
        core2::dbo_manager::instance().dbo().select_int64s("SELECT song_id FROM songs", songs));
    for (std::size_t i = 0; i < songs.size(); ++i)
      exec({"INSERT INTO playlist_songs VALUES (?, ?, ?)", {id, songs[i], i}});
    core2::collections_manager::instance().notify_playlist_changed(0);
    return id;
  }
  void showView(int width = 1000, int height = 620) {
    view_ = std::make_unique<SyncView>();
    view_->resize(width, height);
    ASSERT_TRUE(gui_test::showAndActivate(view_.get()));
  }
  SyncDeviceModel* devices() const { return view_->deviceView()->model(); }
  SyncControlWidget* panel() const { return view_->deviceView()->controlWidget(); }
  ListView* playlists() const { return view_->playlistList(); }
  SyncPlaylistDelegate* playlistDelegate() const {
    return qobject_cast<SyncPlaylistDelegate*>(playlists()->itemDelegate());
  }
  // The row of `list` showing the playlist `id`; -1 when none.
  int rowOf(std::int64_t id) const {
    const QAbstractItemModel* model = playlists()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
      const std::shared_ptr<Item> item = itemAt(model->index(row, 0));
      auto* playlistRow = dynamic_cast<SyncPlaylistItem*>(item.get());
      if (playlistRow != nullptr && playlistRow->metadata().id == id) return row;
    }
    return -1;
  }
  QPoint checkBoxCentre(int row) const {
    return SyncPlaylistItem::checkBoxRect(
               playlists()->visualRect(playlists()->model()->index(row, 0)))
        .center();
  }
  void pressAt(QPoint pos) { gui_test::sendMousePress(playlists()->viewport(), pos); }
  void releaseAt(QPoint pos) { gui_test::sendMouseRelease(playlists()->viewport(), pos); }
  void clickAt(QPoint pos) {
    pressAt(pos);
    releaseAt(pos);
  }
  bool selected(std::int64_t id) const {
    return SyncSelectionCache::instance()->isSelected(1, static_cast<std::uint32_t>(id));
  }
  // Reports the devices from a worker thread, as the manager's replies do.
  static void reportDevices(const core2::devices_info_t& list) {
    std::thread worker([list] { core2::synchronization_manager::instance().notify_devices(list); });
    worker.join();
  }
  std::vector<std::pair<std::string, int>> deviceRows() const {
    std::vector<std::pair<std::string, int>> rows;
    for (const SyncDeviceItem* row : devices()->rows())
      rows.emplace_back(row->name(), row->state());
    return rows;
  }

  std::unique_ptr<WithDarkTheme> theme_;
  std::unique_ptr<gui_test::TemporaryHome> home_;
  std::unique_ptr<gui_test::StartedCore> core_;
  std::unique_ptr<SyncView> view_;
  std::string self_;
};

core2::device_info_t device(const std::string& id, const std::string& name, bool online,
                            bool syncing) {
  core2::device_info_t d;
  d.device_id = id;
  d.device_name = name;
  d.online = online;
  d.syncing = syncing;
  return d;
}

TEST_F(SyncViewTest, TabShowsFixedBarPanelDevicesAndPlaylists) {
  const std::int64_t mix = playlist("Road Trip Mix", 0);
  const std::int64_t queue = playlist("Queue Copy", 2);
  const std::int64_t smart = playlist("Smart Picks", 4);
  ASSERT_NO_FATAL_FAILURE(showView());

  SyncNavigationBar* bar = view_->navigationBar();
  EXPECT_EQ(bar->leftText(), QStringLiteral("Your Device"));
  EXPECT_TRUE(bar->backButton()->isVisible());
  EXPECT_FALSE(bar->backButton()->isEnabled());
  EXPECT_TRUE(bar->homeButton()->isVisible());
  EXPECT_FALSE(bar->homeButton()->isEnabled());
  EXPECT_EQ(view_->doubleView()->currentWidget(), view_->deviceView());
  EXPECT_EQ(view_->doubleView()->nextWidget(), playlists());

  ASSERT_TRUE(gui_test::waitUntil(
      [&] { return rowOf(mix) >= 0 && rowOf(queue) >= 0 && rowOf(smart) >= 0; }, kRowsWaitMs));
  EXPECT_EQ(playlists()->visualRect(playlists()->model()->index(0, 0)).height(),
            SyncView::kPlaylistRowHeight);

  // Online A (syncing), offline B, online C, this device itself, and an
  // offline device whose syncing flag is set: A, C, B, D; self is left out.
  reportDevices({device("a", "Living Room PC", true, true), device("b", "Phone", false, false),
                 device("c", "Laptop with a very long device name that will not fit", true, false),
                 device(self_, "Me", true, false), device("d", "Tablet", false, true)});
  ASSERT_TRUE(gui_test::waitUntil([&] { return devices()->rowCount() == 4; }));
  const std::vector<std::pair<std::string, int>> expected = {
      {"Living Room PC", SyncDeviceItem::kSyncing},
      {"Laptop with a very long device name that will not fit", SyncDeviceItem::kOnline},
      {"Phone", SyncDeviceItem::kOffline},
      {"Tablet", SyncDeviceItem::kOffline}};
  EXPECT_EQ(deviceRows(), expected);

  ASSERT_TRUE(gui_test::clickRow(playlists(), rowOf(mix)));  // the row, not its box
  EXPECT_FALSE(selected(mix));
  clickAt(checkBoxCentre(rowOf(smart)));
  EXPECT_TRUE(selected(smart));
  EXPECT_EQ(view_->doubleView()->currentWidget(), view_->deviceView());
  EXPECT_EQ(view_->doubleView()->nextWidget(), playlists());
  view_->deviceView()->deviceList()->setCurrentIndex(devices()->index(1, 0));
  panel()->showDiskFigures(500000000000ULL, 120000000000ULL);
  QCoreApplication::processEvents();
  EXPECT_FALSE(gui_test::saveGrab(view_.get(), QStringLiteral("sync_tab")).isEmpty());

  // Same list twice: both listed. An empty list and clearContents empty it.
  reportDevices({device("e", "Twin", true, false), device("e", "Twin", true, false)});
  ASSERT_TRUE(gui_test::waitUntil([&] { return devices()->rowCount() == 2; }));
  reportDevices({});
  ASSERT_TRUE(gui_test::waitUntil([&] { return devices()->rowCount() == 0; }));
  reportDevices({device("f", "Desk", true, false)});
  ASSERT_TRUE(gui_test::waitUntil([&] { return devices()->rowCount() == 1; }));
  devices()->clearContents();
  EXPECT_EQ(devices()->rowCount(), 0);
}

// Qt's model tester watches the device list and the playlist list while
// devices come and go from a worker thread and a playlist is added.
TEST_F(SyncViewTest, ModelTesterFindsTheDeviceAndPlaylistListsConsistent) {
  const std::int64_t first = playlist("First", 0);
  ASSERT_NO_FATAL_FAILURE(showView());
  ASSERT_TRUE(gui_test::waitUntil([&] { return rowOf(first) >= 0; }, kRowsWaitMs));
  gui_test::ModelTestWarnings collector;
  {
    QAbstractItemModelTester deviceTester(devices(),
                                          QAbstractItemModelTester::FailureReportingMode::Warning);
    QAbstractItemModelTester playlistTester(
        playlists()->model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    reportDevices({device("a", "Living Room PC", true, true), device("b", "Phone", false, false),
                   device(self_, "Me", true, false)});
    ASSERT_TRUE(gui_test::waitUntil([&] { return devices()->rowCount() == 2; }));
    EXPECT_EQ(devices()->index(0, 0).data().toString(), QStringLiteral("Living Room PC"));
    reportDevices({device("c", "Desk", true, false)});
    ASSERT_TRUE(gui_test::waitUntil([&] { return devices()->rowCount() == 1; }));
    const std::int64_t second = playlist("Second", 0);
    ASSERT_TRUE(gui_test::waitUntil([&] { return rowOf(second) >= 0; }, kRowsWaitMs));
    reportDevices({});
    ASSERT_TRUE(gui_test::waitUntil([&] { return devices()->rowCount() == 0; }));
    reportDevices({device("d", "Tablet", false, false)});
    ASSERT_TRUE(gui_test::waitUntil([&] { return devices()->rowCount() == 1; }));
    devices()->clearContents();
    EXPECT_EQ(devices()->rowCount(), 0);
  }
  EXPECT_TRUE(collector.warnings().isEmpty()) << collector.text();
}

TEST_F(SyncViewTest, CheckBoxesSelectPlaylistsInTheLibrary) {
  const std::int64_t first = playlist("First", 0);
  const std::int64_t second = playlist("Second", 0);
  ASSERT_NO_FATAL_FAILURE(showView());
  ASSERT_TRUE(
      gui_test::waitUntil([&] { return rowOf(first) >= 0 && rowOf(second) >= 0; }, kRowsWaitMs));
  const std::string flagsOf =
      "SELECT objflags_flags FROM object_flags WHERE objflags_object_type = ";
  const orm::bound_sql playlistRow = {flagsOf + "1 AND objflags_rowid = ?", {first}};
  const std::string countedSongs =
      "SELECT COUNT(*) FROM object_flags WHERE objflags_object_type = 3 AND objflags_flags = 1";
  const std::int64_t songs = selectInt("SELECT COUNT(*) FROM songs");
  ASSERT_GT(songs, 0);

  // Press and release on the same box: selected once, in the library too,
  // with every song of the playlist counted.
  clickAt(checkBoxCentre(rowOf(first)));
  EXPECT_TRUE(selected(first));
  EXPECT_EQ(selectIntOnQueue(playlistRow), 1);
  EXPECT_EQ(selectIntOnQueue(countedSongs), songs);

  // Press on one box and release on another: nothing changes.
  pressAt(checkBoxCentre(rowOf(first)));
  releaseAt(checkBoxCentre(rowOf(second)));
  EXPECT_TRUE(selected(first));
  EXPECT_FALSE(selected(second));

  // A double-click on a box toggles once.
  const QPoint box = checkBoxCentre(rowOf(second));
  // What a user's double-click delivers: press, release, double-click, release.
  clickAt(box);
  QMouseEvent doubleClick(QEvent::MouseButtonDblClick, box,
                          playlists()->viewport()->mapToGlobal(box), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
  QApplication::sendEvent(playlists()->viewport(), &doubleClick);
  releaseAt(box);
  EXPECT_TRUE(selected(second));

  // Unticking removes the row and uncounts the songs.
  clickAt(checkBoxCentre(rowOf(first)));
  EXPECT_FALSE(selected(first));
  EXPECT_EQ(selectIntOnQueue(playlistRow), -1);
  EXPECT_EQ(selectIntOnQueue(countedSongs), songs);  // still counted once, for "Second"
  EXPECT_FALSE(gui_test::saveGrab(playlists(), QStringLiteral("sync_playlists")).isEmpty());
}

TEST_F(SyncViewTest, DownloadMarksFollowTheTrackerFromAWorkerThread) {
  const std::int64_t list = playlist("Fetching", 0);
  exec({"INSERT INTO object_flags VALUES (1, ?, 1)", {list}});
  const std::int64_t song = selectInt("SELECT MIN(song_id) FROM songs");
  const std::int64_t other = selectInt("SELECT MAX(song_id) FROM songs");
  // Two of its songs held only by another device: two left to fetch.
  exec("INSERT INTO sync_points (sp_id, sp_type, sp_name) VALUES (77, 1, 'phone')");
  exec({"UPDATE songs SET song_sp_id = 77 WHERE song_id IN (?, ?)", {song, other}});
  ASSERT_EQ(
      selectInt({"SELECT playlist_remote_song_count FROM playlists WHERE playlist_id = ?", {list}}),
      2);
  ASSERT_NO_FATAL_FAILURE(showView());
  ASSERT_TRUE(gui_test::waitUntil([&] { return rowOf(list) >= 0; }, kRowsWaitMs));
  auto report = [](std::int64_t id, bool fetching) {
    std::thread worker([=] { core2::download_state_tracker::instance().update(id, fetching); });
    worker.join();
  };
  const std::vector<std::int64_t> marked = {list};
  report(song, true);
  ASSERT_TRUE(gui_test::waitUntil([&] {
    return playlistDelegate()->downloadingPlaylists() == marked;
  })) << playlistDelegate()->downloadingPlaylists().size();
  EXPECT_FALSE(
      gui_test::saveGrab(playlists(), QStringLiteral("sync_playlists_downloading")).isEmpty());
  report(other, true);  // the playlist is already reported
  EXPECT_TRUE(core2::download_state_tracker::instance().is_playlist_downloading(list));
  EXPECT_TRUE(core2::download_state_tracker::instance().is_song_downloading(other));
  QCoreApplication::processEvents();
  EXPECT_EQ(playlistDelegate()->downloadingPlaylists(), marked);
  playlistDelegate()->updateDownloadingPlaylists({{core2::object_playlist, list}}, 0);

  // Reports of other kinds change nothing; two starts need two ends.
  SyncPlaylistDelegate* delegate = playlistDelegate();
  delegate->updateDownloadingPlaylists({{core2::object_song, list}}, 1);
  EXPECT_TRUE(delegate->downloadingPlaylists().empty());
  delegate->updateDownloadingPlaylists({{core2::object_playlist, list}}, 1);
  delegate->updateDownloadingPlaylists({{core2::object_playlist, list}}, 1);
  delegate->updateDownloadingPlaylists({{core2::object_playlist, list}}, 0);
  EXPECT_EQ(delegate->downloadingPlaylists(), marked);
  delegate->updateDownloadingPlaylists({{core2::object_playlist, list}}, 0);
  EXPECT_TRUE(delegate->downloadingPlaylists().empty());
}

// A download that fails halts the download list: the playlist gets its own
// icon back instead of keeping the sync mark while nothing is fetched.
TEST_F(SyncViewTest, FailedDownloadGivesThePlaylistItsIconBack) {
  const std::int64_t list = playlist("Halted", 0);
  exec({"INSERT INTO object_flags VALUES (1, ?, 1)", {list}});
  const std::int64_t song = selectInt("SELECT MIN(song_id) FROM songs");
  exec("INSERT INTO sync_points (sp_id, sp_type, sp_name) VALUES (77, 1, 'phone')");
  exec({"UPDATE songs SET song_sp_id = 77 WHERE song_id = ?", {song}});
  ASSERT_NO_FATAL_FAILURE(showView());
  ASSERT_TRUE(gui_test::waitUntil([&] { return rowOf(list) >= 0; }, kRowsWaitMs));
  core2::synchronization_manager& sync = core2::synchronization_manager::instance();
  core2::synchronization_manager::lookup_calls calls;
  calls.song = [](const core2::synchronization_manager::peer_lookup_record&) {};  // in flight
  sync.set_lookup_calls(calls);
  core2::download_list& downloads = core2::download_list::instance();
  downloads.add_song({song, "srv", 7});
  std::thread([&] { downloads.start_next(); }).join();
  const std::vector<std::int64_t> marked = {list};
  ASSERT_TRUE(gui_test::waitUntil([&] {
    return playlistDelegate()->downloadingPlaylists() == marked;
  })) << "the download's start did not mark the playlist";
  // No device serves the song: the list halts.
  std::thread([&] { sync.notify_get_song(-1, song, false); }).join();
  EXPECT_TRUE(downloads.is_halted());
  EXPECT_TRUE(gui_test::waitUntil([&] {
    return playlistDelegate()->downloadingPlaylists().empty();
  })) << "the playlist stays marked";
  EXPECT_FALSE(gui_test::saveGrab(playlists(), QStringLiteral("sync_playlists_halted")).isEmpty());
  sync.set_lookup_calls(core2::synchronization_manager::lookup_calls());
  downloads.clear();
}

TEST_F(SyncViewTest, PanelShowsNetworkStatusFromAWorkerThreadAndTheDisk) {
  ASSERT_NO_FATAL_FAILURE(showView());
  SyncControlWidget* control = panel();
  EXPECT_EQ(control->objectName(), QStringLiteral("syncControl"));
  EXPECT_EQ(control->networkText()->text(), QStringLiteral("Not connected"));
  auto status = [](unsigned pings, unsigned responses, bool nat, bool udp) {
    std::thread worker([=] {
      core2::synchronization_manager::instance().notify_p2p_status(pings, responses, nat, udp);
    });
    worker.join();
  };
  status(3, 3, false, true);
  ASSERT_TRUE(gui_test::waitUntil([&] { return control->isNetworkConnected(); }));
  EXPECT_EQ(control->networkText()->text(), QStringLiteral("Connected"));
  EXPECT_FALSE(gui_test::saveGrab(control, QStringLiteral("sync_control_connected")).isEmpty());
  status(9, 4, true, false);  // pings answered, but no UDP connectivity
  ASSERT_TRUE(gui_test::waitUntil([&] { return !control->isNetworkConnected(); }));
  EXPECT_EQ(control->networkText()->text(), QStringLiteral("Not connected"));

  // The real volume of the peer folder was read at construction.
  EXPECT_FALSE(control->legend(0)->valueText().isEmpty());
  EXPECT_GT(control->memoryBar()->usedRatio(), 0.0);

  struct DiskCase {
    std::uint64_t capacity, available;
    bool shown;
    int total, used, free;
    double ratio;
  };
  const DiskCase cases[] = {
      {500000000000ULL, 120000000000ULL, true, 465, 354, 111, 0.76},
      {0, 0, false, 0, 0, 0, 0},
      {1ULL << 40, 1ULL << 40, true, 1024, 0, 1024, 0.0},
      {1ULL << 30, 1ULL << 31, true, 1, 0, 1, 0.0},  // more free than total: read as all free
  };
  for (const DiskCase& c : cases) {
    double ratio = -1;
    int total = -1, used = -1, free = -1;
    ASSERT_EQ(SyncControlWidget::diskFigures(c.capacity, c.available, &ratio, &total, &used, &free),
              c.shown);
    if (!c.shown) continue;
    EXPECT_EQ(total, c.total);
    EXPECT_EQ(used, c.used);
    EXPECT_EQ(free, c.free);
    EXPECT_DOUBLE_EQ(ratio, c.ratio);
  }
  control->showDiskFigures(500000000000ULL, 120000000000ULL);
  EXPECT_EQ(control->legend(1)->valueText(), QStringLiteral("354"));
  EXPECT_EQ(control->memoryBar()->fillWidth(),
            static_cast<int>(control->memoryBar()->width() * 0.76));
  // The legend entries stay apart and inside the panel: in the program's
  // 800-pixel window, and at its minimum size (640 pixels, a 320-pixel
  // pane), where the captions give way.
  auto legendFits = [&](int windowWidth) {
    view_->resize(windowWidth, 420);
    ASSERT_TRUE(gui_test::waitUntil([&] { return control->width() <= windowWidth / 2; }));
    QCoreApplication::processEvents();
    for (int n = 0; n < 2; ++n)
      EXPECT_GE(control->legend(n + 1)->geometry().left() - control->legend(n)->geometry().right(),
                10)
          << n;
    EXPECT_LE(control->legend(2)->geometry().right(), control->width());
  };
  legendFits(800);
  EXPECT_FALSE(control->legend(0)->isCompact());
  EXPECT_FALSE(gui_test::saveGrab(control, QStringLiteral("sync_control_narrow")).isEmpty());
  // A little narrower, the gaps between the entries give way before the
  // captions do.
  legendFits(720);
  EXPECT_FALSE(control->legend(0)->isCompact()) << control->width();
  EXPECT_FALSE(gui_test::saveGrab(control, QStringLiteral("sync_control_720")).isEmpty());
  legendFits(640);
  EXPECT_TRUE(control->legend(0)->isCompact());
  EXPECT_GE(control->nameField()->width(), 60);
  EXPECT_LE(control->accountButton()->geometry().right(), control->width());
  EXPECT_FALSE(gui_test::saveGrab(control, QStringLiteral("sync_control_minimum")).isEmpty());
  view_->resize(800, 420);
  ASSERT_TRUE(gui_test::waitUntil([&] { return control->width() > 320; }));
  QCoreApplication::processEvents();
  control->memoryBar()->resize(200, 22);
  EXPECT_EQ(control->memoryBar()->fillWidth(), 152);
  EXPECT_FALSE(
      gui_test::saveGrab(control->memoryBar(), QStringLiteral("sync_memory_bar"), 2).isEmpty());
}

TEST_F(SyncViewTest, DeviceNameIsStoredAfterTheLastEdit) {
  ASSERT_NO_FATAL_FAILURE(showView());
  SyncControlWidget* control = panel();
  SyncLineEdit* field = control->nameField();
  ASSERT_TRUE(field->isEnabled());
  auto stored = [] { return core2::settings_store::instance().get_string(keys::device_id); };
  field->setFocus();
  field->selectAll();
  gui_test::typeText(field, QStringLiteral("Küche Ω"));
  EXPECT_TRUE(control->applyTimer()->isActive());
  EXPECT_EQ(control->pendingName(), QStringLiteral("Küche Ω"));
  ASSERT_TRUE(gui_test::waitUntil([&] { return stored() == "Küche Ω"; }, 5000));
  EXPECT_FALSE(gui_test::saveGrab(control, QStringLiteral("sync_control_named")).isEmpty());

  // Clearing the field in one edit while no timer runs stores nothing, but
  // the default name is what the next timer would store.
  control->onDeviceNameChanged(QString());
  EXPECT_EQ(control->pendingName(), QStringLiteral("Linux Desktop"));
  EXPECT_FALSE(control->applyTimer()->isActive());
  EXPECT_EQ(stored(), "Küche Ω");

  // A logged-in account: the name shows dimmed and cannot be edited.
  core2::settings_store::instance().set_bool(keys::is_logged_account, true, false);
  control->updateAccountState();
  EXPECT_FALSE(field->isEnabled());
  EXPECT_FALSE(field->hasText());
  EXPECT_EQ(field->placeholder(), QStringLiteral("Küche Ω"));
  EXPECT_FALSE(gui_test::saveGrab(control, QStringLiteral("sync_control_logged_in")).isEmpty());
  core2::settings_store::instance().set_bool(keys::is_logged_account, false, false);
  control->updateAccountState();
  EXPECT_TRUE(field->isEnabled());
  EXPECT_EQ(field->realText(), QStringLiteral("Küche Ω"));
}

// A core signal's handler may be under way on a core thread when its GUI
// object is deleted: the deletion waits for it, and no handler runs once
// the object is gone. A core thread fires the signal in a loop; each round
// the object's relayed Qt signal (connected directly, so it runs inside the
// handler on the core thread) holds the handler until the GUI thread begins
// the deletion, and the object's `destroyed` looks for a handler still
// running. Under AddressSanitizer the held handler also reads the object.
TEST_F(SyncViewTest, DeletingAnObjectWaitsForItsCoreHandlers) {
  const std::int64_t list = playlist("Held", 0);
  exec({"INSERT INTO object_flags VALUES (1, ?, 1)", {list}});
  const std::int64_t song = selectInt("SELECT MIN(song_id) FROM songs");
  exec("INSERT INTO sync_points (sp_id, sp_type, sp_name) VALUES (77, 1, 'phone')");
  exec({"UPDATE songs SET song_sp_id = 77 WHERE song_id = ?", {song}});
  QListView listView;

  using Held = std::function<void()>;
  struct Case {
    const char* what;
    // Makes the object and connects `held` to its relayed signal, directly.
    std::function<QObject*(const Held& held)> make;
    // Fires the core signal once; `on` alternates.
    std::function<void(bool on)> fire;
  };
  const Case cases[] = {
      {"SyncPlaylistDelegate",
       [&](const Held& held) {
         auto* delegate = new SyncPlaylistDelegate(&listView, 40);
         QObject::connect(
             delegate, &SyncPlaylistDelegate::downloadStateUpdated, delegate,
             [held, delegate] {
               held();
               (void)delegate->downloadingPlaylists().size();
             },
             Qt::DirectConnection);
         return delegate;
       },
       [song](bool on) { core2::download_state_tracker::instance().update(song, on); }},
      {"SyncDeviceModel",
       [](const Held& held) {
         auto* model = new SyncDeviceModel;
         QObject::connect(
             model, &SyncDeviceModel::devices_info, model,
             [held, model] {
               held();
               (void)model->rows().size();
             },
             Qt::DirectConnection);
         return model;
       },
       [](bool on) {
         core2::synchronization_manager::instance().notify_devices(
             {device("held", "Held", on, false)});
       }},
      {"SyncControlWidget",
       [](const Held& held) {
         auto* widget = new SyncControlWidget;
         QObject::connect(
             widget, &SyncControlWidget::p2pStatusUpdated, widget,
             [held, widget] {
               held();
               (void)widget->isNetworkConnected();
             },
             Qt::DirectConnection);
         return widget;
       },
       [](bool on) {
         core2::synchronization_manager::instance().notify_p2p_status(1, on ? 1 : 0, false, on);
       }},
  };
  constexpr int kRounds = 40;
  for (const Case& c : cases) {
    std::mutex lock;
    std::condition_variable changed;
    int round = 0;           // the round under way, under `lock`
    int heldRound = -1;      // the last round whose handler was held, under `lock`
    int releasedRound = -1;  // the last round the GUI thread began deleting, under `lock`
    std::atomic<int> running{0};
    int lateHandlers = 0;
    const Held held = [&] {
      ++running;
      {
        std::unique_lock<std::mutex> hold(lock);
        if (heldRound < round) {
          const int mine = heldRound = round;
          changed.notify_all();
          changed.wait(hold, [&] { return releasedRound >= mine; });
        }
      }
      --running;
    };
    std::atomic<bool> stop{false};
    std::thread core([&] {
      for (bool on = true; !stop; on = !on) c.fire(on);
    });
    bool reached = true;
    for (int r = 0; r < kRounds && reached; ++r) {
      {
        std::lock_guard<std::mutex> hold(lock);
        round = r;
      }
      QObject* object = c.make(held);
      QObject::connect(object, &QObject::destroyed, [&] {
        if (running > 0) ++lateHandlers;
      });
      reached = gui_test::waitUntil([&] {
        std::lock_guard<std::mutex> hold(lock);
        return heldRound == r;
      });
      EXPECT_TRUE(reached) << c.what
                           << ": the core thread's signal never reached the object in round " << r;
      {
        std::lock_guard<std::mutex> hold(lock);
        releasedRound = r;
      }
      changed.notify_all();
      delete object;
    }
    stop = true;
    core.join();
    EXPECT_EQ(lateHandlers, 0) << c.what << ": a handler ran on after its object was deleted";
  }
  core2::download_state_tracker::instance().update(song, false);
}

TEST(SyncNavigationBarTest, SyncTitleNeverOverlapsPlaylists) {
  WithDarkTheme theme;
  QFont font;
  font.setPixelSize(12);
  const int playlistsWidth = textWidth(QStringLiteral("Playlists"), font);
  const int syncWidth = textWidth(QStringLiteral("Sync"), font);
  struct Case {
    int halfWidth;
    int syncLeft;
  };
  const Case cases[] = {
      {500, 500 - 41 - syncWidth},  // wide: over the check boxes
      {60, 60 + playlistsWidth},    // narrow: pushed right of "Playlists"
  };
  for (const Case& c : cases) {
    const QRect half(300, 0, c.halfWidth, 30);
    const QRect playlists = SyncNavigationBar::playlistsTextRect(half, font);
    EXPECT_EQ(playlists.left(), 360);
    EXPECT_EQ(playlists.width(), playlistsWidth);
    const QRect sync = SyncNavigationBar::syncTextRect(half, font);
    EXPECT_EQ(sync.left(), 300 + c.syncLeft) << c.halfWidth;
    EXPECT_EQ(sync.width(), syncWidth);
    EXPECT_GT(sync.left(), playlists.right());
  }
}

}  // namespace
