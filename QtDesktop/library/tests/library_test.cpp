// The library tab in process, offscreen, against the real core over a
// temporary HOME whose music folder holds a generated tagged library of 3
// artists, 4 albums and 12 songs (one song carries an embedded cover): the
// home list and the browser, album pages, playback from rows, the search
// field with the Everything list, the now-playing views, and the checks
// that opened pages leave nothing behind.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStringListModel>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>

#include "album_songs_view.h"
#include "audioplayer/testing/alsa_test_device.h"
#include "bottom_view.h"
#include "collection_relay.h"
#include "control_widget.h"
#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "core_facade/core_facade.h"
#include "core_home.h"
#include "core_notifier.h"
#include "delegate.h"
#include "double_view.h"
#include "duration_text.h"
#include "edit_metadata_view.h"
#include "equalizer.h"
#include "everything_model.h"
#include "gui_test.h"
#include "importer/directory_importer.h"
#include "importer/importer_manager.h"
#include "importer/media_source.h"
#include "item.h"
#include "label_edit_group.h"
#include "library_category_list.h"
#include "library_items.h"
#include "library_view.h"
#include "list_model.h"
#include "list_view.h"
#include "lock_holding_renderer.h"
#include "main_window.h"
#include "model_test_warnings.h"
#include "music_library/collections_manager.h"
#include "music_library/fuzzy_manager.h"
#include "music_player/music_player.h"
#include "navigation_bar.h"
#include "np_artwork.h"
#include "np_base.h"
#include "np_mini_view.h"
#include "np_view.h"
#include "orm/transaction.h"
#include "progress_slider.h"
#include "qcpp_core.h"
#include "row_item_source.h"
#include "row_playback.h"
#include "search_index_status.h"
#include "search_widget.h"
#include "small_playlists_view.h"
#include "song_info_button.h"
#include "song_items.h"
#include "startup.h"
#include "theme_manager.h"
#include "title_bar.h"
#include "track_progress.h"
#include "utils/core_status.h"
#include "web_service.h"
#include "with_dark_theme.h"

namespace keys = core2::settings_keys;

namespace {

// A 300x300 picture with a gradient and a few shapes: blurring it cannot
// give one flat colour.
QByteArray coverImage() {
  QImage image(300, 300, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, 300, 300);
  gradient.setColorAt(0, QColor(240, 80, 20));
  gradient.setColorAt(1, QColor(20, 60, 220));
  painter.fillRect(image.rect(), gradient);
  painter.setBrush(Qt::yellow);
  painter.drawEllipse(60, 60, 180, 180);
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// 3 artists, 4 albums, 12 songs; "Aurora One" carries the cover.
QVector<gui_test::TaggedSong> librarySongs() {
  QVector<gui_test::TaggedSong> songs;
  auto add = [&](const char* title, const char* artist, const char* album, const char* genre,
                 int track, int year) {
    gui_test::TaggedSong song;
    song.title = QString::fromUtf8(title);
    song.artist = QString::fromUtf8(artist);
    song.album = QString::fromUtf8(album);
    song.genre = QString::fromUtf8(genre);
    song.track = track;
    song.year = year;
    songs.append(song);
  };
  add("Aurora One", "Aurora Lane", "Northern Lights", "Pop", 1, 2011);
  add("Aurora Two", "Aurora Lane", "Northern Lights", "Pop", 2, 2011);
  add("Aurora Three", "Aurora Lane", "Northern Lights", "Pop", 3, 2011);
  add("Aurora Four", "Aurora Lane", "Northern Lights", "Pop", 4, 2011);
  add("Lonely Flight", "Aurora Lane", "Single Flight", "Pop", 1, 1900);
  add("Harbor Tide", "Brass Harbor", "Tides", "Jazz", 1, 1999);
  add("Harbor Wind", "Brass Harbor", "Tides", "Jazz", 2, 1999);
  add("Harbor Rain", "Brass Harbor", "Tides", "Jazz", 3, 1999);
  add("Harbor Moon", "Brass Harbor", "Tides", "Jazz", 4, 1999);
  add("Cinder Glow", "Cinder Row", "Embers", "Rock", 1, 2020);
  add("Cinder Ash", "Cinder Row", "Embers", "Rock", 2, 2020);
  add("Cinder Spark", "Cinder Row", "Embers", "Rock", 3, 2020);
  songs[0].cover = coverImage();
  return songs;
}

QString titleOf(QWidget* widget) {
  auto* view = dynamic_cast<view_base*>(widget);
  return view != nullptr ? view->title : QString();
}

// Variance of the grey levels of `image`: 0 for one flat colour.
double variance(const QImage& image) {
  double sum = 0, squares = 0;
  const int n = image.width() * image.height();
  if (n == 0) return 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const int grey = qGray(image.pixel(x, y));
      sum += grey;
      squares += static_cast<double>(grey) * grey;
    }
  }
  const double mean = sum / n;
  return squares / n - mean * mean;
}

class Library : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    QString error;
    ASSERT_TRUE(home_.writeMusic(songs(), &error)) << error.toStdString();
    std::string failure;
    ASSERT_TRUE(service_.start(&failure)) << failure;
    // The device is never trusted here, so the start registers none of the
    // library's songs: they stay without server ids (no artwork look-up),
    // as on a machine that has not reached the web service yet.
    ASSERT_TRUE(service_.fail({"login", 3000, "not in this test", 0}));
    qputenv("HARMOVANTA_SERVICE_URL", QByteArray::fromStdString(service_.url("")));
    initDefaultSettings();
    core2::settings_store::instance().set_bool(keys::has_app_been_run_before, true, true);
    beforeCoreStarts();
    QCppCore::instance();
    window_ = MainWindow::instance();
    window_->resize(1100, 700);
    library_ = window_->libraryView();
    if (waitsForImport()) {
      ASSERT_TRUE(
          gui_test::waitUntil([] { return QCppCore::instance()->importFinished(); }, 60000));
    }
  }
  virtual bool waitsForImport() const { return true; }
  // Runs with the settings in place, before the core starts its import.
  virtual void beforeCoreStarts() {}
  void TearDown() override {
    deleteMainWindow();
    QCppCore::instance()->stop();
    qunsetenv("HARMOVANTA_SERVICE_URL");
  }
  virtual QVector<gui_test::TaggedSong> songs() const { return librarySongs(); }

  // The library as imported: every list filled.
  void waitForLists() {
    ASSERT_TRUE(gui_test::waitUntil(
        [&] {
          return library_->artistsModel()->rowCount() == 3 &&
                 library_->albumsModel()->rowCount() == 4 &&
                 library_->songsModel()->rowCount() == 12;
        },
        30000));
  }
  bool settle() {
    return gui_test::waitUntil([&] { return !library_->doubleView()->isSliding(); }, 10000);
  }
  // The search index of the whole import: the import's end starts its last
  // build before it reports the end, so waiting for the end and then for
  // the index waits for that build.
  bool waitForSearchIndex() {
    return gui_test::waitUntil(
               [] { return (core2::core_status::get() & core2::core_status::importing) == 0; },
               60000) &&
           core2::fuzzy_manager::instance().wait_until_idle(std::chrono::seconds(30));
  }
  // Imports the songs now in the music folder, as a start would; true when
  // the whole import has ended (the walk ends before the tags of the files
  // it queued are read).
  bool importAgain() {
    std::atomic<bool> walked{false};
    core2::importer_manager& importers = core2::importer_manager::instance();
    importers.add_source(core2::iidDirectory,
                         std::unique_ptr<core2::media_source>(new core2::directories_tree_source(
                             QCppCore::instance()->importedFolders(), 100, {})));
    importers.start_importer(
        core2::iidDirectory, [](int) {}, [&walked](int, int) { walked = true; });
    return gui_test::waitUntil(
        [&] {
          return walked.load() && !importers.is_importing() &&
                 (core2::core_status::get() & core2::core_status::importing) == 0;
        },
        60000);
  }
  QAbstractItemView* rightList() {
    return qobject_cast<QAbstractItemView*>(library_->doubleView()->nextWidget());
  }
  // Finds the album `name` in the Albums list of the right pane.
  int albumRow(QAbstractItemView* list, const std::string& name) {
    for (int row = 0; row < list->model()->rowCount(); ++row) {
      auto item = std::dynamic_pointer_cast<AlbumItem>(itemAt(list->model()->index(row, 0)));
      if (item && item->album().name == name) return row;
    }
    return -1;
  }
  // Opens the album `name` from the Albums list in the right pane.
  AlbumSongsView* openAlbum(const std::string& name) {
    library_->homeList()->select(2);
    QAbstractItemView* albums = rightList();
    if (albums == nullptr) return nullptr;
    const int row = albumRow(albums, name);
    if (row < 0 || !gui_test::clickRow(albums, row) || !settle()) return nullptr;
    return qobject_cast<AlbumSongsView*>(library_->doubleView()->nextWidget());
  }

  WithDarkTheme theme_;  // set before SetUp makes the window, cleared after TearDown deleted it
  gui_test::TemporaryHome home_;
  static stand_in::web_service_options withTestHooks() {
    stand_in::web_service_options options;
    options.test_hooks = true;
    return options;
  }
  stand_in::web_service service_{withTestHooks()};
  gui_test::ShortAnimations animations_;
  MainWindow* window_ = nullptr;
  LibraryView* library_ = nullptr;
};

TEST(LibraryCategoryCount, SingularForOneRowPluralOtherwise) {
  struct Case {
    int rows;
    const char* text;
  };
  EXPECT_EQ(CustomFilterItem::countInfo(QStringLiteral("artist"), nullptr),
            QStringLiteral("0 artists found"));
  for (const Case& c : {Case{0, "0 albums found"}, Case{1, "1 album found"},
                        Case{2, "2 albums found"}, Case{21, "21 albums found"}}) {
    QStringList rows;
    for (int i = 0; i < c.rows; ++i) rows << QStringLiteral("row");
    QStringListModel model(rows);
    EXPECT_EQ(CustomFilterItem::countInfo(QStringLiteral("album"), &model),
              QString::fromLatin1(c.text))
        << c.rows;
  }
}

TEST_F(Library, HomeListBrowserAlbumPagesAndArtistToggle) {
  ASSERT_TRUE(gui_test::showAndActivate(window_));
  waitForLists();
  DoubleView* panes = library_->doubleView();
  LibraryCategoryList* home = library_->homeList();

  // First show: four entries, Artists selected, its list on the right.
  EXPECT_EQ(home->paintedRows(), 4);
  EXPECT_EQ(home->selectedIndex(), 1u);
  EXPECT_EQ(titleOf(panes->currentWidget()), QStringLiteral("Home"));
  EXPECT_EQ(titleOf(panes->nextWidget()), QStringLiteral("Artists"));
  ASSERT_NE(rightList(), nullptr);
  EXPECT_EQ(rightList()->model()->rowCount(), 3);
  EXPECT_EQ(home->entry(1)->info(), QStringLiteral("3 artists found"));
  EXPECT_EQ(home->entry(2)->info(), QStringLiteral("4 albums found"));
  EXPECT_EQ(home->entry(3)->info(), QStringLiteral("12 songs found"));
  EXPECT_EQ(home->entry(4)->info(), QStringLiteral("3 genres found"));
  // The rows show their records once the collection's window has loaded.
  EXPECT_TRUE(gui_test::waitUntil([&] {
    auto first = std::dynamic_pointer_cast<ArtistItem>(itemAt(rightList()->model()->index(0, 0)));
    return first && !first->artist().name.empty();
  }));
  window_->repaint();
  gui_test::saveGrab(window_, QStringLiteral("library_home"));

  // A press on the Albums row (the second painted row) opens "Albums".
  gui_test::sendMousePress(home, QPoint(50, 150));
  gui_test::sendMouseRelease(home, QPoint(50, 150));
  EXPECT_EQ(home->lastClicked(), 2u);
  EXPECT_EQ(titleOf(panes->nextWidget()), QStringLiteral("Albums"));
  EXPECT_EQ(rightList()->model()->rowCount(), 4);

  // An album picked in the right pane is pushed beside it.
  AlbumSongsView* page = openAlbum("Northern Lights");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(titleOf(panes->currentWidget()), QStringLiteral("Albums"));
  EXPECT_EQ(page->title, QStringLiteral("Northern Lights"));
  EXPECT_EQ(library_->navigationBar()->leftText(), QStringLiteral("Albums"));
  EXPECT_EQ(library_->navigationBar()->rightText(), QStringLiteral("Northern Lights"));
  EXPECT_EQ(page->model()->rowCount(), 4);
  EXPECT_EQ(page->headerLines(),
            (QStringList{QStringLiteral("Aurora Lane"), QStringLiteral("Northern Lights"),
                         QStringLiteral("2011"), QStringLiteral("4 songs")}));
  gui_test::saveGrab(window_, QStringLiteral("library_album_page"));

  // The artist page: its header row switches albums and songs in place.
  panes->home(false);
  ASSERT_TRUE(settle());
  home->select(1);
  ASSERT_TRUE(gui_test::clickRow(rightList(), 0));
  ASSERT_TRUE(settle());
  auto* artist = qobject_cast<ListViewForDoubleView*>(panes->nextWidget());
  ASSERT_NE(artist, nullptr);
  EXPECT_EQ(artist->title, QStringLiteral("Aurora Lane"));
  auto* model = qobject_cast<HeaderItemListModel*>(artist->model());
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->rowCount(), 3);  // header and two albums
  const int views = panes->viewCount();
  struct Step {
    int kind;
    int rows;
    const char* header;
  } const steps[] = {{0, 6, "List Albums"}, {1, 3, "List Songs"}, {0, 6, "List Albums"}};
  auto header = std::dynamic_pointer_cast<ArtistHeaderItem>(itemAt(model->index(0, 0)));
  ASSERT_TRUE(header);
  EXPECT_EQ(header->textLines(), QStringList{QStringLiteral("List Songs")});
  for (const Step& step : steps) {
    ASSERT_TRUE(gui_test::clickRow(artist, 0));
    ASSERT_TRUE(settle());
    EXPECT_EQ(panes->viewCount(), views);
    EXPECT_EQ(panes->nextWidget(), artist);
    EXPECT_EQ(model->itemKind(), step.kind);
    EXPECT_EQ(model->rowCount(), step.rows);
    header = std::dynamic_pointer_cast<ArtistHeaderItem>(itemAt(model->index(0, 0)));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->textLines(), QStringList{QString::fromUtf8(step.header)});
    artist->clearSelection();
  }
}

// The selected row's buttons in the library tab: "Add to a Playlist" opens
// the chooser, "Edit Tags and Artwork" the editor beside the list; an
// applied edit outlives a walk over the unchanged music folder.
TEST_F(Library, RowButtonsOpenTheChooserAndTheEditorAndAnEditSurvivesARescan) {
  ASSERT_TRUE(gui_test::showAndActivate(window_));
  waitForLists();
  library_->homeList()->select(3);
  ASSERT_TRUE(settle());
  QAbstractItemView* songs = rightList();
  ASSERT_NE(songs, nullptr);
  ASSERT_EQ(titleOf(songs), QStringLiteral("Songs"));
  std::shared_ptr<SongItem> first;
  ASSERT_TRUE(gui_test::waitUntil([&] {
    first = std::dynamic_pointer_cast<SongItem>(itemAt(songs->model()->index(0, 0)));
    return first && first->song().id != 0;
  }));
  const std::int64_t id = first->song().id;
  ASSERT_TRUE(gui_test::clickRow(songs, 0));
  songs->repaint();
  const QRect cell = songs->visualRect(songs->model()->index(0, 0));
  QWidget* viewport = songs->viewport();
  auto press = [&](int action) {
    BasicItem::setRowActionsVisible(true);
    const QPoint at = BasicItem::actionButtonRect(cell, action).center();
    gui_test::sendMousePress(viewport, at);
    gui_test::sendMouseRelease(viewport, at);
  };

  press(kAddToPlaylist);
  SmallPlaylistsView* chooser = nullptr;
  ASSERT_TRUE(gui_test::waitUntil([&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* popup = qobject_cast<SmallPlaylistsView*>(top);
      if (popup != nullptr && popup->isVisible()) chooser = popup;
    }
    return chooser != nullptr;
  })) << "no playlist chooser";
  chooser->close();
  delete chooser;

  press(kEditMetadata);
  ASSERT_TRUE(settle());
  QWidget* page = library_->doubleView()->nextWidget();
  EditMetadataView* editor = page != nullptr ? page->findChild<EditMetadataView*>() : nullptr;
  ASSERT_NE(editor, nullptr) << "the edit button opened no editor";
  EXPECT_EQ(editor->song().id, id);
  window_->repaint();
  gui_test::saveGrab(window_, QStringLiteral("library_row_editor"));

  editor->nameGroup()->setText(QStringLiteral("Renamed By Hand"));
  QMetaObject::invokeMethod(editor, "applyChanges");
  core2::song_metadata saved;
  ASSERT_TRUE(core2::collections_manager::instance().get_song(id, saved));
  ASSERT_EQ(saved.title, "Renamed By Hand");

  // The next start walks the music folder again: the unchanged file must
  // not be read over the edit.
  ASSERT_TRUE(importAgain());
  ASSERT_TRUE(core2::collections_manager::instance().get_song(id, saved));
  EXPECT_EQ(saved.title, "Renamed By Hand");
}

// A search without hits said nothing: the Everything pane stood blank. One
// hit read "1 Items".
TEST_F(Library, ASearchWithoutHitsSaysSoAndOneHitIsOneItem) {
  ASSERT_TRUE(gui_test::showAndActivate(window_));
  waitForLists();
  library_->apply_search(boost::make_shared<core2::search_result_t>(),
                         boost::make_shared<core2::search_result_by_type_t>());
  ASSERT_TRUE(settle());
  auto* everything = qobject_cast<ListView*>(rightList());
  ASSERT_NE(everything, nullptr);
  ASSERT_EQ(titleOf(everything), QStringLiteral("Everything"));
  ASSERT_EQ(everything->model()->rowCount(), 0);
  EXPECT_EQ(library_->homeList()->entry(0)->info(), QStringLiteral("0 Items"));
  window_->repaint();
  const QImage pane = everything->viewport()->grab().toImage();
  // The first band would be one flat colour without the line.
  EXPECT_GT(variance(pane.copy(0, 0, pane.width(), 100)), 1.0) << "the pane stands blank";
  gui_test::saveGrab(window_, QStringLiteral("library_search_no_hits"));

  auto one = boost::make_shared<core2::search_result_t>();
  one->push_back(1);
  library_->apply_search(one, boost::make_shared<core2::search_result_by_type_t>());
  EXPECT_EQ(library_->homeList()->entry(0)->info(), QStringLiteral("1 Item"));
  library_->apply_search(nullptr, nullptr);
}

TEST_F(Library, AlbumCountsYearAndBlurredHeader) {
  ASSERT_TRUE(gui_test::showAndActivate(window_));
  waitForLists();
  library_->homeList()->select(2);
  QAbstractItemView* albums = rightList();
  ASSERT_NE(albums, nullptr);
  const int single = albumRow(albums, "Single Flight");
  ASSERT_GE(single, 0);
  auto row = std::dynamic_pointer_cast<AlbumItem>(itemAt(albums->model()->index(single, 0)));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->textLines(),
            (QStringList{QStringLiteral("Single Flight"), QStringLiteral("Aurora Lane"),
                         QStringLiteral("1 Song")}));

  AlbumSongsView* page = openAlbum("Single Flight");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->headerLines(),
            (QStringList{QStringLiteral("Aurora Lane"), QStringLiteral("Single Flight"),
                         QStringLiteral("1 song"), QString()}));

  // An image artwork gives a blurred, not a flat, header background.
  library_->doubleView()->home(false);
  ASSERT_TRUE(settle());
  page = openAlbum("Northern Lights");
  ASSERT_NE(page, nullptr);
  core2::album_metadata album;
  ASSERT_TRUE(core2::collections_manager::instance().get_album(page->model()->idValue(), album));
  ASSERT_FALSE(album.artwork_filename.empty()) << "the embedded cover was not imported";
  const QImage background = page->headerBackground().toImage();
  EXPECT_EQ(background.size(), QSize(200, 200));
  EXPECT_GT(variance(background), 0.0);
  // And the header on screen is not flat either.
  const QImage header = page->grab(QRect(210, 0, page->width() - 210, 200)).toImage();
  EXPECT_GT(variance(header), 0.0);

  // Without an artwork the background is the plain outskirts colour.
  library_->doubleView()->home(false);
  ASSERT_TRUE(settle());
  page = openAlbum("Tides");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(variance(page->headerBackground().toImage()), 0.0);
}

// The GUI thread's connection keeps no read snapshot between uses: after
// browsing, no statement on it is left stepped and no transaction is open,
// so what another thread commits next is what the GUI thread reads.
TEST_F(Library, BrowsingLeavesTheGuiConnectionWithoutASnapshot) {
  ASSERT_TRUE(gui_test::showAndActivate(window_));
  waitForLists();
  ASSERT_NE(openAlbum("Single Flight"), nullptr);
  (void)core2::settings_store::instance().get_string(keys::has_app_been_run_before);
  sqlite3* gui = core2::dbo_manager::instance().dbo().db().handle();
  for (sqlite3_stmt* stmt = sqlite3_next_stmt(gui, nullptr); stmt != nullptr;
       stmt = sqlite3_next_stmt(gui, stmt)) {
    EXPECT_FALSE(sqlite3_stmt_busy(stmt)) << "left stepped: " << sqlite3_sql(stmt);
  }
  EXPECT_EQ(sqlite3_txn_state(gui, nullptr), SQLITE_TXN_NONE);

  std::thread([] {
    orm::dbo& mine = core2::dbo_manager::instance().dbo();
    orm::transaction t(mine);
    EXPECT_TRUE(mine.exec("INSERT INTO kv_store VALUES ('written_elsewhere', 'seen')"));
  }).join();
  std::string seen;
  EXPECT_TRUE(core2::dbo_manager::instance().dbo().select_string(
      "SELECT kv_value FROM kv_store WHERE kv_key = 'written_elsewhere'", seen));
  EXPECT_EQ(seen, "seen");
}

TEST_F(Library, DoubleClickPlaysShowsNowPlayingAndTheCover) {
  ASSERT_TRUE(gui_test::showAndActivate(window_));
  waitForLists();
  AlbumSongsView* page = openAlbum("Northern Lights");
  ASSERT_NE(page, nullptr);
  ListView* songs = page->songList();
  // Row 0 ("Aurora One", track 1) carries the embedded cover.
  auto first = std::dynamic_pointer_cast<AlbumSongItem>(itemAt(page->model()->index(0, 0)));
  ASSERT_TRUE(first);
  ASSERT_EQ(first->song().title, "Aurora One");
  const QRect number(songs->visualRect(page->model()->index(0, 0)).adjusted(18, 0, 0, 0).topLeft(),
                     QSize(30, 40));
  const QImage before = songs->viewport()->grab(number).toImage();
  const int lookups = NPBase::instance()->lookupsRequested();

  // The double-click on the right pane pushes the page left and shows
  // "Now Playing" beside it.
  ASSERT_TRUE(gui_test::doubleClickRow(songs, 0));
  ASSERT_TRUE(gui_test::waitUntil(
      [&] { return core2::music_player::instance().current_song().id == first->song().id; },
      30000));
  ASSERT_TRUE(settle());
  DoubleView* panes = library_->doubleView();
  EXPECT_EQ(titleOf(panes->nextWidget()), QStringLiteral("Now Playing"));
  EXPECT_EQ(panes->currentWidget(), page);
  EXPECT_EQ(static_cast<QAbstractItemModel*>(window_->playingModel), page->model());

  // The playing row shows the indicator instead of its number.
  songs->viewport()->repaint();
  EXPECT_NE(songs->viewport()->grab(number).toImage(), before);

  // The now-playing page carries the cover, found without a look-up.
  auto* np = qobject_cast<NPMiniView*>(panes->nextWidget());
  ASSERT_NE(np, nullptr);
  ASSERT_TRUE(gui_test::waitUntil([&] { return np->titleRow()->text() == "Aurora One"; }));
  EXPECT_EQ(np->artistRow()->text(), QStringLiteral("Aurora Lane"));
  EXPECT_EQ(np->albumRow()->text(), QStringLiteral("Northern Lights"));
  EXPECT_FALSE(np->showsGradient());
  EXPECT_EQ(np->artwork()->pixmap().size(), QSize(300, 300));
  EXPECT_EQ(NPBase::instance()->lookupsRequested(), lookups);
  gui_test::saveGrab(window_, QStringLiteral("library_now_playing"));

  // The main window's now-playing view shows the same.
  window_->showHideNowPlaying(true);
  NPMiniView* big = window_->nowPlayingView()->miniView();
  EXPECT_EQ(big->titleRow()->text(), QStringLiteral("Aurora One"));
  EXPECT_GT(variance(big->background()->grab().toImage()), 0.0);
  gui_test::saveGrab(window_, QStringLiteral("now_playing_view"));
  window_->showHideNowPlaying(false);

  // A song without artwork and without server id: the blank artwork on
  // the gradient, and still no look-up.
  panes->home(false);
  ASSERT_TRUE(settle());
  page = openAlbum("Tides");
  ASSERT_NE(page, nullptr);
  auto plain = std::dynamic_pointer_cast<AlbumSongItem>(itemAt(page->model()->index(0, 0)));
  ASSERT_TRUE(plain);
  ASSERT_TRUE(plain->song().server_id.empty());
  // The player drops a new source while it is busy starting the last
  // one (a slow machine): the user double-clicks again.
  bool playing = false;
  for (int attempt = 0; attempt < 3 && !playing; ++attempt) {
    ASSERT_TRUE(gui_test::doubleClickRow(page->songList(), 0));
    playing = gui_test::waitUntil(
        [&] { return NPBase::instance()->currentSong().id == plain->song().id; }, 2000);
  }
  ASSERT_TRUE(playing);
  ASSERT_TRUE(settle());
  np = qobject_cast<NPMiniView*>(panes->nextWidget());
  ASSERT_NE(np, nullptr);
  ASSERT_TRUE(gui_test::waitUntil([&] { return np->showsGradient(); }));
  const QImage blank =
      ThemeManager::instance()->pixmap(QStringLiteral("blank_artwork_big.png")).toImage();
  EXPECT_EQ(np->artwork()->pixmap().toImage(), blank);
  EXPECT_EQ(NPBase::instance()->lookupsRequested(), lookups);
  gui_test::saveGrab(window_, QStringLiteral("library_now_playing_blank"));
}

// A double-click the player drops (its core's lock is held elsewhere) is
// not shown as playing: the list is not marked as the one playing, no
// "Now Playing" page opens for the song that still plays, and that song
// stays current.
TEST_F(Library, ADoubleClickThePlayerDropsIsNotShownAsPlaying) {
  ASSERT_TRUE(gui_test::showAndActivate(window_));
  waitForLists();
  AlbumSongsView* page = openAlbum("Northern Lights");
  ASSERT_NE(page, nullptr);
  auto first = std::dynamic_pointer_cast<AlbumSongItem>(itemAt(page->model()->index(0, 0)));
  ASSERT_TRUE(first);
  core2::music_player& player = core2::music_player::instance();
  ASSERT_TRUE(gui_test::doubleClickRow(page->songList(), 0));
  ASSERT_TRUE(
      gui_test::waitUntil([&] { return player.current_song().id == first->song().id; }, 30000));
  ASSERT_TRUE(settle());
  DoubleView* panes = library_->doubleView();
  panes->home(false);
  ASSERT_TRUE(settle());
  page = openAlbum("Tides");
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(panes->nextWidget(), page);
  ASSERT_NE(static_cast<QAbstractItemModel*>(window_->playingModel), page->model());

  gui_test::LockHoldingRenderer holding;
  player.core().use_renderer(&holding);
  holding.hold(player);
  ASSERT_TRUE(gui_test::doubleClickRow(page->songList(), 0));
  holding.release();
  player.set_renderer(1);

  ASSERT_TRUE(settle());
  EXPECT_NE(static_cast<QAbstractItemModel*>(window_->playingModel), page->model())
      << "the list is marked as playing";
  EXPECT_EQ(panes->nextWidget(), page)
      << "a page opened: " << titleOf(panes->nextWidget()).toStdString();
  EXPECT_EQ(player.current_song().id, first->song().id);
  gui_test::saveGrab(window_, QStringLiteral("library_dropped_double_click"));
}

// The library window with its songs played in real time through the
// headless ALSA device (the pacer drains it as fast as a sound card), so
// that a pause leaves a song where it stopped.
class LibraryInRealTime : public Library {
 protected:
  LibraryInRealTime() { device_.use_paced(44100 * 4); }
  core2::testing::alsa_test_device device_;
};

// Notes, at every paint of a list's rows, which rows show the now-playing
// mark then, as the rows' painter asks.
class MarkRecorder : public QObject {
 public:
  explicit MarkRecorder(QAbstractItemView* list) : list_(list) {
    list->viewport()->installEventFilter(this);
  }
  // The marked rows at the last paint.
  const std::vector<int>& marked() const { return marked_; }
  int paints() const { return paints_; }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    marked_.clear();
    const QAbstractItemModel* model = list_->model();
    for (int row = 0; row < model->rowCount(); ++row) {
      const QModelIndex index = model->index(row, 0);
      if (NowPlaying::instance().showsIndicator(index, index.data(kIdRole).toLongLong()))
        marked_.push_back(row);
    }
    ++paints_;
    return false;
  }

 private:
  QAbstractItemView* list_;
  std::vector<int> marked_;
  int paints_ = 0;
};

// Next while paused: the player stays paused on the next song, and the
// window follows it as Now Playing does: the seek bar and its times show
// the new song from its start, and the Songs list marks its row. The bar
// had kept the old song's time and the list its mark on the old row, since
// only a start or a pause reached them.
TEST_F(LibraryInRealTime, NextWhilePausedMovesTheSeekBarAndTheListsMark) {
  ASSERT_TRUE(gui_test::showAndActivate(window_));
  waitForLists();
  library_->onSongsSelected();
  ASSERT_TRUE(settle());
  auto* songs = qobject_cast<ListView*>(library_->doubleView()->nextWidget());
  ASSERT_NE(songs, nullptr);
  auto idAt = [&](int row) { return songs->model()->index(row, 0).data(kIdRole).toLongLong(); };
  ASSERT_TRUE(gui_test::waitUntil([&] { return idAt(0) != 0 && idAt(1) != 0; }));
  const std::int64_t first = idAt(0);
  const std::int64_t second = idAt(1);
  ASSERT_NE(first, second);
  core2::music_player& player = core2::music_player::instance();
  player.set_renderer(1);
  ASSERT_TRUE(gui_test::doubleClickRow(songs, 0));
  ASSERT_TRUE(gui_test::waitUntil(
      [&] {
        return player.current_song().id == first && player.is_playing() &&
               player.position() >= 1200;
      },
      30000))
      << player.position();
  ASSERT_TRUE(settle());
  ControlWidget* controls = window_->bottomView()->controlWidget();
  TrackProgress* progress = window_->bottomView()->trackProgress();
  controls->pauseButton()->click();
  ASSERT_TRUE(gui_test::waitUntil(
      [&] { return !player.is_playing() && controls->playButton()->isVisible(); }, 10000));
  // The bar shows where the sound stopped, a second or more in.
  ASSERT_TRUE(gui_test::waitUntil([&] { return progress->seekBar()->value() >= 1000; }, 10000));
  EXPECT_NE(progress->elapsedLabel()->text(), QStringLiteral("0:00"));
  MarkRecorder marks(songs);
  songs->viewport()->repaint();
  ASSERT_EQ(marks.marked(), std::vector<int>{0});

  controls->nextButton()->click();
  auto* np = qobject_cast<NPMiniView*>(library_->doubleView()->nextWidget());
  ASSERT_NE(np, nullptr);
  core2::song_metadata next;
  ASSERT_TRUE(core2::collections_manager::instance().get_song(second, next));
  ASSERT_TRUE(gui_test::waitUntil(
      [&] { return np->titleRow()->text() == QString::fromStdString(next.title); }, 10000));
  EXPECT_FALSE(player.is_playing());
  EXPECT_TRUE(gui_test::waitUntil(
      [&] {
        return progress->seekBar()->value() == 0 &&
               progress->seekBar()->maximum() == static_cast<int>(next.duration);
      },
      10000))
      << progress->seekBar()->value() << " of " << progress->seekBar()->maximum();
  EXPECT_EQ(progress->elapsedLabel()->text(), QStringLiteral("0:00"));
  EXPECT_EQ(progress->remainingLabel()->text(),
            QStringLiteral("-") + formatDuration(static_cast<int>(next.duration / 1000)));
  EXPECT_TRUE(gui_test::waitUntil([&] { return marks.marked() == std::vector<int>{1}; }, 10000))
      << "the list was last painted with the mark on rows "
      << ::testing::PrintToString(marks.marked()) << " (" << marks.paints() << " paints)";
  gui_test::saveGrab(window_, QStringLiteral("library_next_while_paused"));
}

TEST_F(Library, SearchDebounceReturnEverythingAndClear) {
  ASSERT_TRUE(gui_test::showAndActivate(window_));
  waitForLists();
  ASSERT_TRUE(waitForSearchIndex());
  // Searching from a deeper page: the album page and "Now Playing" stand
  // in the panes.
  AlbumSongsView* page = openAlbum("Tides");
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(gui_test::doubleClickRow(page->songList(), 0));
  ASSERT_TRUE(settle());
  ASSERT_EQ(library_->doubleView()->currentWidget(), page);
  SearchWidget* search = window_->titleBar()->searchWidget();
  QLineEdit* field = search->lineEdit();
  int searches = 0;
  QElapsedTimer clock;
  qint64 lastKey = 0, searchedAt = 0;
  QObject::connect(search, &SearchWidget::search_executed, [&] {
    ++searches;
    searchedAt = clock.elapsed();
  });
  field->setFocus();
  ASSERT_TRUE(gui_test::waitUntil([&] { return field->hasFocus(); }));

  // Three letters within 100 ms: one search, 240 ms after the last.
  clock.start();
  QTest::keyClicks(field, QStringLiteral("har"));
  lastKey = clock.elapsed();
  ASSERT_LT(lastKey, 100);
  ASSERT_TRUE(gui_test::waitUntil([&] { return searches == 1; }, 5000));
  EXPECT_GE(searchedAt - lastKey, 200);
  EXPECT_LT(searchedAt - lastKey, 2000);
  // Nothing more comes.
  gui_test::waitUntil([&] { return clock.elapsed() > searchedAt + 500; }, 2000);
  EXPECT_EQ(searches, 1);

  // The lists show the hits; the Everything entry counts them.
  LibraryCategoryList* home = library_->homeList();
  EXPECT_TRUE(home->isSearchMode());
  ASSERT_TRUE(settle());
  EXPECT_EQ(titleOf(library_->doubleView()->currentWidget()), QStringLiteral("Home"));
  EXPECT_EQ(titleOf(library_->doubleView()->nextWidget()), QStringLiteral("Everything"));
  const int hits = library_->everythingModel()->rowCount();
  EXPECT_GE(hits, 4);
  EXPECT_EQ(home->entry(0)->info(), QString::number(hits) + QStringLiteral(" Items"));
  EXPECT_EQ(library_->songsModel()->rowCount(), 4);
  gui_test::saveGrab(window_, QStringLiteral("library_search"));

  // Return searches at once and closes the index after.
  const int before = searches;
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(searches, before + 1);
  core2::search_result_t codes;
  core2::search_result_by_type_t byKind;
  EXPECT_EQ(core2::collections_manager::instance().search("har", codes, byKind, 47), -3);

  // Double-clicking a song hit plays a list of that one song.
  QAbstractItemView* everything = rightList();
  ASSERT_NE(everything, nullptr);
  int songRow = -1;
  for (int row = 0; row < everything->model()->rowCount() && songRow < 0; ++row) {
    if (std::dynamic_pointer_cast<EverythingSongItem>(itemAt(everything->model()->index(row, 0))))
      songRow = row;
  }
  ASSERT_GE(songRow, 0);
  auto hit =
      std::dynamic_pointer_cast<EverythingSongItem>(itemAt(everything->model()->index(songRow, 0)));
  ASSERT_TRUE(gui_test::doubleClickRow(everything, songRow));
  ASSERT_TRUE(gui_test::waitUntil(
      [&] { return core2::music_player::instance().current_song().id == hit->song().id; }, 30000));
  EXPECT_EQ(core2::music_player::instance().source_size(), 1);

  // Play from the Songs list in search mode, then clear the field by
  // deleting its text: the lists come back, the search source goes.
  settle();
  library_->doubleView()->home(false);
  ASSERT_TRUE(settle());
  home->select(3);
  QAbstractItemView* songs = rightList();
  ASSERT_NE(songs, nullptr);
  ASSERT_EQ(songs->model(), library_->songsModel());
  ASSERT_TRUE(library_->songsModel()->isSearchMode());
  ASSERT_TRUE(gui_test::doubleClickRow(songs, 0));
  ASSERT_TRUE(gui_test::waitUntil(
      [&] { return core2::music_player::instance().source_size() == 4; }, 30000));
  ASSERT_EQ(static_cast<QAbstractItemModel*>(window_->playingModel), library_->songsModel());
  field->setFocus();
  for (int i = 0; i < 3; ++i) QTest::keyClick(field, Qt::Key_Backspace);
  ASSERT_TRUE(gui_test::waitUntil([&] { return !home->isSearchMode(); }, 5000));
  EXPECT_EQ(library_->songsModel()->rowCount(), 12);
  EXPECT_EQ(library_->artistsModel()->rowCount(), 3);
  EXPECT_FALSE(search->clearButton()->isVisible());
  EXPECT_TRUE(gui_test::waitUntil(
      [&] { return core2::music_player::instance().source_size() == 0; }, 30000));
}

// Qt's model tester watches the library's models, Everything among them,
// while a typed search applies, is returned, finds nothing and ends.
TEST_F(Library, ModelTesterFindsTheLibraryModelsConsistentThroughASearch) {
  ASSERT_TRUE(gui_test::showAndActivate(window_));
  waitForLists();
  ASSERT_TRUE(waitForSearchIndex());
  LibraryCategoryList* home = library_->homeList();
  EverythingModel* everything = library_->everythingModel();
  gui_test::ModelTestWarnings collector;
  {
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
    for (QAbstractItemModel* model : std::initializer_list<QAbstractItemModel*>{
             everything, library_->songsModel(), library_->artistsModel(), library_->albumsModel(),
             library_->genresModel()}) {
      testers.push_back(std::make_unique<QAbstractItemModelTester>(
          model, QAbstractItemModelTester::FailureReportingMode::Warning));
    }
    QLineEdit* field = window_->titleBar()->searchWidget()->lineEdit();
    field->setFocus();
    ASSERT_TRUE(gui_test::waitUntil([&] { return field->hasFocus(); }));
    QTest::keyClicks(field, QStringLiteral("har"));
    ASSERT_TRUE(gui_test::waitUntil([&] { return everything->rowCount() >= 4; }, 5000));
    const int hits = everything->rowCount();
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(everything->rowCount(), hits);
    ASSERT_TRUE(settle());
    library_->apply_search(boost::make_shared<core2::search_result_t>(),
                           boost::make_shared<core2::search_result_by_type_t>());
    EXPECT_EQ(everything->rowCount(), 0);
    EXPECT_EQ(library_->songsModel()->rowCount(), 0);
    ASSERT_TRUE(settle());
    field->setFocus();
    for (int i = 0; i < 3; ++i) QTest::keyClick(field, Qt::Key_Backspace);
    ASSERT_TRUE(gui_test::waitUntil([&] { return !home->isSearchMode(); }, 5000));
    ASSERT_TRUE(settle());
    EXPECT_EQ(library_->songsModel()->rowCount(), 12);
  }
  EXPECT_TRUE(collector.warnings().isEmpty()) << collector.text();
}

TEST_F(Library, BrowsingPagesLeavesModelsAndSubscriptionsFlat) {
  ASSERT_TRUE(gui_test::showAndActivate(window_));
  waitForLists();
  library_->homeList()->select(2);
  QAbstractItemView* albums = rightList();
  ASSERT_NE(albums, nullptr);
  DoubleView* panes = library_->doubleView();
  auto openAndClose = [&](int row) {
    ASSERT_TRUE(gui_test::clickRow(albums, row % 4));
    ASSERT_TRUE(settle());
    ASSERT_NE(qobject_cast<AlbumSongsView*>(panes->nextWidget()), nullptr);
    panes->back();
    ASSERT_TRUE(settle());
    albums->clearSelection();
  };
  for (int i = 0; i < 4; ++i) openAndClose(i);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const int models = ListModel::liveCount();
  const int subscribers = CollectionRelay::instance()->subscriberCount();
  for (int i = 0; i < 200; ++i) openAndClose(i);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(gui_test::waitUntil([&] { return ListModel::liveCount() <= models + 1; }, 5000))
      << ListModel::liveCount() << " models alive, " << models << " before";
  EXPECT_LE(CollectionRelay::instance()->subscriberCount(), subscribers + 1);

  // Artist and genre pages as well.
  for (int i = 0; i < 60; ++i) {
    library_->homeList()->select(i % 2 == 0 ? 1 : 4);
    QAbstractItemView* list = rightList();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(gui_test::clickRow(list, (i / 2) % list->model()->rowCount()));
    ASSERT_TRUE(settle());
    ASSERT_EQ(panes->currentWidget(), list);
    panes->back();
    ASSERT_TRUE(settle());
  }
  library_->homeList()->select(2);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(gui_test::waitUntil([&] { return ListModel::liveCount() <= models + 1; }, 5000))
      << ListModel::liveCount() << " models alive, " << models << " before";
  EXPECT_LE(CollectionRelay::instance()->subscriberCount(), subscribers + 1);
}

TEST_F(Library, PlayingModelOfAClosedPageTurnsNull) {
  ASSERT_TRUE(gui_test::showAndActivate(window_));
  waitForLists();
  AlbumSongsView* page = openAlbum("Embers");
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(gui_test::doubleClickRow(page->songList(), 0));
  ASSERT_TRUE(settle());
  ASSERT_NE(static_cast<QAbstractItemModel*>(window_->playingModel), nullptr);
  // Home and a new list on the right drop the album page and its model.
  library_->doubleView()->home(false);
  ASSERT_TRUE(settle());
  library_->homeList()->select(1);
  EXPECT_TRUE(gui_test::waitUntil(
      [&] { return static_cast<QAbstractItemModel*>(window_->playingModel) == nullptr; }, 5000));
  // The search field reads it on every keystroke.
  window_->titleBar()->searchWidget()->lineEdit()->setFocus();
  QTest::keyClicks(window_->titleBar()->searchWidget()->lineEdit(), QStringLiteral("ci"));
}

TEST_F(Library, LookUpAnswersReachOnlyTheirOwnSong) {
  ASSERT_TRUE(gui_test::showAndActivate(window_));
  waitForLists();
  core2::music_player& player = core2::music_player::instance();
  AlbumSongsView* page = openAlbum("Tides");
  ASSERT_NE(page, nullptr);
  auto a = std::dynamic_pointer_cast<AlbumSongItem>(itemAt(page->model()->index(0, 0)));
  auto b = std::dynamic_pointer_cast<AlbumSongItem>(itemAt(page->model()->index(1, 0)));
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(gui_test::doubleClickRow(page->songList(), 0));
  ASSERT_TRUE(gui_test::waitUntil(
      [&] { return NPBase::instance()->currentSong().id == a->song().id; }, 30000));

  // The player moves on to b; the GUI has not heard of it yet when the
  // answer for a arrives on a worker thread.
  RowLocation second = page->model()->rowLocation(1);
  ASSERT_TRUE(player.set_music_source(5, songCollectionOf(second), 1));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (player.current_song().id != b->song().id && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  ASSERT_EQ(player.current_song().id, b->song().id);
  const std::string stale = home_.path().toStdString() + "/stale.png";
  std::thread worker([&] { NPBase::instance()->onArtworkReady(0, a->song().id, stale); });
  worker.join();
  EXPECT_TRUE(player.current_song().artwork_filename.empty());

  // An answer for the current song is attached to it.
  ASSERT_TRUE(gui_test::waitUntil(
      [&] { return NPBase::instance()->currentSong().id == b->song().id; }, 30000));
  std::thread current([&] { NPBase::instance()->onArtworkReady(0, b->song().id, stale); });
  current.join();
  EXPECT_EQ(player.current_song().artwork_filename, stale);

  // A failed look-up reaches the main window through its notifier.
  int errors = 0;
  QObject::connect(CoreNotifier::instance(), &CoreNotifier::artwork_download_error, window_,
                   [&](int) { ++errors; });
  gui_test::ModalBoxAnswerer boxes;
  std::thread failed([&] { NPBase::instance()->onArtworkReady(-1, b->song().id, std::string()); });
  failed.join();
  EXPECT_TRUE(gui_test::waitUntil([&] { return errors == 1; }, 2000));
}

// A library where one word names more songs, artists, albums and genres
// than the Everything list shows.
class ManyHits : public Library {
 protected:
  static constexpr int kEach = 60;
  QVector<gui_test::TaggedSong> songs() const override {
    QVector<gui_test::TaggedSong> songs;
    for (int i = 0; i < kEach; ++i) {
      gui_test::TaggedSong song;
      song.title = QStringLiteral("Ghost Song %1").arg(i);
      song.artist = QStringLiteral("Ghost Artist %1").arg(i);
      song.album = QStringLiteral("Ghost Album %1").arg(i);
      song.genre = QStringLiteral("Ghost Genre %1").arg(i);
      song.track = 1;
      songs.append(song);
    }
    return songs;
  }
};

// The four categories count every hit of their kind, however many more
// than the 47 the Everything list shows.
TEST_F(ManyHits, CategoryCountsCountEveryHit) {
  ASSERT_TRUE(gui_test::showAndActivate(window_));
  ASSERT_TRUE(
      gui_test::waitUntil([&] { return library_->songsModel()->rowCount() == kEach; }, 30000));
  ASSERT_TRUE(waitForSearchIndex());
  QLineEdit* field = window_->titleBar()->searchWidget()->lineEdit();
  field->setFocus();
  ASSERT_TRUE(gui_test::waitUntil([&] { return field->hasFocus(); }));
  QTest::keyClicks(field, QStringLiteral("ghost"));
  QTest::keyClick(field, Qt::Key_Return);
  LibraryCategoryList* home = library_->homeList();
  ASSERT_TRUE(gui_test::waitUntil([&] { return home->isSearchMode(); }, 5000));
  const QString each = QString::number(kEach);
  EXPECT_TRUE(gui_test::waitUntil(
      [&] { return home->entry(1)->info() == each + QStringLiteral(" artists found"); }, 5000))
      << home->entry(1)->info().toStdString();
  EXPECT_EQ(home->entry(2)->info(), each + QStringLiteral(" albums found"));
  EXPECT_EQ(home->entry(3)->info(), each + QStringLiteral(" songs found"));
  EXPECT_EQ(home->entry(4)->info(), each + QStringLiteral(" genres found"));
  EXPECT_EQ(library_->songsModel()->rowCount(), kEach);
  EXPECT_EQ(library_->everythingModel()->rowCount(), SearchWidget::kHitLimit);
  EXPECT_EQ(home->entry(0)->info(),
            QString::number(SearchWidget::kHitLimit) + QStringLiteral(" Items"));
}

// Holds every build of the search index at its first row, from install()
// until release().
class BuildGate {
 public:
  void install() {
    core2::fuzzy_manager::instance().set_row_observer(
        [this](std::uint8_t, std::int64_t) { hold(); });
  }
  void release() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      held_ = false;
    }
    released_.notify_all();
  }
  // Before the core stops: no build is held, none is held from now on.
  void uninstall() {
    release();
    core2::fuzzy_manager::instance().set_row_observer({});
  }

 private:
  // On the build thread, after each row.
  void hold() {
    std::unique_lock<std::mutex> hold(lock_);
    released_.wait(hold, [&] { return !held_; });
  }

  std::mutex lock_;
  std::condition_variable released_;
  bool held_ = true;  // guarded by lock_
};

// An import of many batches, held after each of its first batches until
// the lists have shown that batch: the lists fill while the import runs,
// whatever the machine's speed.
class LargeImport : public Library {
 protected:
  static constexpr int kArtists = 400;
  static constexpr int kSongs = 2000;
  static constexpr int kHeldBatches = 3;

  void SetUp() override {
    core2::directory_importer::set_batch_written_hook([this] { holdAfterBatch(); });
    Library::SetUp();
  }
  void TearDown() override {
    releaseAll();
    Library::TearDown();  // stops the import: the hook is not running
    core2::directory_importer::set_batch_written_hook({});
  }

  QVector<gui_test::TaggedSong> songs() const override {
    QVector<gui_test::TaggedSong> songs;
    for (int i = 0; i < kSongs; ++i) {
      gui_test::TaggedSong song;
      // Songs in a row per artist: every batch brings new artists.
      const int perArtist = kSongs / kArtists;
      const int artist = i / perArtist;
      song.title = QStringLiteral("Song %1").arg(i);
      song.artist = QStringLiteral("Artist %1").arg(artist);
      song.album = QStringLiteral("Album %1").arg(artist);
      song.genre = QStringLiteral("Genre %1").arg(artist % 7);
      song.track = i % perArtist + 1;
      songs.append(song);
    }
    return songs;
  }
  bool waitsForImport() const override { return false; }

  // The batches written so far.
  int landed() {
    std::lock_guard<std::mutex> hold(gateLock_);
    return landed_;
  }
  // Lets the import go on after `batches` batches (all: no more holding).
  void release(int batches) {
    {
      std::lock_guard<std::mutex> hold(gateLock_);
      released_ = batches;
    }
    gateMoved_.notify_all();
  }
  void releaseAll() { release(std::numeric_limits<int>::max()); }
  // Artists of the stored songs, read on this thread's connection.
  int storedArtists() {
    std::int64_t count = -1;
    EXPECT_TRUE(core2::dbo_manager::instance().dbo().select_first_int64(
        "SELECT COUNT(DISTINCT song_artist_id) FROM songs", count));
    return static_cast<int>(count);
  }

 private:
  // On the importer's worker, after each batch.
  void holdAfterBatch() {
    std::unique_lock<std::mutex> hold(gateLock_);
    const int batch = ++landed_;
    gateMoved_.wait(hold, [&] { return released_ >= batch; });
  }

  std::mutex gateLock_;
  std::condition_variable gateMoved_;
  int landed_ = 0;    // guarded by gateLock_
  int released_ = 0;  // guarded by gateLock_
};

TEST_F(LargeImport, ListsFillAsTheBatchesLand) {
  ASSERT_TRUE(gui_test::showAndActivate(window_));
  QCppCore* core = QCppCore::instance();
  ListModel* artists = library_->artistsModel();
  // The artist counts the list showed while the import was held.
  QVector<int> counts;
  for (int batch = 1; batch <= kHeldBatches; ++batch) {
    ASSERT_TRUE(gui_test::waitUntil([&] { return landed() == batch; }, 60000)) << batch;
    const int stored = storedArtists();
    ASSERT_TRUE(gui_test::waitUntil([&] { return artists->rowCount() == stored; }, 60000))
        << "batch " << batch << ": " << artists->rowCount() << " artists listed of " << stored;
    EXPECT_FALSE(core->importFinished());
    counts.append(stored);
    release(batch);
  }
  releaseAll();
  ASSERT_TRUE(gui_test::waitUntil([&] { return core->importFinished(); }, 240000));
  ASSERT_TRUE(gui_test::waitUntil([&] { return artists->rowCount() == kArtists; }, 60000));
  // The songs list may still wait for its refresh after the last batch.
  EXPECT_TRUE(
      gui_test::waitUntil([&] { return library_->songsModel()->rowCount() == kSongs; }, 60000))
      << library_->songsModel()->rowCount() << " songs listed";
  // Rows were listed before the import ended, and the count grew with
  // every batch.
  EXPECT_GT(counts.first(), 0);
  EXPECT_LT(counts.last(), kArtists);
  for (int i = 1; i < counts.size(); ++i) EXPECT_GT(counts[i], counts[i - 1]) << i;
}

// The first import of the small library, held after its batch: the songs
// are stored and listed, and the index build that the batch started is
// held at its first row, so no search index exists yet. The index manager
// is made before the import starts: left to the window's search field, it
// missed the batch whenever the batch was written before the window was
// built, and the index then came only with the import's end.
class FirstImportHeld : public LargeImport {
 protected:
  void beforeCoreStarts() override {
    core2::core_facade::instance();
    builds_.install();
  }
  void TearDown() override {
    builds_.uninstall();
    LargeImport::TearDown();
  }
  QVector<gui_test::TaggedSong> songs() const override { return librarySongs(); }

  BuildGate builds_;
};

// A search typed before the first index exists finds none; it is run again
// when the import's index has been built, and the lists show its hits.
TEST_F(FirstImportHeld, ASearchTypedBeforeTheFirstIndexShowsItsHitsOnceTheIndexIsBuilt) {
  ASSERT_TRUE(gui_test::showAndActivate(window_));
  ASSERT_TRUE(gui_test::waitUntil([&] { return landed() == 1; }, 60000));
  waitForLists();
  SearchWidget* search = window_->titleBar()->searchWidget();
  ASSERT_TRUE(gui_test::waitUntil([&] { return search->indexStatus()->indexing(); }, 30000));
  QLineEdit* field = search->lineEdit();
  int searches = 0;
  QObject::connect(search, &SearchWidget::search_executed, [&] { ++searches; });
  field->setFocus();
  ASSERT_TRUE(gui_test::waitUntil([&] { return field->hasFocus(); }));
  QTest::keyClicks(field, QStringLiteral("harbor"));
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(searches, 0);
  EXPECT_TRUE(search->awaitsIndex());
  LibraryCategoryList* home = library_->homeList();
  EXPECT_FALSE(home->isSearchMode());
  gui_test::saveGrab(window_, QStringLiteral("library_search_before_index"));

  // The import's end restarts the held build; let go, it swaps in one index.
  releaseAll();
  ASSERT_TRUE(gui_test::waitUntil(
      [] { return (core2::core_status::get() & core2::core_status::importing) == 0; }, 60000));
  EXPECT_EQ(searches, 0);
  builds_.release();
  ASSERT_TRUE(gui_test::waitUntil([&] { return searches == 1; }, 60000))
      << "the search was not run again once the index was built";
  EXPECT_FALSE(search->awaitsIndex());
  ASSERT_TRUE(gui_test::waitUntil([&] { return home->isSearchMode(); }, 5000));
  ASSERT_TRUE(settle());
  EXPECT_EQ(titleOf(library_->doubleView()->nextWidget()), QStringLiteral("Everything"));
  EXPECT_EQ(library_->songsModel()->rowCount(), 4);
  EXPECT_TRUE(gui_test::waitUntil(
      [&] { return home->entry(3)->info() == QStringLiteral("4 songs found"); }, 5000))
      << home->entry(3)->info().toStdString();
  EXPECT_GE(library_->everythingModel()->rowCount(), 4);
  gui_test::saveGrab(window_, QStringLiteral("library_search_after_index"));
}

// The library as imported and indexed; from then on every build of the
// search index stops at its first row until the test lets it go on.
class IndexBuildHeld : public Library {
 protected:
  void SetUp() override {
    Library::SetUp();
    if (HasFatalFailure()) return;
    waitForLists();
    ASSERT_TRUE(waitForSearchIndex());
    builds_.install();
  }
  void TearDown() override {
    builds_.uninstall();
    Library::TearDown();  // stops the core: no build runs after it
  }
  void releaseBuilds() { builds_.release(); }

 private:
  BuildGate builds_;
};

// Songs added by an import are not found while the index is rebuilt: the
// library view says the hits may be incomplete, and once the build has
// ended the line goes and the search, run again, finds the new songs.
TEST_F(IndexBuildHeld, ASearchWhileIndexingSaysSoAndFindsTheNewSongsOnceBuilt) {
  ASSERT_TRUE(gui_test::showAndActivate(window_));
  QVector<gui_test::TaggedSong> added;
  for (int i = 0; i < 3; ++i) {
    gui_test::TaggedSong song;
    song.title = QStringLiteral("Velvet Comet %1").arg(i + 1);
    song.artist = QStringLiteral("Velvet Orbit");
    song.album = QStringLiteral("Slow Stars");
    song.genre = QStringLiteral("Ambient");
    song.track = i + 1;
    added.append(song);
  }
  QString error;
  ASSERT_TRUE(home_.writeMusic(added, &error)) << error.toStdString();
  ASSERT_TRUE(importAgain());
  ASSERT_TRUE(gui_test::waitUntil([&] { return library_->songsModel()->rowCount() == 15; }, 30000));
  SearchWidget* search = window_->titleBar()->searchWidget();
  ASSERT_TRUE(gui_test::waitUntil([&] { return search->indexStatus()->indexing(); }, 30000));
  QLabel* notice = library_->indexingNotice();
  EXPECT_FALSE(notice->isVisible()) << "shown without a search";

  // The index in use predates the import: the search finds none of them.
  QLineEdit* field = search->lineEdit();
  field->setFocus();
  ASSERT_TRUE(gui_test::waitUntil([&] { return field->hasFocus(); }));
  QTest::keyClicks(field, QStringLiteral("velvet"));
  QTest::keyClick(field, Qt::Key_Return);
  LibraryCategoryList* home = library_->homeList();
  ASSERT_TRUE(gui_test::waitUntil([&] { return home->isSearchMode(); }, 5000));
  EXPECT_EQ(library_->songsModel()->rowCount(), 0);
  ASSERT_TRUE(settle());
  EXPECT_TRUE(notice->isVisible()) << "no word of the index being built";
  EXPECT_EQ(notice->text(),
            QStringLiteral("Still indexing your library: results may be incomplete"));
  // Legible: one whole line of its text, above the lists, across the view.
  EXPECT_GE(notice->contentsRect().width(),
            notice->fontMetrics().horizontalAdvance(notice->text()));
  EXPECT_GE(notice->height(), notice->fontMetrics().height());
  EXPECT_EQ(notice->width(), library_->width());
  EXPECT_LE(notice->geometry().bottom(), library_->doubleView()->geometry().top());
  gui_test::saveGrab(window_, QStringLiteral("library_search_indexing"));

  releaseBuilds();
  ASSERT_TRUE(gui_test::waitUntil([&] { return !notice->isVisible(); }, 60000))
      << "the line stayed after the build";
  EXPECT_FALSE(search->indexStatus()->indexing());
  EXPECT_TRUE(gui_test::waitUntil([&] { return library_->songsModel()->rowCount() == 3; }, 5000))
      << library_->songsModel()->rowCount() << " songs found after the build";
  EXPECT_TRUE(gui_test::waitUntil(
      [&] { return home->entry(3)->info() == QStringLiteral("3 songs found"); }, 5000))
      << home->entry(3)->info().toStdString();
  ASSERT_TRUE(settle());
  gui_test::saveGrab(window_, QStringLiteral("library_search_indexed"));
}

}  // namespace

namespace {

// A text of exactly `length` characters built from `stem`.
QString longText(const QString& stem, int length) {
  QString text;
  while (text.size() < length) text += stem + QLatin1Char(' ');
  return text.left(length);
}

// The window at its smallest and at its largest size with the longest
// texts a library holds: 200-character titles, long artist and album
// names, two-hour songs, and the equaliser's preset list open. The grabs
// are for the eye; the checks catch texts drawn over other widgets.
class LongTexts : public Library {
 protected:
  QVector<gui_test::TaggedSong> songs() const override {
    QVector<gui_test::TaggedSong> songs;
    for (int i = 0; i < 4; ++i) {
      gui_test::TaggedSong song;
      song.title = longText(QStringLiteral("Unending Title %1 of a very long song").arg(i), 200);
      song.artist = longText(QStringLiteral("The Artist With A Long Name"), 80);
      song.album = longText(QStringLiteral("An Album Whose Name Goes On And On"), 120);
      song.genre = QStringLiteral("Ambient");
      song.track = i + 1;
      song.year = 2020;
      songs.append(song);
    }
    return songs;
  }
  void waitForLists() {
    ASSERT_TRUE(gui_test::waitUntil([&] { return library_->songsModel()->rowCount() == 4; }, 30000))
        << library_->songsModel()->rowCount();
  }
};

TEST_F(LongTexts, GrabsAtTheMinimumAndTheLargestSize) {
  ASSERT_TRUE(gui_test::showAndActivate(window_));
  waitForLists();
  core2::collections_manager& collection = core2::collections_manager::instance();
  for (int row = 0; row < 4; ++row) {
    std::shared_ptr<SongItem> item;
    ASSERT_TRUE(gui_test::waitUntil([&] {
      item = std::dynamic_pointer_cast<SongItem>(itemAt(library_->songsModel()->index(row, 0)));
      return item && item->song().id != 0;
    }));
    core2::song_metadata song = item->song();
    song.duration = 2 * 3600 * 1000 + 2000;
    ASSERT_GE(collection.apply_song_edit(song), 0);
  }
  // The bottom bar as an hour into a two-hour song.
  TrackProgress* progress = window_->bottomView()->findChild<TrackProgress*>();
  ASSERT_NE(progress, nullptr);
  progress->seekBar()->setRange(0, 2 * 3600 * 1000 + 2000);
  progress->seekBar()->setValue(3600 * 1000 + 2000);
  QMetaObject::invokeMethod(progress, "onSliderUpdated");
  EXPECT_EQ(progress->elapsedLabel()->text(), QStringLiteral("1:00:02"));
  EXPECT_EQ(progress->remainingLabel()->text(), QStringLiteral("-1:00:00"));

  for (const QSize size : {QSize(640, 480), QSize(1280, 800)}) {
    SCOPED_TRACE(size.width());
    window_->showLibraryView();
    window_->resize(size);
    ASSERT_TRUE(gui_test::waitUntil([&] { return window_->size() == size; }));
    const QString suffix = QStringLiteral("_%1").arg(size.width());
    // Nothing of the transport overlaps: both time labels show, each
    // keeping its text whole beside the seek bar, at the minimum size too.
    for (QLabel* label : {progress->elapsedLabel(), progress->remainingLabel()}) {
      EXPECT_TRUE(label->isVisible());
      EXPECT_FALSE(label->geometry().intersects(progress->seekBar()->geometry()));
      EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
    }
    EXPECT_GE(progress->seekBar()->width(), 60);
    // The seek bar grows with the window instead of standing between two
    // growing gaps.
    if (size.width() == 1280) {
      EXPECT_GE(progress->seekBar()->width(), 300);
    }
    library_->homeList()->select(3);
    ASSERT_TRUE(settle());
    window_->repaint();
    gui_test::saveGrab(window_, QStringLiteral("long_songs") + suffix);

    library_->homeList()->select(2);
    ASSERT_TRUE(settle());
    QAbstractItemView* albums = rightList();
    ASSERT_NE(albums, nullptr);
    ASSERT_TRUE(gui_test::waitUntil([&] { return albums->model()->rowCount() == 1; }));
    ASSERT_TRUE(gui_test::clickRow(albums, 0));
    ASSERT_TRUE(settle());
    window_->repaint();
    gui_test::saveGrab(window_, QStringLiteral("long_album") + suffix);

    window_->showHideEqualizer(true);
    QComboBox* presets = window_->equalizerPanel()->presetBox();
    presets->showPopup();
    ASSERT_TRUE(gui_test::waitUntil([&] { return presets->view()->isVisible(); }));
    window_->repaint();
    gui_test::saveGrab(window_, QStringLiteral("long_equalizer") + suffix);
    gui_test::saveGrab(presets->view()->window(), QStringLiteral("long_preset_list") + suffix);
    presets->hidePopup();
    window_->showHideEqualizer(false);
  }
}

}  // namespace
