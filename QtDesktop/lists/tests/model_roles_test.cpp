// The list models as any reader of a Qt model sees them: data() answers
// plain roles and hands out nothing to own, so a proxy model, match() or
// an accessibility client leaks nothing, and Qt's model tester finds the
// models consistent through every change a view lives through.
#include <QAbstractItemModelTester>
#include <QSortFilterProxyModel>
#include <QStringList>
#include <QtGlobal>

#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "item_factory.h"
#include "library_items.h"
#include "list_fixture.h"
#include "model_test_warnings.h"
#include "music_player/play_queue.h"
#include "song_items.h"

namespace {

// Reads of rows through a proxy: every row with every role many times
// over. A sanitizer makes each read costlier many times over, and its own
// leak check watches every allocation: fewer reads there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kProxyReads = 5000;
#else
constexpr int kProxyReads = 100000;
#endif

class ModelRolesTest : public ListFixture {
 protected:
  // Songs "Song 1".."Song n" of one artist and album, `seconds` long each.
  void songs(int n, std::int64_t artistId = 0, std::int64_t albumId = 0, int seconds = 0) {
    for (int i = 1; i <= n; ++i)
      song("Song " + std::to_string(i), artistId, albumId, 0, seconds * 1000);
  }
  // Waits until every row's record has arrived (the collections page
  // their records in on the library's thread).
  void waitForRecords(const QAbstractItemModel& model) {
    for (int row = 0; row < model.rowCount(); ++row) {
      ASSERT_TRUE(gui_test::waitUntil(
          [&] { return model.index(row, 0).data(kIdRole).toLongLong() != 0; }, 10000))
          << "row " << row;
    }
  }
};

TEST_F(ModelRolesTest, RowsAnswerTheirValuesAsRoles) {
  const std::int64_t a = artist("Aretha");
  const std::int64_t b = album("Blue");
  songs(3, a, b, 200);
  playlist("Road Trip", 8);

  struct Case {
    int kind;
    core2::cached_collection_base* rows;
    QString display;
    QString secondLine;  // empty: no second line to check
    bool hasDuration;
  } cases[] = {
      {ListModel::kSongKind, library->all_songs(core2::mode_every_row).release(),
       QStringLiteral("Song 1"), QStringLiteral("Aretha"), true},
      {ListModel::kAlbumKind, library->albums(core2::mode_every_row).release(),
       QStringLiteral("Blue"), QStringLiteral("Aretha"), false},
      {ListModel::kArtistKind, library->artists(core2::mode_every_row).release(),
       QStringLiteral("Aretha"), QStringLiteral("1 Album"), false},
      {ListModel::kPlaylistKind, library->playlists(core2::mode_every_row, true).release(),
       QStringLiteral("Road Trip"), QString(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.display.toStdString());
    ListModel model(c.kind, c.rows, ListVariant::kLibrary);
    ASSERT_GE(model.rowCount(), 1);
    waitForRecords(model);
    const QModelIndex first = model.index(0, 0);
    EXPECT_EQ(first.data(Qt::DisplayRole).toString(), c.display);
    EXPECT_EQ(first.data(kKindRole).toInt(), c.kind);
    if (!c.secondLine.isEmpty()) {
      EXPECT_EQ(first.data(kLinesRole).toStringList().value(1), c.secondLine);
    }
    EXPECT_EQ(first.data(kDurationRole).isValid(), c.hasDuration);
    if (c.hasDuration) {
      EXPECT_EQ(first.data(kDurationRole).toInt(), 200000);
      EXPECT_FALSE(first.data(kArtworkRole).value<QPixmap>().isNull());
    }
  }
}

TEST_F(ModelRolesTest, ReadingRowsThroughAProxyLeavesNoRowItemAlive) {
  songs(20);
  ListModel model(ListModel::kSongKind, library->all_songs(core2::mode_every_row).release(),
                  ListVariant::kLibrary);
  waitForRecords(model);
  QSortFilterProxyModel proxy;
  proxy.setSourceModel(&model);
  proxy.sort(0, Qt::DescendingOrder);

  const int before = Item::liveCount();
  const int roles[] = {Qt::DisplayRole, kLinesRole, kIdRole, kKindRole, Qt::ToolTipRole};
  for (int i = 0; i < kProxyReads; ++i) {
    const QModelIndex index = proxy.index(i % proxy.rowCount(), 0);
    (void)index.data(roles[i % 5]);
  }
  EXPECT_EQ(Item::liveCount(), before);

  // The proxy sorted by the display role, and match() finds a title.
  EXPECT_EQ(proxy.index(0, 0).data().toString(), QStringLiteral("Song 9"));
  const QModelIndexList hits =
      proxy.match(proxy.index(0, 0), Qt::DisplayRole, QStringLiteral("Song 17"));
  ASSERT_EQ(hits.size(), 1);
  // Our own readers still get the row's item through the proxy.
  std::shared_ptr<Item> item = itemAt(hits[0]);
  auto* song = dynamic_cast<SongItem*>(item.get());
  ASSERT_NE(song, nullptr);
  EXPECT_EQ(song->song().title, "Song 17");
  item.reset();
  EXPECT_EQ(Item::liveCount(), before);
}

TEST_F(ModelRolesTest, ModelTesterFindsEveryListModelConsistentThroughItsChanges) {
  const std::int64_t a = artist("Nina");
  const std::int64_t b = album("Pastel");
  songs(6, a, b, 90);
  const std::int64_t road = playlist("Road Trip", 8);
  ASSERT_TRUE(library->add_songs_to_playlist(road, {1, 2, 3}, 0, true));
  playlist("Queue", 2);

  gui_test::ModelTestWarnings collector;
  {
    // The library's songs with a search, its end and a new collection.
    ListModel songsModel(ListModel::kSongKind, library->all_songs(core2::mode_every_row).release(),
                         ListVariant::kLibrary);
    QAbstractItemModelTester songsTester(&songsModel,
                                         QAbstractItemModelTester::FailureReportingMode::Warning);
    waitForRecords(songsModel);
    songsModel.applySearchIds({2 | (1u << 24), 5 | (1u << 24) | 0x80000000u});
    EXPECT_EQ(songsModel.rowCount(), 2);
    songsModel.clearSearch();
    songsModel.setCollection(ListModel::kSongKind, library->songs_with_ids({1, 4}).release(),
                             ListVariant::kLibrary, -1);
    songsModel.onCollectionUpdated(nullptr, false);

    // A playlist's songs (the play queue's model is one too), the
    // playlists, the albums of an artist with their counts, a header.
    ListModel playlistSongs(ListModel::kSongKind,
                            library->playlist_songs(road, core2::mode_every_row).release(),
                            ListVariant::kPlaylistSongs, road);
    QAbstractItemModelTester playlistTester(
        &playlistSongs, QAbstractItemModelTester::FailureReportingMode::Warning);
    waitForRecords(playlistSongs);
    EXPECT_EQ(playlistSongs.rowCount(), 3);

    ListModel playlists(ListModel::kPlaylistKind,
                        library->playlists(core2::mode_every_row, true).release(),
                        ListVariant::kLibrary);
    QAbstractItemModelTester playlistsTester(
        &playlists, QAbstractItemModelTester::FailureReportingMode::Warning);
    waitForRecords(playlists);

    ListModel albums(ListModel::kAlbumKind,
                     library->albums_by_artist(a, core2::mode_every_row).release(),
                     ListVariant::kArtistPage, a);
    QAbstractItemModelTester albumsTester(&albums,
                                          QAbstractItemModelTester::FailureReportingMode::Warning);
    waitForRecords(albums);

    HeaderItemListModel header(
        new ItemFactory<ArtistHeaderItem>(new ArtistHeaderItem(a, true)), ListModel::kSongKind,
        library->songs_by_artist(a, core2::mode_every_row).release(), ListVariant::kLibrary);
    QAbstractItemModelTester headerTester(&header,
                                          QAbstractItemModelTester::FailureReportingMode::Warning);
    EXPECT_EQ(header.index(0, 0).data().toString(), QStringLiteral("List Albums"));
  }
  EXPECT_TRUE(collector.warnings().isEmpty()) << collector.text();
}

// The play queue's list is the list model over the queue playlist's songs,
// built as the playlists view builds it. Qt's model tester watches it while
// the queue grows, loses its head and empties, each change arriving from
// the library's refresh thread.
TEST_F(ModelRolesTest, ModelTesterFindsThePlayQueueListConsistentWhileTheQueueChanges) {
  core2::settings_store::instance().set_string(core2::settings_keys::play_queue_playlist_name,
                                               "Play Queue", false);
  songs(5, artist("Nina"), album("Pastel"), 90);
  core2::play_queue& queue = core2::play_queue::instance();
  ASSERT_TRUE(queue.clear());
  const std::int64_t id = queue.playlist_id();
  ASSERT_GE(id, 0);

  gui_test::ModelTestWarnings collector;
  {
    ListModel model(ListModel::kSongKind,
                    library->playlist_songs(id, core2::mode_local_and_visible).release(),
                    library->playlist_songs(id, core2::mode_hidden_sync_points).release(),
                    ListVariant::kPlaylistSongs, id);
    QAbstractItemModelTester tester(&model,
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    const auto rowsBecome = [&](int n) {
      return gui_test::waitUntil([&] { return model.rowCount() == n; }, 10000);
    };
    ASSERT_TRUE(queue.add_songs({1, 2, 3}));
    ASSERT_TRUE(rowsBecome(3));
    waitForRecords(model);
    EXPECT_EQ(model.index(0, 0).data().toString(), QStringLiteral("Song 1"));
    ASSERT_TRUE(queue.add_song(5));
    ASSERT_TRUE(rowsBecome(4));
    ASSERT_TRUE(queue.remove_first());
    ASSERT_TRUE(rowsBecome(3));
    waitForRecords(model);
    EXPECT_EQ(model.index(0, 0).data().toString(), QStringLiteral("Song 2"));
    ASSERT_TRUE(queue.clear());
    ASSERT_TRUE(rowsBecome(0));
  }
  EXPECT_TRUE(collector.warnings().isEmpty()) << collector.text();
}

}  // namespace
