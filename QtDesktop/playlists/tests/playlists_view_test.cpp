// Journeys through the playlists tab against the real core with a
// generated library: the first show, creating, renaming and deleting
// playlists, the buttons per playlist and mode, the add-songs mode with
// drops, swaps and removal, playback from a row, the play queue, and the
// search per mode. Grabs go to <build>/gui_grabs.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>
#include <boost/make_shared.hpp>

#include "album_songs_view.h"
#include "bottom_view.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "delegate.h"
#include "double_view.h"
#include "drag_drop_list_view.h"
#include "edit_metadata_view.h"
#include "gui_test.h"
#include "item.h"
#include "library_items.h"
#include "list_model.h"
#include "lock_holding_renderer.h"
#include "main_window.h"
#include "music_library/collections_manager.h"
#include "music_player/music_player.h"
#include "music_player/play_queue.h"
#include "np_base.h"
#include "np_mini_view.h"
#include "playlist_drag.h"
#include "playlist_item.h"
#include "playlists_fixture.h"
#include "playlists_navigation_bar.h"
#include "playlists_view.h"
#include "song_info_button.h"
#include "song_items.h"
#include "state_button.h"

namespace keys = core2::settings_keys;

namespace {

class PlaylistsViewTest : public PlaylistsFixture {
 protected:
  void SetUp() override {
    PlaylistsFixture::SetUp();
    if (HasFatalFailure()) return;
    core2::settings_store::instance().set_bool(keys::is_logged_account, false, false);
  }
  void TearDown() override {
    view_.reset();
    PlaylistsFixture::TearDown();
  }
  // The view shown at 1000x600; waits for the first show's playlist.
  void showView() {
    view_ = std::make_unique<PlaylistsView>();
    view_->resize(1000, 600);
    ASSERT_TRUE(gui_test::showAndActivate(view_.get()));
  }
  ListView* playlistList() const {
    return qobject_cast<ListView*>(view_->doubleView()->viewAt(0)->widget());
  }
  // Selects the playlist row named `name` (the user's click) and waits
  // until its songs stand in the right pane.
  void openPlaylist(const std::string& name) {
    ListView* list = playlistList();
    ASSERT_TRUE(gui_test::waitUntil([&] { return rowOfPlaylist(list, name) >= 0; }));
    ASSERT_TRUE(gui_test::clickRow(list, rowOfPlaylist(list, name)));
    ASSERT_TRUE(gui_test::waitUntil([&] {
      return view_->rightSongList() != nullptr &&
             view_->rightSongList()->title == QString::fromStdString(name);
    }));
  }
  // Which of the four buttons show: left add, left remove, right add,
  // right remove.
  std::vector<bool> buttons() const {
    PlaylistsNavigationBar* bar = view_->navigationBar();
    return {!bar->leftAddButton()->isHidden(), !bar->leftRemoveButton()->isHidden(),
            !bar->rightAddButton()->isHidden(), !bar->rightRemoveButton()->isHidden()};
  }
  std::vector<QString> tips() const {
    PlaylistsNavigationBar* bar = view_->navigationBar();
    return {bar->leftAddButton()->toolTip(), bar->leftRemoveButton()->toolTip(),
            bar->rightAddButton()->toolTip(), bar->rightRemoveButton()->toolTip()};
  }
  bool settled() const { return !view_->doubleView()->isSliding(); }
  // Renames the playlist on `row` of `list` in place: the editor, the
  // name typed over the old one, Enter.
  static void renameInline(ListView* list, int row, const QString& name) {
    list->edit(list->model()->index(row, 0));
    QLineEdit* editor = nullptr;
    ASSERT_TRUE(gui_test::waitUntil([&] {
      editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
      return editor != nullptr;
    }));
    editor->selectAll();
    gui_test::typeText(editor, name);
    QTest::keyClick(editor, Qt::Key_Return);
  }

  gui_test::ShortAnimations shorter_;
  std::unique_ptr<PlaylistsView> view_;
};

TEST_F(PlaylistsViewTest, FirstShowCreateRenameAndButtonsPerPlaylist) {
  const std::int64_t first = playlist("Afternoon", 0, {songId("Song 01"), songId("Song 02")});
  // The core keeps the smart playlist "Recently Added" (read-only, hidden).
  view_ = std::make_unique<PlaylistsView>();
  view_->resize(1000, 600);
  // Before the first show the right pane holds an empty list.
  ASSERT_NE(view_->rightList(), nullptr);
  EXPECT_EQ(view_->rightList()->model()->rowCount(), 0);
  ASSERT_TRUE(gui_test::showAndActivate(view_.get()));
  // Flag-0 playlists come first: row 0 opens.
  ASSERT_TRUE(gui_test::waitUntil([&] { return view_->openPlaylistId() == first; }));
  ASSERT_NE(view_->rightSongList(), nullptr);
  EXPECT_EQ(view_->rightSongList()->title, QStringLiteral("Afternoon"));
  EXPECT_TRUE(waitForRows(view_->rightSongList()->model(), 2));
  // Showing the tab again does not reopen it.
  view_->hide();
  openPlaylist("Play Queue");
  ASSERT_TRUE(gui_test::showAndActivate(view_.get()));
  EXPECT_EQ(view_->rightSongList()->title, QStringLiteral("Play Queue"));

  // The play queue: left add, right add and right remove.
  EXPECT_EQ(buttons(), (std::vector<bool>{true, false, true, true}));
  EXPECT_EQ(tips(), (std::vector<QString>{QStringLiteral("Create new playlist"), QString(),
                                          QStringLiteral("Add songs to playlist"),
                                          QStringLiteral("Remove song from playlist")}));
  // The smart playlist: only left add.
  openPlaylist("Recently Added");
  EXPECT_EQ(buttons(), (std::vector<bool>{true, false, false, false}));

  // Create twice.
  QMetaObject::invokeMethod(view_->navigationBar()->leftAddButton(), "clicked");
  QMetaObject::invokeMethod(view_->navigationBar()->leftAddButton(), "clicked");
  ListView* list = playlistList();
  ASSERT_TRUE(gui_test::waitUntil([&] { return rowOfPlaylist(list, "New Playlist 1") >= 0; }));
  EXPECT_GE(rowOfPlaylist(list, "New Playlist"), 0);
  openPlaylist("New Playlist");
  // A user playlist: all four buttons.
  EXPECT_EQ(buttons(), (std::vector<bool>{true, true, true, true}));
  EXPECT_EQ(tips()[1], QStringLiteral("Delete playlist"));
  gui_test::saveGrab(view_.get(), QStringLiteral("playlists_tab"));

  // Inline rename with Enter: the right title follows.
  ASSERT_NO_FATAL_FAILURE(renameInline(list, rowOfPlaylist(list, "New Playlist"),
                                       QStringLiteral("Road Trip \u00e9t\u00e9")));
  ASSERT_TRUE(gui_test::waitUntil(
      [&] { return view_->rightSongList()->title == QStringLiteral("Road Trip \u00e9t\u00e9"); }));
  EXPECT_EQ(view_->navigationBar()->rightText(), QStringLiteral("Road Trip \u00e9t\u00e9"));
  EXPECT_TRUE(
      gui_test::waitUntil([&] { return rowOfPlaylist(list, "Road Trip \xc3\xa9t\xc3\xa9") >= 0; }));
}

// An inline rename that moves the playlist in the sorted list: the
// highlight goes with it and the playlist stays open on the right as it
// was. The highlight had stayed on the old row number, another playlist's.
TEST_F(PlaylistsViewTest, ARenameThatReSortsTheListKeepsTheHighlightOnThePlaylist) {
  playlist("Alpha", 8, {songId("Song 01")});
  playlist("Beta", 8);
  playlist("Gamma", 8);
  showView();
  openPlaylist("Alpha");
  ListView* list = playlistList();
  QPointer<DragDropListView> open = view_->rightSongList();
  const int before = rowOfPlaylist(list, "Alpha");
  auto highlighted = [&] {
    const QModelIndexList rows = list->selectionModel()->selectedIndexes();
    return rows.size() == 1 ? rows.first().row() : -1;
  };
  ASSERT_EQ(highlighted(), before);

  ASSERT_NO_FATAL_FAILURE(renameInline(list, before, QStringLiteral("Zulu")));
  ASSERT_TRUE(gui_test::waitUntil([&] { return rowOfPlaylist(list, "Zulu") >= 0; }));
  const int after = rowOfPlaylist(list, "Zulu");
  ASSERT_NE(after, before) << "the rename did not move the playlist";
  EXPECT_TRUE(gui_test::waitUntil([&] { return highlighted() == after; }))
      << "the highlight is on row " << highlighted() << ", the playlist on row " << after;
  EXPECT_EQ(view_->rightSongList(), open.data()) << "the playlist was opened again";
  EXPECT_EQ(view_->rightSongList()->title, QStringLiteral("Zulu"));
  EXPECT_EQ(view_->openPlaylistId(), selectInt("SELECT playlist_id FROM playlists WHERE "
                                               "playlist_name = 'Zulu'"));
  list->viewport()->repaint();
  gui_test::saveGrab(view_.get(), QStringLiteral("playlists_renamed_and_resorted"));
}

// A rename of another row than the open playlist (F2 on it) retitles
// nothing: the right pane kept showing the open playlist's songs under
// the other playlist's new name.
TEST_F(PlaylistsViewTest, ARenameOfAnotherPlaylistLeavesTheOpenOnesTitle) {
  playlist("Alpha", 8, {songId("Song 01")});
  playlist("Beta", 8);
  showView();
  openPlaylist("Alpha");
  ListView* list = playlistList();
  ASSERT_NO_FATAL_FAILURE(renameInline(list, rowOfPlaylist(list, "Beta"), QStringLiteral("Delta")));
  ASSERT_TRUE(gui_test::waitUntil([&] { return rowOfPlaylist(list, "Delta") >= 0; }));
  EXPECT_EQ(view_->rightSongList()->title, QStringLiteral("Alpha"));
  EXPECT_EQ(view_->navigationBar()->rightText(), QStringLiteral("Alpha"));
}

// The open playlist keeps its highlight through every reset of the
// playlist list, and stays open as it was: "+" adds a row before it (the
// list starts again with one row more), a search that keeps it, and the
// search cleared. After "+" no row had been highlighted while the right
// pane still showed the playlist.
TEST_F(PlaylistsViewTest, TheOpenPlaylistKeepsItsHighlightThroughEveryReset) {
  const std::int64_t alpha = playlist("Alpha", 8);
  playlist("Omega", 8, {songId("Song 01")});
  showView();
  openPlaylist("Omega");
  ListView* list = playlistList();
  QPointer<DragDropListView> open = view_->rightSongList();
  const std::int64_t omega = view_->openPlaylistId();
  auto highlighted = [&] {
    const QModelIndexList rows = list->selectionModel()->selectedIndexes();
    return rows.size() == 1 ? rows.first().row() : -1;
  };
  auto openRow = [&] { return rowOfPlaylist(list, "Omega"); };
  ASSERT_EQ(highlighted(), openRow());

  SCOPED_TRACE("\"+\": \"New Playlist\" comes before the open playlist");
  const int rows = list->model()->rowCount();
  const int before = openRow();
  QTest::mouseClick(view_->navigationBar()->leftAddButton(), Qt::LeftButton);
  ASSERT_TRUE(gui_test::waitUntil([&] { return rowOfPlaylist(list, "New Playlist") >= 0; }));
  ASSERT_EQ(list->model()->rowCount(), rows + 1);
  ASSERT_EQ(openRow(), before + 1);
  EXPECT_TRUE(gui_test::waitUntil([&] { return highlighted() == openRow(); }))
      << "the highlight is on row " << highlighted() << ", the open playlist on row " << openRow();
  list->viewport()->repaint();
  gui_test::saveGrab(view_.get(), QStringLiteral("playlists_created_beside_the_open_one"));

  SCOPED_TRACE("a search that keeps the open playlist, then cleared");
  auto byType = boost::make_shared<core2::search_result_by_type_t>();
  (*byType)[8] = {static_cast<std::uint32_t>(alpha), static_cast<std::uint32_t>(omega)};
  view_->apply_search(boost::make_shared<core2::search_result_t>(), byType);
  EXPECT_TRUE(gui_test::waitUntil([&] {
    return list->model()->rowCount() == 2 && openRow() >= 0 && highlighted() == openRow();
  })) << "the highlight is on row "
      << highlighted() << ", the open playlist on row " << openRow();
  view_->apply_search(nullptr, nullptr);
  EXPECT_TRUE(gui_test::waitUntil([&] {
    return list->model()->rowCount() == rows + 1 && openRow() >= 0 && highlighted() == openRow();
  })) << "the highlight is on row "
      << highlighted() << ", the open playlist on row " << openRow();

  EXPECT_EQ(view_->rightSongList(), open.data()) << "the playlist was opened again";
  EXPECT_EQ(view_->openPlaylistId(), omega);
  EXPECT_EQ(view_->navigationBar()->rightText(), QStringLiteral("Omega"));

  SCOPED_TRACE("a search that leaves the open playlist out: nothing stays open or highlighted");
  (*byType)[8] = {static_cast<std::uint32_t>(alpha)};
  view_->apply_search(boost::make_shared<core2::search_result_t>(), byType);
  ASSERT_TRUE(gui_test::waitUntil(
      [&] { return list->model()->rowCount() == 1 && view_->rightSongList() == nullptr; }));
  EXPECT_EQ(highlighted(), -1);
  view_->apply_search(nullptr, nullptr);
  ASSERT_TRUE(
      gui_test::waitUntil([&] { return list->model()->rowCount() == rows + 1 && openRow() >= 0; }));
  EXPECT_EQ(highlighted(), -1) << "a playlist no longer open is highlighted";
}

TEST_F(PlaylistsViewTest, DeleteAsksOnlyWhileLoggedIn) {
  playlist("Alpha", 8);
  playlist("Beta", 8);
  playlist("Gamma", 8);
  showView();
  ListView* list = playlistList();
  openPlaylist("Beta");
  const int row = rowOfPlaylist(list, "Beta");

  core2::settings_store::instance().set_bool(keys::is_logged_account, true, false);
  {
    gui_test::ModalBoxAnswerer no(QMessageBox::No);
    QMetaObject::invokeMethod(view_->navigationBar()->leftRemoveButton(), "clicked");
    ASSERT_EQ(no.count(), 1);
    EXPECT_EQ(no.texts()[0], QStringLiteral("The playlist will be removed from all devices. Are "
                                            "you sure, you want to delete it?"));
  }
  EXPECT_EQ(selectInt("SELECT COUNT(*) FROM playlists WHERE playlist_name = 'Beta'"), 1);
  {
    gui_test::ModalBoxAnswerer yes(QMessageBox::Yes);
    QMetaObject::invokeMethod(view_->navigationBar()->leftRemoveButton(), "clicked");
    ASSERT_EQ(yes.count(), 1);
  }
  EXPECT_EQ(selectInt("SELECT COUNT(*) FROM playlists WHERE playlist_name = 'Beta'"), 0);
  // The same row is selected again and opens the playlist now there.
  ASSERT_TRUE(gui_test::waitUntil([&] {
    return view_->rightSongList() != nullptr &&
           view_->rightSongList()->title == QStringLiteral("Gamma");
  }));
  EXPECT_EQ(rowOfPlaylist(list, "Gamma"), row);

  // Logged out: at once, no question; the last row goes, the row above
  // opens.
  core2::settings_store::instance().set_bool(keys::is_logged_account, false, false);
  gui_test::ModalBoxAnswerer none(QMessageBox::Yes);
  QMetaObject::invokeMethod(view_->navigationBar()->leftRemoveButton(), "clicked");
  EXPECT_EQ(none.count(), 0);
  EXPECT_EQ(selectInt("SELECT COUNT(*) FROM playlists WHERE playlist_name = 'Gamma'"), 0);
  ASSERT_TRUE(gui_test::waitUntil([&] {
    return view_->rightSongList() != nullptr &&
           view_->rightSongList()->title == QStringLiteral("Alpha");
  }));
}

// Logged out, one click on the bar deleted a four-song playlist: "Delete
// playlist" had just appeared where "Create playlist" was.
TEST_F(PlaylistsViewTest, CreateKeepsItsPlaceAndAPlaylistWithSongsIsDeletedOnlyWhenConfirmed) {
  playlist("Empty", 8);
  playlist("Four Songs", 8,
           {songId("Song 01"), songId("Song 02"), songId("Song 03"), songId("Song 04")});
  showView();
  PlaylistsNavigationBar* bar = view_->navigationBar();
  openPlaylist("Play Queue");
  ASSERT_EQ(buttons(), (std::vector<bool>{true, false, true, true}));
  const QPoint createAt = bar->leftAddButton()->mapTo(bar, QPoint(0, 0));
  openPlaylist("Four Songs");
  ASSERT_EQ(buttons(), (std::vector<bool>{true, true, true, true}));
  EXPECT_EQ(bar->leftAddButton()->mapTo(bar, QPoint(0, 0)), createAt);
  EXPECT_NE(bar->leftRemoveButton()->mapTo(bar, QPoint(0, 0)), createAt);
  gui_test::saveGrab(view_.get(), QStringLiteral("playlists_bar_with_delete"));

  ASSERT_FALSE(core2::settings_store::instance().get_bool(keys::is_logged_account));
  {
    gui_test::ModalBoxAnswerer no(QMessageBox::No);
    QMetaObject::invokeMethod(bar->leftRemoveButton(), "clicked");
    ASSERT_EQ(no.count(), 1);
    EXPECT_EQ(no.texts()[0], QStringLiteral("The playlist \"Four Songs\" holds 4 songs. Are you "
                                            "sure, you want to delete it?"));
  }
  EXPECT_EQ(selectInt("SELECT COUNT(*) FROM playlists WHERE playlist_name = 'Four Songs'"), 1);
  {
    gui_test::ModalBoxAnswerer yes(QMessageBox::Yes);
    QMetaObject::invokeMethod(bar->leftRemoveButton(), "clicked");
    ASSERT_EQ(yes.count(), 1);
  }
  EXPECT_EQ(selectInt("SELECT COUNT(*) FROM playlists WHERE playlist_name = 'Four Songs'"), 0);
  // Another playlist opens at once.
  ASSERT_TRUE(gui_test::waitUntil([&] {
    return view_->rightSongList() != nullptr &&
           view_->rightSongList()->title != QStringLiteral("Four Songs");
  }));
}

TEST_F(PlaylistsViewTest, AddSongsModeDropSwapAndRemove) {
  const std::vector<std::int64_t> songs = {songId("Song 01"), songId("Song 02"), songId("Song 03"),
                                           songId("Song 04")};
  const std::int64_t id = playlist("Mix", 8, songs);
  showView();
  openPlaylist("Mix");
  QMetaObject::invokeMethod(view_->navigationBar()->rightAddButton(), "clicked");
  ASSERT_TRUE(gui_test::waitUntil([&] { return settled(); }));
  EXPECT_EQ(view_->mode(), 3);
  ASSERT_NE(view_->leftSongList(), nullptr);
  ASSERT_NE(view_->rightSongList(), nullptr);
  EXPECT_EQ(view_->leftSongList()->title, QStringLiteral("Mix"));
  EXPECT_EQ(view_->rightSongList()->title, QStringLiteral("All songs"));
  EXPECT_EQ(view_->rightSongList()->dragDropMode(), QAbstractItemView::DragOnly);
  // Its rows draw the row buttons, so a delegate that runs them serves it.
  EXPECT_NE(qobject_cast<BasicItemDelegate*>(view_->rightSongList()->itemDelegate()), nullptr);
  EXPECT_EQ(buttons(), (std::vector<bool>{false, true, false, false}));
  EXPECT_TRUE(waitForRows(view_->rightSongList()->model(), kSongs));
  gui_test::saveGrab(view_.get(), QStringLiteral("playlists_add_songs"));

  // Song 7 dropped onto row 2.
  DragDropListView* left = view_->leftSongList();
  const std::int64_t seven = songId("Song 07");
  QMimeData mime;
  mime.setData(QString::fromLatin1(kPlaylistDragMimeType),
               encodePlaylistDrag({{6, static_cast<std::int32_t>(seven)}}));
  left->handleDrop(&mime, false, left->visualRect(left->model()->index(2, 0)).center());
  EXPECT_EQ(entries(id),
            (std::vector<std::int64_t>{songs[0], songs[1], seven, songs[2], songs[3]}));
  EXPECT_EQ(positions(id), (std::vector<std::int64_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(view_->openPlaylistSongCount(), 5);
  ASSERT_TRUE(waitForRows(left->model(), 5));
  // Below the last row: appended.
  left->handleDrop(&mime, false, QPoint(10, left->viewport()->height() - 2));
  EXPECT_EQ(entries(id).back(), seven);
  EXPECT_EQ(positions(id), (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5}));
  ASSERT_TRUE(waitForRows(left->model(), 6));

  // Row 4 dropped onto row 1 of the same list: the two swap.
  QMimeData self;
  self.setData(QString::fromLatin1(kPlaylistDragMimeType),
               encodePlaylistDrag({{4, static_cast<std::int32_t>(songs[3])}}));
  left->handleDrop(&self, true, left->visualRect(left->model()->index(1, 0)).center());
  EXPECT_EQ(entries(id),
            (std::vector<std::int64_t>{songs[0], songs[3], seven, songs[2], songs[1], seven}));

  // Delete removes the selected song.
  ASSERT_TRUE(gui_test::clickRow(left, 0));
  left->setFocus();
  QTest::keyClick(left, Qt::Key_Delete);
  EXPECT_EQ(entries(id), (std::vector<std::int64_t>{songs[3], seven, songs[2], songs[1], seven}));
  EXPECT_EQ(positions(id), (std::vector<std::int64_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(view_->openPlaylistSongCount(), 5);

  // Back returns to mode 0 with the buttons of a user playlist.
  view_->back();
  ASSERT_TRUE(gui_test::waitUntil([&] { return settled(); }));
  EXPECT_EQ(view_->mode(), 0);
  EXPECT_EQ(buttons(), (std::vector<bool>{true, true, true, true}));
  view_->back();
  EXPECT_EQ(view_->mode(), 0);
}

TEST_F(PlaylistsViewTest, EditsMapRowsToPositionsWithARemoteSongAhead) {
  // The list shows this device's songs first: the remote song, at
  // position 0, is the last row.
  const std::int64_t remote = remoteSong("Far Away");
  const std::vector<std::int64_t> songs = {remote, songId("Song 01"), songId("Song 02"),
                                           songId("Song 03")};
  const std::int64_t id = playlist("Mixed", 8, songs);
  showView();
  openPlaylist("Mixed");
  DragDropListView* right = view_->rightSongList();
  ASSERT_TRUE(waitForRows(right->model(), 4));
  ASSERT_TRUE(gui_test::waitUntil([&] { return songAtRow(right->model(), 3) == remote; }));
  // Removing row 0 removes the song shown there (Song 01), not position 0.
  ASSERT_TRUE(gui_test::clickRow(right, 0));
  QMetaObject::invokeMethod(view_->navigationBar()->rightRemoveButton(), "clicked");
  EXPECT_EQ(entries(id), (std::vector<std::int64_t>{remote, songs[2], songs[3]}));
  ASSERT_TRUE(waitForRows(right->model(), 3));
  ASSERT_TRUE(gui_test::waitUntil([&] { return songAtRow(right->model(), 0) == songs[2]; }));

  // In the add-songs mode a song dropped onto row 0 goes before the song
  // shown there, not before the remote song at position 0.
  QMetaObject::invokeMethod(view_->navigationBar()->rightAddButton(), "clicked");
  ASSERT_TRUE(gui_test::waitUntil([&] { return settled() && view_->leftSongList() != nullptr; }));
  DragDropListView* left = view_->leftSongList();
  const std::int64_t seven = songId("Song 07");
  QMimeData mime;
  mime.setData(QString::fromLatin1(kPlaylistDragMimeType),
               encodePlaylistDrag({{6, static_cast<std::int32_t>(seven)}}));
  left->handleDrop(&mime, false, left->visualRect(left->model()->index(0, 0)).center());
  EXPECT_EQ(entries(id), (std::vector<std::int64_t>{remote, seven, songs[2], songs[3]}));
  ASSERT_TRUE(gui_test::waitUntil([&] { return songAtRow(left->model(), 0) == seven; }));
  // Dragging row 2 onto row 0 swaps the songs shown there.
  QMimeData self;
  self.setData(QString::fromLatin1(kPlaylistDragMimeType),
               encodePlaylistDrag({{2, static_cast<std::int32_t>(songs[3])}}));
  left->handleDrop(&self, true, left->visualRect(left->model()->index(0, 0)).center());
  EXPECT_EQ(entries(id), (std::vector<std::int64_t>{remote, songs[3], songs[2], seven}));
}

TEST_F(PlaylistsViewTest, PlayingARowPlaysTheSongShownThere) {
  // Position 0 holds a song only another device has: the list shows it
  // last, so row 1 shows the playlist's third song.
  const std::int64_t remote = remoteSong("Far Away");
  const std::vector<std::int64_t> songs = {remote, songId("Song 01"), songId("Song 02"),
                                           songId("Song 03")};
  playlist("Mixed", 8, songs);
  showView();
  openPlaylist("Mixed");
  DragDropListView* right = view_->rightSongList();
  ASSERT_TRUE(gui_test::waitUntil([&] { return songAtRow(right->model(), 1) == songs[2]; }));
  QSignalSpy playing(view_.get(), &PlaylistsView::playingModelChanged);
  ASSERT_TRUE(gui_test::doubleClickRow(right, 1));
  core2::music_player& player = core2::music_player::instance();
  ASSERT_TRUE(gui_test::waitUntil([&] { return player.current_song().id != 0; }, 20000));
  EXPECT_EQ(player.current_song().id, songs[2]);
  ASSERT_EQ(playing.count(), 1);
  EXPECT_EQ(playing.at(0).at(0).value<QAbstractItemModel*>(), right->model());

  // "Add to Play Queue" on a row: the queue grows by one and its song
  // plays next.
  const int queued = core2::play_queue::instance().size();
  ASSERT_TRUE(gui_test::clickRow(right, 2));
  const QRect cell = right->visualRect(right->model()->index(2, 0));
  ASSERT_TRUE(gui_test::waitUntil([&] {
    right->viewport()->repaint();
    return BasicItem::rowActionsVisible();
  }));
  const QPoint button = BasicItem::actionButtonRect(cell, kAddToPlayQueue).center();
  gui_test::sendMousePress(right->viewport(), button);
  gui_test::sendMouseRelease(right->viewport(), button);
  EXPECT_EQ(core2::play_queue::instance().size(), queued + 1);
  const std::int64_t shown = songAtRow(right->model(), 2);
  ASSERT_TRUE(player.skip_forward());
  EXPECT_TRUE(gui_test::waitUntil([&] { return player.current_song().id == shown; }, 20000))
      << player.current_song().id << " != " << shown;
}

// A double-click the player drops (its core's lock is held elsewhere) is
// not shown as playing: the playlist is not marked as the one playing, no
// "Now Playing" page opens for the song that still plays, and that song
// stays current.
TEST_F(PlaylistsViewTest, ADoubleClickThePlayerDropsIsNotShownAsPlaying) {
  const std::int64_t first = songId("Song 01");
  playlist("Evening", 8, {first, songId("Song 02")});
  playlist("Morning", 8, {songId("Song 03")});
  showView();
  openPlaylist("Evening");
  ASSERT_TRUE(waitForRows(view_->rightSongList()->model(), 2));
  core2::music_player& player = core2::music_player::instance();
  ASSERT_TRUE(gui_test::doubleClickRow(view_->rightSongList(), 0));
  ASSERT_TRUE(gui_test::waitUntil([&] { return player.current_song().id == first; }, 20000));
  ASSERT_TRUE(gui_test::waitUntil([&] { return settled() && view_->mode() == 1; }));
  view_->home();
  ASSERT_TRUE(gui_test::waitUntil([&] { return settled(); }));
  openPlaylist("Morning");
  DragDropListView* morning = view_->rightSongList();
  ASSERT_TRUE(waitForRows(morning->model(), 1));
  ASSERT_EQ(view_->mode(), 0);

  QSignalSpy playing(view_.get(), &PlaylistsView::playingModelChanged);
  gui_test::LockHoldingRenderer holding;
  player.core().use_renderer(&holding);
  holding.hold(player);
  ASSERT_TRUE(gui_test::doubleClickRow(morning, 0));
  holding.release();
  player.set_renderer(1);

  ASSERT_TRUE(gui_test::waitUntil([&] { return settled(); }));
  EXPECT_EQ(playing.count(), 0) << "the playlist is marked as playing";
  EXPECT_EQ(view_->mode(), 0);
  EXPECT_EQ(view_->doubleView()->nextWidget(), morning)
      << "a page opened: " << view_->navigationBar()->rightText().toStdString();
  EXPECT_EQ(player.current_song().id, first);
  gui_test::saveGrab(view_.get(), QStringLiteral("playlists_dropped_double_click"));
}

TEST_F(PlaylistsViewTest, ListsAndModelsGoWhenReplaced) {
  playlist("One", 8, {songId("Song 01")});
  playlist("Two", 8, {songId("Song 02")});
  showView();
  openPlaylist("One");
  QPointer<QAbstractItemModel> first = view_->rightSongList()->model();
  openPlaylist("Two");
  // The list of "One" left the pane: it and its model are deleted.
  EXPECT_TRUE(gui_test::waitUntil([&] { return first.isNull(); }));
  QMetaObject::invokeMethod(view_->navigationBar()->rightAddButton(), "clicked");
  ASSERT_TRUE(gui_test::waitUntil([&] { return settled(); }));
  QPointer<QAbstractItemModel> all = view_->rightSongList()->model();
  view_->home();
  openPlaylist("One");
  EXPECT_TRUE(gui_test::waitUntil([&] { return all.isNull(); }));
}

TEST_F(PlaylistsViewTest, NowPlayingThenAlbumAndArtistPages) {
  const std::vector<std::int64_t> songs = {songId("Song 01"), songId("Song 02"), songId("Song 06")};
  playlist("Evening", 8, songs);
  NPBase::instance();
  showView();
  openPlaylist("Evening");
  DragDropListView* list = view_->rightSongList();
  ASSERT_TRUE(waitForRows(list->model(), 3));
  ASSERT_TRUE(gui_test::doubleClickRow(list, 0));
  // The playlist slides left, "Now Playing" comes in on the right.
  ASSERT_TRUE(gui_test::waitUntil([&] { return settled() && view_->mode() == 1; }));
  EXPECT_EQ(view_->leftSongList(), list);
  auto* page = qobject_cast<NPMiniView*>(view_->doubleView()->nextWidget());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(view_->navigationBar()->rightText(), QStringLiteral("Now Playing"));
  EXPECT_EQ(buttons(), (std::vector<bool>{true, true, false, false}));
  EXPECT_EQ(tips()[0], QStringLiteral("Add songs to playlist"));
  core2::music_player& player = core2::music_player::instance();
  ASSERT_TRUE(gui_test::waitUntil([&] { return player.current_song().id == songs[0]; }, 20000));
  // The page follows the player's track changes through NPBase.
  EXPECT_TRUE(gui_test::waitUntil(
      [&] { return page->titleRow()->text() == QStringLiteral("Song 01"); }, 20000));
  gui_test::saveGrab(view_.get(), QStringLiteral("playlists_now_playing"));

  // The album of the song: mode 2, no buttons; back returns to mode 1.
  core2::song_metadata song;
  ASSERT_TRUE(core2::collections_manager::instance().get_song(songs[2], song));
  auto album = boost::make_shared<core2::album_metadata>();
  ASSERT_TRUE(core2::collections_manager::instance().get_album(song.album_id, *album));
  Q_EMIT page->showAlbumSongsRequested(album);
  ASSERT_TRUE(gui_test::waitUntil([&] { return settled() && view_->mode() == 2; }));
  EXPECT_EQ(buttons(), (std::vector<bool>{false, false, false, false}));
  ASSERT_NE(qobject_cast<AlbumSongsView*>(view_->doubleView()->nextWidget()), nullptr);
  view_->back();
  ASSERT_TRUE(gui_test::waitUntil([&] { return settled(); }));
  EXPECT_EQ(view_->mode(), 1);
  EXPECT_EQ(view_->leftSongList(), list);
  EXPECT_EQ(view_->doubleView()->nextWidget(), page);
  EXPECT_EQ(buttons(), (std::vector<bool>{true, true, false, false}));

  // The artist of Song 06 (Basalt): its page lists albums; the header
  // switches to songs and back.
  auto artist = boost::make_shared<core2::artist_metadata>();
  ASSERT_TRUE(core2::collections_manager::instance().get_artist(song.artist_id, *artist));
  Q_EMIT page->showArtistItemsRequested(artist);
  ASSERT_TRUE(gui_test::waitUntil([&] { return settled() && view_->mode() == 2; }));
  auto* artistPage = qobject_cast<ListView*>(view_->doubleView()->nextWidget());
  ASSERT_NE(artistPage, nullptr);
  auto* model = qobject_cast<HeaderItemListModel*>(artistPage->model());
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->itemKind(), 1);
  ASSERT_TRUE(gui_test::clickRow(artistPage, 0));
  EXPECT_EQ(model->itemKind(), 0);
  artistPage->clearSelection();
  ASSERT_TRUE(gui_test::clickRow(artistPage, 0));
  EXPECT_EQ(model->itemKind(), 1);

  // Its album shared with another artist (Album 2: Songs 04 and 05 are
  // Aurora Lane's, Song 06 Basalt's) shows Basalt's song only, and a
  // double-click on that row plays that song, not the album's first.
  int albumRow = -1;
  for (int row = 1; row < model->rowCount() && albumRow < 0; ++row) {
    const std::shared_ptr<Item> item = itemAt(model->index(row, 0));
    if (auto* a = dynamic_cast<AlbumItem*>(item.get()); a && a->album().id == album->id)
      albumRow = row;
  }
  ASSERT_GE(albumRow, 1);
  ASSERT_TRUE(gui_test::clickRow(artistPage, albumRow));
  AlbumSongsView* albumPage = nullptr;
  ASSERT_TRUE(gui_test::waitUntil([&] {
    albumPage = qobject_cast<AlbumSongsView*>(view_->doubleView()->nextWidget());
    return albumPage != nullptr && albumPage->model()->rowCount() == 1;
  }));
  QSignalSpy playing(view_.get(), &PlaylistsView::playingModelChanged);
  ASSERT_TRUE(gui_test::doubleClickRow(albumPage->songList(), 0));
  ASSERT_TRUE(gui_test::waitUntil([&] { return player.current_song().id == songs[2]; }, 20000))
      << player.current_song().id;
  EXPECT_EQ(playing.count(), 1);
  EXPECT_EQ(view_->mode(), 2);
}

TEST_F(PlaylistsViewTest, SearchWhileThePlaylistIsOnTheLeft) {
  const std::int64_t remote = remoteSong("Far Away");
  const std::int64_t s1 = songId("Song 01"), s2 = songId("Song 02"), s3 = songId("Song 03");
  playlist("Dupes", 8, {s3, s1, s3, remote, s2});
  showView();
  openPlaylist("Dupes");
  DragDropListView* list = view_->rightSongList();
  ASSERT_TRUE(waitForRows(list->model(), 5));
  ASSERT_TRUE(gui_test::doubleClickRow(list, 0));
  ASSERT_TRUE(gui_test::waitUntil([&] { return settled() && view_->mode() == 1; }));
  auto* model = qobject_cast<ListModel*>(list->model());

  auto byType = boost::make_shared<core2::search_result_by_type_t>();
  (*byType)[1] = {static_cast<std::uint32_t>(s3), static_cast<std::uint32_t>(songId("Song 09")),
                  static_cast<std::uint32_t>(remote) | 0x80000000u, static_cast<std::uint32_t>(s1)};
  (*byType)[8] = {1, 2};
  view_->apply_search(boost::make_shared<core2::search_result_t>(), byType);
  // Visible matches once each, by ascending id; the hidden song drops out.
  std::vector<std::int64_t> shown;
  ASSERT_TRUE(gui_test::waitUntil([&] {
    shown.clear();
    for (int row = 0; row < model->rowCount(); ++row) shown.push_back(songAtRow(model, row));
    return std::find(shown.begin(), shown.end(), 0) == shown.end();
  }));
  EXPECT_EQ(shown, (std::vector<std::int64_t>{std::min(s1, s3), std::max(s1, s3)}));
  // Clearing restores the playlist's own order (this device's songs first).
  view_->apply_search(nullptr, nullptr);
  ASSERT_TRUE(waitForRows(model, 5));
  ASSERT_TRUE(gui_test::waitUntil([&] { return songAtRow(model, 4) == remote; }));
  for (int row = 0; row < 4; ++row)
    EXPECT_EQ(songAtRow(model, row), (std::vector<std::int64_t>{s3, s1, s3, s2})[row]) << row;
}

TEST_F(PlaylistsViewTest, TheTagEditorOpensBesideAndApplyGoesBackToModeZero) {
  playlist("Tags", 8, {songId("Song 01"), songId("Song 02")});
  showView();
  openPlaylist("Tags");
  DragDropListView* list = view_->rightSongList();
  ASSERT_TRUE(gui_test::waitUntil([&] { return songAtRow(list->model(), 0) != 0; }));
  view_->editMetadata(list->model()->index(0, 0), list);
  ASSERT_TRUE(gui_test::waitUntil([&] { return settled(); }));
  EXPECT_EQ(view_->mode(), 1);
  EXPECT_EQ(view_->leftSongList(), list);
  auto* editor = view_->doubleView()->nextWidget()->findChild<EditMetadataView*>();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(buttons(), (std::vector<bool>{true, true, false, false}));
  // A successful Apply: the playlist is back on the right, in mode 0 with
  // its buttons.
  Q_EMIT editor->edit_applied();
  ASSERT_TRUE(gui_test::waitUntil([&] { return settled(); }));
  EXPECT_EQ(view_->mode(), 0);
  EXPECT_EQ(view_->rightSongList(), list);
  EXPECT_EQ(buttons(), (std::vector<bool>{true, true, true, true}));
}

TEST_F(PlaylistsViewTest, PlayQueueFromTheToggle) {
  playlist("Afternoon", 0, {songId("Song 01")});
  showView();
  core2::play_queue::instance().add_song(songId("Song 05"));
  view_->open_play_queue();
  ASSERT_TRUE(gui_test::waitUntil([&] {
    return view_->rightSongList() != nullptr &&
           view_->rightSongList()->title == QStringLiteral("Play Queue");
  }));
  EXPECT_EQ(view_->mode(), 0);
  EXPECT_TRUE(waitForRows(view_->rightSongList()->model(), 1));
  // Opening it again while it is open keeps it open.
  view_->open_play_queue();
  EXPECT_EQ(view_->rightSongList()->title, QStringLiteral("Play Queue"));
}

TEST_F(PlaylistsViewTest, SearchInTheAddSongsModeFiltersAllSongs) {
  playlist("Mix", 8, {songId("Song 01")});
  showView();
  openPlaylist("Mix");
  QMetaObject::invokeMethod(view_->navigationBar()->rightAddButton(), "clicked");
  ASSERT_TRUE(gui_test::waitUntil([&] { return settled(); }));
  auto byType = boost::make_shared<core2::search_result_by_type_t>();
  (*byType)[1] = {static_cast<std::uint32_t>(songId("Song 04")),
                  static_cast<std::uint32_t>(songId("Song 09"))};
  view_->apply_search(boost::make_shared<core2::search_result_t>(), byType);
  EXPECT_EQ(view_->rightSongList()->model()->rowCount(), 2);
  EXPECT_EQ(view_->leftSongList()->model()->rowCount(), 1);
  view_->apply_search(nullptr, nullptr);
  EXPECT_EQ(view_->rightSongList()->model()->rowCount(), kSongs);
}

// During a search the toggle opened an empty pane (the search had
// filtered the queue out of the list), and it stayed lit while another
// playlist showed.
TEST_F(PlaylistsViewTest, TheQueueToggleDuringASearchShowsTheQueueAndGoesOffForAnotherPlaylist) {
  playlist("Evening", 8, {songId("Song 02")});
  core2::play_queue::instance().add_song(songId("Song 03"));
  core2::settings_store::instance().set_bool(keys::has_app_been_run_before, true, false);
  MainWindow* window = MainWindow::instance();
  PlaylistsView* view = window->playlistsView();
  window->showPlaylistsView();
  ListView* list = qobject_cast<ListView*>(view->doubleView()->viewAt(0)->widget());
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(gui_test::waitUntil([&] { return rowOfPlaylist(list, "Evening") >= 0; }));
  // A search whose hits name only "Evening".
  auto byType = boost::make_shared<core2::search_result_by_type_t>();
  (*byType)[8] = {static_cast<std::uint32_t>(
      selectInt("SELECT playlist_id FROM playlists WHERE playlist_name = 'Evening'"))};
  view->apply_search(boost::make_shared<core2::search_result_t>(), byType);
  ASSERT_EQ(list->model()->rowCount(), 1);

  StateButton* toggle = window->bottomView()->playQueueButton();
  QMetaObject::invokeMethod(toggle, "clicked");
  ASSERT_TRUE(gui_test::waitUntil([&] {
    return view->rightSongList() != nullptr &&
           view->rightSongList()->title == QStringLiteral("Play Queue");
  })) << "the queue did not open during the search";
  EXPECT_TRUE(waitForRows(view->rightSongList()->model(), 1));
  EXPECT_EQ(toggle->state(), 1);

  ASSERT_TRUE(gui_test::waitUntil([&] { return rowOfPlaylist(list, "Evening") >= 0; }));
  ASSERT_TRUE(gui_test::clickRow(list, rowOfPlaylist(list, "Evening")));
  ASSERT_TRUE(gui_test::waitUntil([&] {
    return view->rightSongList() != nullptr &&
           view->rightSongList()->title == QStringLiteral("Evening");
  }));
  EXPECT_EQ(toggle->state(), 0) << "the queue toggle stayed lit";
  deleteMainWindow();
}

TEST_F(PlaylistsViewTest, TheBottomBarsQueueToggleOpensTheQueue) {
  core2::settings_store::instance().set_bool(keys::has_app_been_run_before, true, false);
  MainWindow* window = MainWindow::instance();
  PlaylistsView* view = window->playlistsView();
  EXPECT_FALSE(view->isVisible());
  window->showHidePlayQueue(true);
  EXPECT_TRUE(view->isVisible());
  ASSERT_TRUE(gui_test::waitUntil([&] {
    return view->rightSongList() != nullptr &&
           view->rightSongList()->title == QStringLiteral("Play Queue");
  }));
  EXPECT_EQ(view->mode(), 0);
  deleteMainWindow();
}

}  // namespace
