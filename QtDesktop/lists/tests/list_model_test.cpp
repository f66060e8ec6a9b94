// The list model over small real collections: row counts, the mapping of
// rows onto two parts and two search parts, the part flag of the rows,
// the update filter, editable playlists, the artist song counts and the
// header row.
#include <QItemSelectionModel>
#include <QSignalSpy>

#include "item_factory.h"
#include "library_items.h"
#include "list_fixture.h"
#include "playlist_item.h"
#include "song_items.h"

namespace {

using core2::cached_collection_base;

// Drives ListModel over collections filled by SQL and checks where each row number lands, in the
// first part, the second part or, during a search, the matching search part. Row counts and
// locations are read straight after a model is built, while the contents of a row go through
// songAt, because records arrive later from another thread. The later tests check which updates
// reset the model and how item kind, variant and a header row change what a row offers.
class ListModelTest : public ListFixture {
 protected:
  // Songs t1..tN; their ids are 1..N in a new library.
  void songs(int n) {
    // The ids match the loop counter only while no other song has been inserted, so tests that
    // name songs by id call this first.
    for (int i = 1; i <= n; ++i) song("t" + std::to_string(i));
  }
  // The release gives up ownership, so each result is passed on to a model. Tests that keep the
  // raw pointer use it to recognise a part or to change its query later.
  cached_collection_base* withIds(std::vector<std::int64_t> ids) {
    return library->songs_with_ids(ids).release();
  }
  // An id of 0 marks an item whose record has not arrived yet. After the time-out the result is
  // null, so callers assert it before reading the song.
  std::shared_ptr<SongItem> songAt(const ListModel& model, int row) {
    return loadedItem<SongItem>(model, row, [](const SongItem& s) { return s.song().id != 0; });
  }
};

TEST_F(ListModelTest, NullCollectionHasNoRowsAndOneCollectionAnEmptySecondPart) {
  ListModel none(0, nullptr, ListVariant::kLibrary);
  EXPECT_EQ(none.rowCount(), 0);
  EXPECT_FALSE(none.data(none.index(0, 0)).isValid());

  songs(3);
  ListModel one(0, library->all_songs(core2::mode_every_row).release(), ListVariant::kLibrary);
  EXPECT_EQ(one.rowCount(), 3);
  const RowLocation last = one.rowLocation(2);
  EXPECT_EQ(last.index, 2);
  // Row 3 is one past the end of three rows. It resolves to the second part, which exists and is
  // empty although none was given; the assert guards the count() call below.
  ASSERT_TRUE(one.rowLocation(3).collection);
  EXPECT_NE(one.rowLocation(3).collection, last.collection);
  EXPECT_EQ(one.rowLocation(3).collection->count(), 0u);
}

TEST_F(ListModelTest, RowsMapOntoTwoPartsAndCarryTheirPart) {
  songs(5);
  cached_collection_base* first = withIds({1, 2, 3});
  cached_collection_base* second = withIds({4, 5});
  ListModel model(0, first, second, ListVariant::kLibrary, -1);
  ASSERT_EQ(model.rowCount(), 5);

  struct Case {
    int row;
    cached_collection_base* part;
    // Rows of the second part are counted from its own start, so row 3 less the three rows of the
    // first part gives index 0. Row -1 is not rejected but stays in the first part with index -1.
    std::int64_t index;
  } cases[] = {{0, first, 0}, {2, first, 2}, {3, second, 0}, {4, second, 1}, {-1, first, -1}};
  for (const Case& c : cases) {
    const RowLocation location = model.rowLocation(c.row);
    EXPECT_EQ(location.collection.get(), c.part) << "row " << c.row;
    EXPECT_EQ(location.index, c.index) << "row " << c.row;
  }

  for (int row = 0; row < 5; ++row) {
    std::shared_ptr<SongItem> item = songAt(model, row);
    ASSERT_TRUE(item) << "row " << row;
    EXPECT_EQ(item->song().id, row + 1);
    EXPECT_EQ(item->secondary(), row >= 3) << "row " << row;
  }
}

TEST_F(ListModelTest, SearchHitsWithBit31LandInTheSecondSearchPart) {
  songs(10);
  ListModel model(0, withIds({1, 2, 3}), withIds({4}), ListVariant::kLibrary, -1);
  // Bit 31 sends only the 7 to the second search part. Bit 24 is set in all three values, and
  // neither bit shows in the song ids read back below.
  model.applySearchIds({5 | (1u << 24), 9 | (1u << 24), 7 | (1u << 24) | 0x80000000u});
  ASSERT_TRUE(model.isSearchMode());
  ASSERT_EQ(model.rowCount(), 3);
  const std::int64_t ids[] = {5, 9, 7};
  for (int row = 0; row < 3; ++row) {
    std::shared_ptr<SongItem> item = songAt(model, row);
    ASSERT_TRUE(item) << "row " << row;
    EXPECT_EQ(item->song().id, ids[row]);
    EXPECT_EQ(item->secondary(), row == 2);
  }
  // The first search part holds 5 and 9, so row 2 is the first row of the second one.
  EXPECT_EQ(model.rowLocation(2).index, 0);

  model.clearSearch();
  EXPECT_FALSE(model.isSearchMode());
  // The collections come back as they were before the search: three rows and one, with song 4 in
  // the last row.
  EXPECT_EQ(model.rowCount(), 4);
  std::shared_ptr<SongItem> back = songAt(model, 3);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->song().id, 4);
}

TEST_F(ListModelTest, UpdatesResetOnlyForTheShownPartsAndWhenTheRowsChanged) {
  songs(4);
  cached_collection_base* first = withIds({1, 2});
  ListModel model(0, first, withIds({3}), ListVariant::kLibrary, -1);
  // A short search is the way to get the address of a search part, which is no longer shown once
  // clearSearch has run.
  model.applySearchIds({4});
  cached_collection_base* searchPart = model.rowLocation(0).collection.get();
  model.clearSearch();

  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

  model.onCollectionUpdated(searchPart, false);  // a search part, not in search mode
  EXPECT_EQ(resets.count(), 0);
  EXPECT_EQ(changes.count(), 0);

  model.onCollectionUpdated(first, true);  // a page of the same rows arrived
  EXPECT_EQ(resets.count(), 0);
  ASSERT_EQ(changes.count(), 1);
  EXPECT_EQ(changes.at(0).at(0).value<QModelIndex>().row(), 0);
  // The change covers rows 0 to 2, thus also the second part's single row, although only the first
  // part was reported.
  EXPECT_EQ(changes.at(0).at(1).value<QModelIndex>().row(), 2);

  first->set_query_with_ids({1, 2, 4});  // the part's ids changed
  model.onCollectionUpdated(first, false);
  EXPECT_EQ(resets.count(), 1);
  // Three ids in the first part and one in the second make four rows.
  EXPECT_EQ(model.rowCount(), 4);

  // Null names no particular part, so the model resets even though no ids have changed since the
  // last call.
  model.onCollectionUpdated(nullptr, false);  // a library edit
  EXPECT_EQ(resets.count(), 2);
}

TEST_F(ListModelTest, PageArrivalKeepsTheSelection) {
  // 400 rows put row 350 far from the selected row 1. Starting at 1000 gives every title the same
  // number of digits, so text order and number order agree.
  for (int i = 0; i < 400; ++i) song("s" + std::to_string(1000 + i));
  ListModel model(0, library->all_songs(core2::mode_every_row).release(), ListVariant::kLibrary);
  QItemSelectionModel selection(&model);
  selection.select(model.index(1, 0), QItemSelectionModel::ClearAndSelect);
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
  std::shared_ptr<SongItem> far = songAt(model, 350);  // a window far away arrives
  ASSERT_TRUE(far);
  // Waiting for either signal lets a reset show up as a failed count below instead of a time-out.
  // A reset would also make the selection model drop its selection.
  ASSERT_TRUE(gui_test::waitUntil([&] { return changes.count() + resets.count() > 0; }));
  EXPECT_EQ(resets.count(), 0);
  EXPECT_TRUE(selection.isSelected(model.index(1, 0)));
}

TEST_F(ListModelTest, OnlyUserPlaylistsAreEditable) {
  playlist("Queue", 2);
  playlist("Mine", 8);
  playlist("Plain", 0);
  playlist("Recent", 5);
  ListModel model(4, library->playlists(core2::mode_every_row, true).release(),
                  ListVariant::kLibrary);
  ASSERT_EQ(model.rowCount(), 4);
  for (int row = 0; row < 4; ++row) {
    std::shared_ptr<PlaylistItem> item = loadedItem<PlaylistItem>(
        model, row, [](const PlaylistItem& p) { return p.metadata().id != 0; });
    ASSERT_TRUE(item);
    const Qt::ItemFlags flags = model.flags(model.index(row, 0));
    // The expected result follows the playlist's own flag, so the order of the rows does not
    // matter. 35 is Qt's selectable (1), editable (2) and enabled (32) together.
    if (item->metadata().flags & core2::playlist_uploaded)
      EXPECT_EQ(static_cast<int>(flags), 35) << item->text().toStdString();
    else
      EXPECT_FALSE(flags & Qt::ItemIsEditable) << item->text().toStdString();
  }
  EXPECT_EQ(static_cast<int>(model.flags(QModelIndex())), 0);
}

TEST_F(ListModelTest, AlbumRowsOfAnArtistCountThatArtistsSongs) {
  const std::int64_t a = artist("A");
  const std::int64_t b = artist("B");
  const std::int64_t shared = album("Shared");
  song("x1", a, shared);
  song("x2", a, shared);
  song("x3", b, shared);
  ListModel model(1, library->albums_by_artist(a, core2::mode_every_row).release(),
                  ListVariant::kArtistPage, a);
  ASSERT_EQ(model.rowCount(), 1);
  // The single album row gives a single count: x1 and x2 belong to this artist, x3 to the other.
  EXPECT_EQ(model.artistSongCounts(0), std::vector<int>({2}));
  std::shared_ptr<AlbumItem> item =
      loadedItem<AlbumItem>(model, 0, [](const AlbumItem& i) { return i.album().id != 0; });
  ASSERT_TRUE(item);
  EXPECT_TRUE(item->textLines().contains(QStringLiteral("2 Songs")));

  // Same collection and artist id as above; only the variant differs, and the row now counts all
  // three songs of the album.
  ListModel plain(1, library->albums_by_artist(a, core2::mode_every_row).release(),
                  ListVariant::kLibrary, a);
  std::shared_ptr<AlbumItem> all =
      loadedItem<AlbumItem>(plain, 0, [](const AlbumItem& i) { return i.album().id != 0; });
  ASSERT_TRUE(all);
  EXPECT_TRUE(all->textLines().contains(QStringLiteral("3 Songs")));
}

TEST_F(ListModelTest, HeaderModelAddsTheFactorysRowFirst) {
  songs(4);
  // The factory's item takes row 0 and moves the songs down by one, so four songs make five rows.
  HeaderItemListModel model(new ItemFactory<ArtistHeaderItem>(new ArtistHeaderItem(3, true)), 0,
                            withIds({1, 2, 3, 4}), ListVariant::kLibrary);
  ASSERT_EQ(model.rowCount(), 5);
  std::shared_ptr<Item> header = itemAt(model.index(0, 0));
  auto* artistHeader = dynamic_cast<ArtistHeaderItem*>(header.get());
  ASSERT_NE(artistHeader, nullptr);
  EXPECT_EQ(artistHeader->artistId(), 3);
  EXPECT_EQ(artistHeader->textLines(), QStringList(QStringLiteral("List Albums")));
  // The header row belongs to no collection, so code that maps rows must expect null here. Row 1
  // maps to index 0 of the songs.
  EXPECT_FALSE(model.rowLocation(0).collection);
  EXPECT_EQ(model.rowLocation(1).index, 0);
  std::shared_ptr<SongItem> first = songAt(model, 1);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->song().id, 1);
  EXPECT_FALSE(first->secondary());
}

TEST_F(ListModelTest, EmptyTableEntriesGiveNoItem) {
  songs(1);
  ListModel model(2, library->artists(core2::mode_every_row).release(), ListVariant::kPlaylistSongs,
                  -1);
  // A null creator is an ordinary answer for a kind and variant without an item, so callers have
  // to check for it.
  EXPECT_EQ(ListModel::creatorFor(2, ListVariant::kPlaylistSongs), nullptr);
  EXPECT_FALSE(itemAt(model.index(0, 0)));
  EXPECT_EQ(ListModel::creatorFor(7, ListVariant::kLibrary), nullptr);
}

}  // namespace
