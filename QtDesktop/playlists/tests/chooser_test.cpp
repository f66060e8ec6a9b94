// The playlist chooser popup against the real core: its size by the number
// of playlists, where it opens near the list's edges, what it lists, what
// a click adds, and that its style sheets parse.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QStyleOptionViewItem>
#include <algorithm>

#include "core/dbo_manager.h"
#include "gui_test.h"
#include "library_items.h"
#include "list_model.h"
#include "list_view.h"
#include "music_library/collections_manager.h"
#include "playlist_item.h"
#include "playlists_fixture.h"
#include "small_playlists_view.h"
#include "song_items.h"

namespace {

// Collects Qt's warnings while it lives.
class WarningCatcher {
 public:
  // Replaces the process-wide handler; the previous one is kept so that the destructor can put it
  // back.
  WarningCatcher() { previous_ = qInstallMessageHandler(&WarningCatcher::handle); }
  ~WarningCatcher() { qInstallMessageHandler(previous_); }
  // Static because Qt calls the handler as a plain function with no object to reach. The list
  // therefore outlives a catcher and is not emptied when a new one starts.
  static QStringList& warnings() {
    static QStringList list;
    return list;
  }

 private:
  // Messages of other types are dropped, as nothing is forwarded to the previous handler.
  static void handle(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtWarningMsg) warnings().append(text);
  }
  QtMessageHandler previous_;
};

// Gives each test a visible reference list of 400 by 300 pixels, whose size decides when the popup
// flips and whose rows are the ones being added.
class ChooserTest : public PlaylistsFixture {
 protected:
  void SetUp() override {
    PlaylistsFixture::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so without this check
    // the setup would go on with a broken fixture.
    if (HasFatalFailure()) return;
    reference_ = std::make_unique<ListView>(nullptr, 100);
    reference_->resize(400, 300);
    reference_->move(100, 100);
    ASSERT_TRUE(gui_test::showAndActivate(reference_.get()));
  }
  void TearDown() override {
    // The list and the models parented to it go first, while the fixture they were built on still
    // stands.
    reference_.reset();
    PlaylistsFixture::TearDown();
  }
  // The reference list over `model`'s rows (taken).
  void listRows(ListModel* model) {
    // The view does not take ownership, so the parent does. A model replaced by a later call stays
    // alive until the list is destroyed.
    model->setParent(reference_.get());
    reference_->setModel(model);
  }
  // The names the popup lists.
  static std::vector<std::string> names(SmallPlaylistsView* popup) {
    std::vector<std::string> out;
    QAbstractItemModel* model = popup->list()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
      const std::shared_ptr<Item> item = itemAt(model->index(row, 0));
      if (auto* playlist = dynamic_cast<PlaylistItem*>(item.get()))
        out.push_back(playlist->metadata().name);
    }
    return out;
  }
  // The row number equals the index in names() as long as each row is a PlaylistItem, since
  // names() skips other rows. Returns -1 when the name is absent.
  static int rowNamed(SmallPlaylistsView* popup, const std::string& name) {
    const std::vector<std::string> all = names(popup);
    for (std::size_t i = 0; i < all.size(); ++i)
      if (all[i] == name) return static_cast<int>(i);
    return -1;
  }

  std::unique_ptr<ListView> reference_;
};

TEST_F(ChooserTest, SizeListingAndStyle) {
  // The core keeps the smart playlist "Recently Added" (hidden).
  ASSERT_EQ(
      selectInt("SELECT playlist_flags & 5 FROM playlists WHERE playlist_name = 'Recently Added'"),
      5);
  playlist("One", 8);
  playlist("Two", 8);
  listRows(new ListModel(0, core2::collections_manager::instance().all_songs(1).release(),
                         ListVariant::kLibrary));
  const QModelIndex row = reference_->model()->index(0, 0);
  // Must exist before the popup is opened, or warnings raised while its style sheets are applied
  // would be missed.
  WarningCatcher catcher;
  SmallPlaylistsView* popup =
      SmallPlaylistsView::open(row, reference_.get(), reference_->mapToGlobal(QPoint(20, 20)));
  ASSERT_TRUE(gui_test::waitUntil([&] { return popup->isVisible(); }));
  // The play queue and the two user playlists; never the smart playlist.
  EXPECT_EQ(names(popup), (std::vector<std::string>{"Play Queue", "One", "Two"}));
  // Three rows: 3 * 25 + 4 = 79.
  EXPECT_EQ(popup->size(), QSize(184, 79));
  // The style sheets parse and paint the list grey.
  const QImage image = popup->grab().toImage();
  for (const QString& warning : WarningCatcher::warnings())
    EXPECT_FALSE(warning.contains(QStringLiteral("Could not parse"))) << warning.toStdString();
  // Pixel (1, 1) lies within the list's 2 pixel padding, so it shows the background and not a row.
  EXPECT_EQ(QColor(image.pixel(1, 1)), QColor(QStringLiteral("grey")));
  gui_test::saveGrab(popup, QStringLiteral("playlists_chooser"), 2);

  // Seven more playlists here and "Last" below bring the count from 3 to 11. That is past the six
  // visible rows, so the height must stop at 6 * 25 + 4 = 154.
  for (int i = 3; i <= 9; ++i) playlist("More " + std::to_string(i), 8);
  core2::playlist_metadata made;
  ASSERT_TRUE(core2::collections_manager::instance().create_playlist("Last", made, false, 8, 0));
  // The resize arrives through the event loop, so the size is polled and not read straight after
  // the creation.
  ASSERT_TRUE(gui_test::waitUntil([&] { return popup->size() == QSize(184, 154); }))
      << popup->size().width() << "x" << popup->size().height();
  // The cap limits the height only; the count still covers the rows that have to be scrolled to.
  EXPECT_EQ(popup->playlistCount(), 11);
  popup->close();
}

TEST_F(ChooserTest, OpensLeftOrUpNearTheEdges) {
  playlist("One", 8);
  playlist("Two", 8);
  listRows(new ListModel(0, core2::collections_manager::instance().all_songs(1).release(),
                         ListVariant::kLibrary));
  const QModelIndex row = reference_->model()->index(0, 0);
  // The popup is 184 by 79 here (the play queue, "One" and "Two") against a 400 by 300 reference.
  // At 20 both directions fit, 390 + 184 = 574 passes the right edge and 290 + 79 = 369 passes the
  // bottom one. The last case flips both ways at once.
  const struct {
    QPoint at;
    QPoint expected;
  } cases[] = {{{20, 20}, {20, 20}},
               {{390, 20}, {390 - 184, 20}},
               {{20, 290}, {20, 290 - 79}},
               {{390, 290}, {390 - 184, 290 - 79}}};
  for (const auto& c : cases) {
    SmallPlaylistsView* popup =
        SmallPlaylistsView::open(row, reference_.get(), reference_->mapToGlobal(c.at));
    // Both sides are global coordinates. The position can be read at once because open() moves the
    // popup before showing it.
    EXPECT_EQ(popup->pos(), reference_->mapToGlobal(c.expected)) << c.at.x() << "," << c.at.y();
    popup->close();
  }
}

TEST_F(ChooserTest, AClickAppendsTheRowsSongAlbumOrArtist) {
  core2::collections_manager& library = core2::collections_manager::instance();
  const std::int64_t first = songId("Song 01");
  const std::int64_t target = playlist("Target", 8, {first});
  // Differs from the target only by the extra flag bit 1, and holds one song so that an unwanted
  // insert or removal would show.
  const std::int64_t locked = playlist("Locked", 1 | 8, {first});
  const std::int64_t album =
      selectInt("SELECT song_album_id FROM songs WHERE song_title = 'Song 04'");
  const std::int64_t artist =
      selectInt("SELECT song_artist_id FROM songs WHERE song_title = 'Song 10'");
  // Each case pairs the row to click with an SQL condition that finds the expected songs
  // independently of the chooser. The itemKind values are those ListModel takes: 0 for songs, 1
  // for albums, 2 for artists.
  const struct {
    const char* what;
    int itemKind;
    std::int64_t id;
    std::string songsOf;  // the condition naming the songs added
  } cases[] = {
      {"album", 1, album, "song_album_id = " + std::to_string(album)},
      {"artist", 2, artist, "song_artist_id = " + std::to_string(artist)},
      {"song", 0, songId("Song 08"), "song_title = 'Song 08'"},
  };
  for (const auto& c : cases) {
    if (c.itemKind == 1)
      listRows(new ListModel(1, library.albums(1).release(), ListVariant::kLibrary));
    if (c.itemKind == 2)
      listRows(new ListModel(2, library.artists(1).release(), ListVariant::kLibrary));
    if (c.itemKind == 0)
      listRows(new ListModel(0, library.all_songs(1).release(), ListVariant::kLibrary));
    // The row of the album, artist or song.
    int row = -1;
    QAbstractItemModel* model = reference_->model();
    // Stops at the first match; row stays -1 when nothing matches, which the assertion after the
    // loop reports.
    for (int r = 0; r < model->rowCount() && row < 0; ++r) {
      const std::shared_ptr<Item> item = itemAt(model->index(r, 0));
      std::int64_t id = 0;
      if (auto* a = dynamic_cast<AlbumItem*>(item.get())) id = a->album().id;
      if (auto* a = dynamic_cast<ArtistItem*>(item.get())) id = a->artist().id;
      if (auto* s = dynamic_cast<SongItem*>(item.get())) id = s->song().id;
      if (id == c.id) row = r;
    }
    ASSERT_GE(row, 0) << c.what;
    // Read anew for each case because the target keeps what the earlier cases added.
    const std::vector<std::int64_t> before = entries(target);
    std::vector<std::int64_t> added;
    ASSERT_TRUE(core2::dbo_manager::instance().dbo().select_int64s(
        "SELECT song_id FROM songs WHERE " + c.songsOf + " ORDER BY song_id", added));

    // A QPointer turns null when the popup deletes itself, which is how the waits below see that
    // it has gone.
    QPointer<SmallPlaylistsView> popup = SmallPlaylistsView::open(
        model->index(row, 0), reference_.get(), reference_->mapToGlobal(QPoint(20, 20)));
    ASSERT_TRUE(gui_test::clickRow(popup->list(), rowNamed(popup, "Target"))) << c.what;
    // The popup closes and goes.
    ASSERT_TRUE(gui_test::waitUntil([&] { return popup.isNull(); })) << c.what;
    std::vector<std::int64_t> after = entries(target);
    // Fatal on purpose: with a shorter list, the comparison and the iterator arithmetic below
    // would run past its end.
    ASSERT_EQ(after.size(), before.size() + added.size()) << c.what;
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin())) << c.what;
    std::vector<std::int64_t> tail(after.begin() + before.size(), after.end());
    // The expected ids were selected in song_id order, so sorting the tail compares which songs
    // were added and leaves their order open.
    std::sort(tail.begin(), tail.end());
    EXPECT_EQ(tail, added) << c.what;
    // Positions count from 0, so after one song is added to a one-song playlist the last position
    // is 1.
    EXPECT_EQ(positions(target).back(), static_cast<std::int64_t>(after.size()) - 1) << c.what;

    // A read-only playlist changes nothing, and the popup closes as well.
    popup = SmallPlaylistsView::open(model->index(row, 0), reference_.get(),
                                     reference_->mapToGlobal(QPoint(20, 20)));
    ASSERT_TRUE(gui_test::clickRow(popup->list(), rowNamed(popup, "Locked"))) << c.what;
    ASSERT_TRUE(gui_test::waitUntil([&] { return popup.isNull(); })) << c.what;
    EXPECT_EQ(entries(locked), (std::vector<std::int64_t>{first})) << c.what;
  }
}

TEST_F(ChooserTest, NamesTooWideForARowAreElidedNotCut) {
  // "New Playlist 1" cut at the row's text edge would read "New Playlist".
  playlist("New Playlist", 8);
  // The middle name keeps the two compared rows two apart, so that they share the same alternating
  // background and can differ only in their text.
  playlist("New Playlist 0", 8);
  playlist("New Playlist 1", 8);
  listRows(new ListModel(0, core2::collections_manager::instance().all_songs(1).release(),
                         ListVariant::kLibrary));
  // The global origin lies above and to the left of the reference moved to (100, 100), so neither
  // edge is passed and the popup does not flip.
  SmallPlaylistsView* popup =
      SmallPlaylistsView::open(reference_->model()->index(0, 0), reference_.get(), QPoint(0, 0));
  ASSERT_TRUE(gui_test::waitUntil([&] { return popup->isVisible(); }));
  ListView* list = popup->list();
  const int first = rowNamed(popup, "New Playlist");
  const int third = rowNamed(popup, "New Playlist 1");
  // Two rows of the same band, neither selected.
  ASSERT_EQ(third, first + 2);
  // Grabbing the viewport and not the list keeps the image in the coordinates visualRect uses, so
  // the copies below match the rows.
  const QImage image = list->viewport()->grab().toImage();
  const QRect a = list->visualRect(list->model()->index(first, 0));
  const QRect b = list->visualRect(list->model()->index(third, 0));
  // If the longer name were simply cut, both rows would paint the same pixels; an elided name
  // makes them differ.
  EXPECT_NE(image.copy(a), image.copy(b));
  gui_test::saveGrab(popup, QStringLiteral("playlists_chooser_names"), 2);
  popup->close();
}

}  // namespace
