/*
 * Fills a small database through the fixture and checks what the library reads back: which songs,
 * albums, playlists and history entries a list holds and in what order, the single records, and
 * the SQL behind them. Two tests record the executed statements and search their texts for ids
 * that have to be bound. A change of the visible sync points reaches an open list through the
 * refresh thread, which has to be waited for.
 */
#include "music_library/collection_queries.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/testing/statement_trace.h"
#include "music_library/collection_refresh.h"
#include "music_library/tests/library_fixture.h"
#include "utils/log.h"

namespace core2 {
namespace {

class CollectionQueriesTest : public testing::library_fixture {
 protected:
  using statement_trace = testing::statement_trace;

  template <typename C, typename R>
  static std::vector<R> rows_of(C& c) {
    // Rows come from the window that load(0) gives, so the list must fit in it; a row beyond it
    // fails the expectation.
    std::vector<R> rows;
    c.load(0);
    for (std::uint32_t i = 0; i < c.count(); ++i) {
      R r;
      EXPECT_TRUE(c.get(i, r, false)) << i;
      rows.push_back(r);
    }
    return rows;
  }
};

// The values of a bound text, written out for comparison.
std::vector<std::int64_t> integers(const orm::bound_sql& q) {
  std::vector<std::int64_t> out;
  // std::get throws when a value is not an integer, so a text bound by mistake fails the test.
  for (const orm::sql_value& v : q.values) out.push_back(std::get<std::int64_t>(v.get()));
  return out;
}

TEST(SyncPointConditionTest, Texts) {
  // The query has no WHERE and ends in ORDER BY: the condition has to bring its own WHERE and go
  // in before the sorting. Texts are compared exactly, double blanks included.
  const std::string q =
      "SELECT song_id, song_title FROM songs ORDER BY songs.song_title COLLATE NOCASE";
  const orm::bound_sql visible = with_sync_point_condition(q, 3, {7, 9});
  EXPECT_EQ(visible.text,
            "SELECT song_id, song_title FROM songs  WHERE (song_sp_id IS NULL OR song_id IN "
            "(SELECT DISTINCT sps_song_id FROM sp_songs WHERE sps_sp_id IN (?, ?)) ) ORDER BY "
            "songs.song_title COLLATE NOCASE");
  EXPECT_EQ(integers(visible), (std::vector<std::int64_t>{7, 9}));
  // With no visible sync point the id list disappears instead of becoming an empty IN (), and
  // nothing is bound.
  const orm::bound_sql none = with_sync_point_condition(q, 4, {});
  EXPECT_EQ(none.text,
            "SELECT song_id, song_title FROM songs  WHERE (song_sp_id NOT NULL ) ORDER BY "
            "songs.song_title COLLATE NOCASE");
  EXPECT_TRUE(none.values.empty());
  // The query's own values come first, the sync points' after them.
  const orm::bound_sql hidden = with_sync_point_condition(
      orm::bound_sql("SELECT song_id FROM songs WHERE song_album_id = ? ", {3}), 4, {7});
  // An existing WHERE is extended with AND. The album's 3 stands before the sync point's 7, as
  // their question marks do in the text.
  EXPECT_EQ(hidden.text,
            "SELECT song_id FROM songs WHERE song_album_id = ?  AND (song_sp_id NOT NULL AND "
            "song_id NOT IN (SELECT DISTINCT sps_song_id FROM sp_songs WHERE sps_sp_id IN (?)) ) ");
  EXPECT_EQ(integers(hidden), (std::vector<std::int64_t>{3, 7}));
  // Mode 1 shows every song, so the query comes back unchanged though a sync point is given.
  EXPECT_EQ(with_sync_point_condition(q, 1, {7}).text, q);
}

TEST_F(CollectionQueriesTest, AlbumSongsByDiscThenTrackWithoutDiscFirst) {
  const std::int64_t al = album("Disc album");
  // Created out of order, so creation order cannot pass for the sorting. none5 has the highest
  // track but no disc (-1) and still comes first.
  const std::int64_t d1t2 = song({"d1t2", 0, al, 1, 2});
  const std::int64_t none5 = song({"none5", 0, al, -1, 5});
  const std::int64_t d2t1 = song({"d2t1", 0, al, 2, 1});
  const std::int64_t d1t1 = song({"d1t1", 0, al, 1, 1});
  song({"elsewhere"});
  auto songs = library->songs_by_album(al, mode_every_row);
  EXPECT_EQ(ids_of(*songs), (std::vector<std::int64_t>{none5, d1t1, d1t2, d2t1}));
  EXPECT_EQ(songs->filter_kind(), kind_albums);
  // The album's songs read at once come by title.
  std::vector<song_metadata> list;
  ASSERT_TRUE(library->album_song_list(al, list));
  ASSERT_EQ(list.size(), 4u);
  // Disc order would put none5 first; by title it comes last, after d1t1, d1t2 and d2t1.
  EXPECT_EQ(list[0].title, "d1t1");
  EXPECT_EQ(list[3].title, "none5");
}

TEST_F(CollectionQueriesTest, AlbumArtistsAreComputed) {
  const std::int64_t a3 = artist("Three"), a5 = artist("Five");
  const std::int64_t mixed = album("Mixed"), tagged = album("Tagged", "Various"),
                     partly = album("Partly");
  song({"m1", a3, mixed});
  song({"m2", a5, mixed});
  song({"t1", a3, tagged});
  song({"t2", a5, tagged});
  song({"p1", a3, partly});
  song({"p2", 0, partly});
  // Mixed has two artists and no artist name of its own: id -1 and both names joined. Tagged has
  // such a name, which replaces the joined ones. Partly has one artist and a song without any,
  // which does not make it mixed, so it keeps the id of Three.
  struct expected {
    std::int64_t album_id;
    std::int64_t artist_id;
    std::set<std::string> names;  // GROUP_CONCAT keeps no fixed order
  } const cases[] = {{mixed, -1, {"Three,Five", "Five,Three"}},
                     {tagged, -1, {"Various"}},
                     {partly, a3, {"Three"}}};
  auto albums = library->albums(mode_every_row);
  const auto rows = rows_of<album_collection, album_metadata>(*albums);
  ASSERT_EQ(rows.size(), 3u);
  for (const expected& e : cases) {
    album_metadata one;
    ASSERT_TRUE(library->get_album(e.album_id, one));
    EXPECT_EQ(one.artist_id, e.artist_id) << e.album_id;
    EXPECT_EQ(e.names.count(one.artist_name), 1u) << one.artist_name;
    bool listed = false;
    for (const album_metadata& r : rows) {
      if (r.id != e.album_id) continue;
      listed = true;
      EXPECT_EQ(r.artist_id, e.artist_id);
      EXPECT_EQ(r.artist_name, one.artist_name);
      EXPECT_EQ(r.song_count, 2);
    }
    EXPECT_TRUE(listed) << e.album_id;
  }
  // p2 has no artist and is not counted here, though the album's song_count above is 2.
  EXPECT_EQ(library->count_album_artist_songs(a3, partly), 1);
  EXPECT_EQ(ids_of(*library->albums_by_artist(a5, mode_every_row)),
            (std::vector<std::int64_t>{mixed, tagged}));
}

TEST_F(CollectionQueriesTest, PlaylistsByFlagsThenNameIgnoringCase) {
  const std::int64_t up = playlist("uploaded", 8);
  const std::int64_t b = playlist("b");
  const std::int64_t hidden = playlist("hidden", 5);
  const std::int64_t a = playlist("A");
  const std::int64_t c = playlist("c");
  // Flags sort first: the lists made without flags, then 5, then 8. Within equal flags the name
  // decides, so A precedes b although it was made later. The second argument lets the one with
  // flags 5 in.
  EXPECT_EQ(ids_of(*library->playlists(1, false)), (std::vector<std::int64_t>{a, b, c, up}));
  EXPECT_EQ(ids_of(*library->playlists(1, true)), (std::vector<std::int64_t>{a, b, c, hidden, up}));
  playlist_metadata record;
  ASSERT_TRUE(library->get_playlist(hidden, record));
  EXPECT_TRUE(record.is_read_only());
  EXPECT_FALSE(record.is_syncable());
}

TEST_F(CollectionQueriesTest, ModesAndVisibleSyncPoints) {
  for (std::int64_t sp : {7, 9, 11}) sync_point(sp);
  const std::int64_t l1 = song({"l1"}), l2 = song({"l2"});
  const std::int64_t r7 = song({"r7", 0, 0, -1, 0, 7});
  const std::int64_t r9 = song({"r9", 0, 0, -1, 0, 9});
  const std::int64_t r11 = song({"r11", 0, 0, -1, 0, 11});
  using ids = std::vector<std::int64_t>;
  // Titles sort as text, so r11 comes before r7 and r9. With nothing visible, mode 3 shrinks to
  // what mode 2 gives, and mode 4 grows to all songs of sync points.
  struct mode_case {
    std::set<std::int64_t> visible;
    int mode;
    ids expected;
  } const cases[] = {
      {{7, 9}, 3, {l1, l2, r7, r9}},
      {{7, 9}, 4, {r11}},
      {{}, 1, {l1, l2, r11, r7, r9}},
      {{}, 2, {l1, l2}},
      {{}, 3, {l1, l2}},
      {{}, 4, {r11, r7, r9}},
  };
  for (const mode_case& c : cases) {
    library->set_visible_sync_points(c.visible);
    EXPECT_EQ(ids_of(*library->all_songs(c.mode)), c.expected) << c.mode;
    // The only nonempty set here is {7, 9}, so r7 is hidden exactly when the set is empty; 11 is
    // in neither.
    EXPECT_EQ(library->is_hidden_song(static_cast<std::uint32_t>(r7)), c.visible.empty());
    EXPECT_TRUE(library->is_hidden_song(static_cast<std::uint32_t>(r11)));
    EXPECT_FALSE(library->is_hidden_song(static_cast<std::uint32_t>(l1)));
  }
  // An open mode-3 list follows a change of the visible sync points.
  library->set_visible_sync_points({});
  auto visible = library->all_songs(mode_local_and_visible);
  EXPECT_EQ(visible->count(), 2u);
  library->set_visible_sync_points({9});
  // The open list is brought up to date on the refresh thread; reading it before that thread is
  // idle could still show just the two local songs.
  ASSERT_TRUE(collection_refresh::instance().wait_until_idle(std::chrono::seconds(10)));
  EXPECT_EQ(ids_of(*visible), (ids{l1, l2, r9}));
}

// A failed read of the hidden songs is logged with its reason and keeps
// the set read before: an empty one would show every other device's song.
TEST_F(CollectionQueriesTest, AFailedReadKeepsTheHiddenSongsAndSaysWhy) {
  for (std::int64_t sp : {7, 11}) sync_point(sp);
  const auto r7 = static_cast<std::uint32_t>(song({"r7", 0, 0, -1, 0, 7}));
  const auto r11 = static_cast<std::uint32_t>(song({"r11", 0, 0, -1, 0, 11}));
  library->set_visible_sync_points({7});
  ASSERT_FALSE(library->is_hidden_song(r7));
  ASSERT_TRUE(library->is_hidden_song(r11));

  exec({"DROP TABLE sp_songs"});  // the read of the hidden songs now fails
  enable_error_log();
  ::testing::internal::CaptureStderr();
  library->set_visible_sync_points({11});
  const std::string logged = ::testing::internal::GetCapturedStderr();
  // A successful read for {11} would give the reverse: r11 visible and r7 hidden. Both
  // expectations therefore hold only if the set read for {7} is still in use.
  EXPECT_TRUE(library->is_hidden_song(r11));
  EXPECT_FALSE(library->is_hidden_song(r7));
  EXPECT_NE(logged.find("the hidden songs were not read: no such table: sp_songs"),
            std::string::npos)
      << logged;
}

TEST_F(CollectionQueriesTest, SingleFetchesAndLists) {
  const std::int64_t ar = artist("Artist"), al = album("Album");
  const std::int64_t s = song({"Song", ar, al, 1, 3});
  exec("INSERT INTO recognized_songs (rs_server_id, rs_title, rs_date) VALUES ('x', 'Found', 5)");
  exec("INSERT INTO object_flags VALUES (1, 42, 1), (1, 43, 2), (3, 44, 1)");
  song_metadata sm;
  ASSERT_TRUE(library->get_song(s, sm));
  EXPECT_EQ(sm.artist_name, "Artist");
  EXPECT_EQ(sm.album_id, al);
  EXPECT_EQ(sm.track, 3);
  EXPECT_FALSE(library->get_song(999, sm));
  EXPECT_EQ(sm.id, s);  // unchanged
  artist_metadata am;
  ASSERT_TRUE(library->get_artist(ar, am));
  EXPECT_EQ(am.song_count, 1);
  recognized_song_metadata rm;
  ASSERT_TRUE(library->get_recognized_song(1, rm));
  EXPECT_EQ(rm.title, "Found");
  std::set<std::int64_t> selected;
  // Of the three rows only 42 has 1 both as first and as last value: 43 differs in the last, 44 in
  // the first.
  ASSERT_TRUE(library->sync_selected_ids(1, selected));
  EXPECT_EQ(selected, (std::set<std::int64_t>{42}));
  std::vector<album_metadata> albums;
  ASSERT_TRUE(library->all_albums(albums));
  ASSERT_EQ(albums.size(), 1u);
  // Albums read at once carry no computed artist: -1 although the one song has an artist, where
  // get_album gives the id in such a case.
  EXPECT_EQ(albums[0].artist_id, -1);
  std::vector<artist_metadata> artists;
  ASSERT_TRUE(library->all_artists(artists));
  EXPECT_EQ(artists.size(), 1u);
}

// The ids of a list's filter object are bound, never pasted into its id
// query, and the sync-point condition of modes 3 and 4 keeps them bound.
TEST_F(CollectionQueriesTest, FilterIdsAreBoundNotPastedIntoIdQueries) {
  // A number that would hardly turn up in a statement by chance. big, big + 1 and big + 2 all
  // begin with 98765432, so one search finds each of them.
  const std::int64_t big = 987654321;
  exec({"INSERT INTO artists (artist_id, artist_name) VALUES (?, 'a')", {big}});
  exec({"INSERT INTO albums (album_id, album_name) VALUES (?, 'b')", {big + 1}});
  exec({"INSERT INTO playlists (playlist_id, playlist_name) VALUES (?, 'p')", {big + 2}});
  sync_point(5);
  const std::int64_t local = song({"local", big, big + 1});
  const std::int64_t held = song({"held", big, big + 1, -1, 0, 5});
  entry(big + 2, held, 0);
  entry(big + 2, local, 1);
  // Has neither artist nor album and is in no playlist; a list that lost its filter would count
  // it.
  song({"other"});

  // Recording starts before the lists are made, because making one already runs its id query. The
  // pointer lets it end before entry_at is called.
  auto trace = std::make_unique<statement_trace>(db());
  struct list_case {
    const char* name;
    std::uint32_t count;
    std::unique_ptr<cached_collection_base> list;
  } cases[] = {
      {"artist", 2, library->songs_by_artist(big, mode_every_row)},
      {"artist, local", 1, library->songs_by_artist(big, mode_local_only)},
      {"artist, no visible device", 1, library->songs_by_artist(big, mode_local_and_visible)},
      {"artist, hidden devices", 1, library->songs_by_artist(big, mode_hidden_sync_points)},
      {"album", 2, library->songs_by_album(big + 1, mode_every_row)},
      {"album and artist", 2, library->songs_by_album_and_artist(big + 1, big, mode_every_row)},
      {"playlist", 2, library->playlist_songs(big + 2, mode_every_row)},
      {"albums of the artist", 1, library->albums_by_artist(big, mode_every_row)},
  };
  for (list_case& c : cases) {
    EXPECT_EQ(c.list->count(), c.count) << c.name;
    // Runs the id query again, which needs its bound values a second time; losing them would
    // change the count.
    c.list->requery();
    EXPECT_EQ(c.list->count(), c.count) << c.name;
  }
  const std::vector<std::string> texts = trace->texts();
  trace.reset();
  // Index 6 is the playlist in the table above; a case added before it shifts the index.
  EXPECT_EQ(cases[6].list->entry_at(1), std::make_pair(static_cast<std::uint32_t>(local), 1u));
  ASSERT_FALSE(texts.empty());
  for (const std::string& text : texts) EXPECT_EQ(text.find("98765432"), std::string::npos) << text;
}

// The single-record reads, the read-at-once song lists, the counts and the
// look-ups bind their ids too, and so does the condition for the visible
// sync points of a list.
TEST_F(CollectionQueriesTest, RecordIdsAreBoundNotPastedIntoQueries) {
  // Offsets up to 8 keep the first eight digits: 987654321 + 8 is 987654329. An offset of 9 would
  // give 987654330 and slip past the search below.
  const std::int64_t big = 987654321;
  exec({"INSERT INTO artists (artist_id, artist_name) VALUES (?, 'a')", {big}});
  exec({"INSERT INTO albums (album_id, album_name) VALUES (?, 'b')", {big + 1}});
  exec({"INSERT INTO playlists (playlist_id, playlist_name) VALUES (?, 'p')", {big + 2}});
  exec({"INSERT INTO genres (genre_id, genre_name) VALUES (?, 'g')", {big + 3}});
  exec(
      {"INSERT INTO recognized_songs (rs_id, rs_server_id, rs_title, rs_date) "
       "VALUES (?, 'x', 'r', 1)",
       {big + 4}});
  exec({"INSERT INTO object_flags VALUES (?, ?, 1)", {big + 5, big + 6}});
  exec(
      {"INSERT INTO songs (song_id, song_filename, song_title, song_artist_id, song_album_id) "
       "VALUES (?, 's.mp3', 's', ?, ?)",
       {big + 7, big, big + 1}});
  sync_point(big + 8);
  const std::int64_t held = song({"held", big, big + 1, -1, 0, big + 8});
  entry(big + 2, big + 7, 0);
  entry(big + 2, held, 1);
  library->set_visible_sync_points({big + 8});

  statement_trace trace(db());
  song_metadata sm;
  EXPECT_TRUE(library->get_song(big + 7, sm));
  album_metadata alm;
  EXPECT_TRUE(library->get_album(big + 1, alm));
  artist_metadata am;
  EXPECT_TRUE(library->get_artist(big, am));
  playlist_metadata pm;
  EXPECT_TRUE(library->get_playlist(big + 2, pm));
  genre_metadata gm;
  EXPECT_TRUE(library->get_genre(big + 3, gm));
  recognized_song_metadata rm;
  EXPECT_TRUE(library->get_recognized_song(big + 4, rm));
  std::vector<song_metadata> songs;
  EXPECT_TRUE(library->playlist_song_list(big + 2, songs));
  EXPECT_EQ(songs.size(), 2u);
  songs.clear();
  EXPECT_TRUE(library->album_song_list(big + 1, songs));
  EXPECT_EQ(songs.size(), 2u);
  EXPECT_EQ(library->count_album_artist_songs(big, big + 1), 2);
  std::set<std::int64_t> selected;
  EXPECT_TRUE(library->sync_selected_ids(static_cast<int>(big + 5), selected));
  EXPECT_EQ(selected, (std::set<std::int64_t>{big + 6}));
  EXPECT_EQ(library->all_songs(mode_local_and_visible)->count(), 2u);
  EXPECT_EQ(library->all_songs(mode_hidden_sync_points)->count(), 0u);
  ASSERT_FALSE(trace.texts().empty());
  for (const std::string& text : trace.texts())
    EXPECT_EQ(text.find("98765432"), std::string::npos) << text;
}

TEST_F(CollectionQueriesTest, IdentifyHistoryOrders) {
  exec(
      "INSERT INTO recognized_songs (rs_server_id, rs_title, rs_date) VALUES ('1', 'beta', 1), "
      "('2', 'Zulu', 3), ('3', 'alpha', 2)");
  // By date, newest first: dates 3, 2, 1 belong to ids 2, 3, 1.
  EXPECT_EQ(ids_of(*library->recognized_songs(true)), (std::vector<std::int64_t>{2, 3, 1}));
  // By title in byte order: Zulu, alpha, beta, since capitals sort first. This happens to equal
  // the date order, so the rename to Alpha is what tells the two apart: it moves id 3 ahead of
  // Zulu.
  EXPECT_EQ(ids_of(*library->recognized_songs(false)), (std::vector<std::int64_t>{2, 3, 1}));
  exec("UPDATE recognized_songs SET rs_title = 'Alpha' WHERE rs_id = 3");
  EXPECT_EQ(ids_of(*library->recognized_songs(false)), (std::vector<std::int64_t>{3, 2, 1}));
}

}  // namespace
}  // namespace core2
