// The triggers of a library, case by case: each case starts from the same
// small library, runs its statements and checks what the triggers made of
// them.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "dbschema/tests/library_db.h"

namespace core2 {
namespace {

// The library every case starts from: a sync point that was never
// synchronised, two artists, two albums, two genres in two genre sets
// ("Rock" and "Pop;Rock"), two artworks and three playlists (plain, flag
// value 2, flag value 4).
const char* const kLibrary[] = {
    "INSERT INTO sync_points (sp_id, sp_type, sp_name) VALUES (1, 5, 'phone')",
    "INSERT INTO artists (artist_id, artist_name) VALUES (1, 'Alpha'), (2, 'Beta')",
    "INSERT INTO albums (album_id, album_name) VALUES (1, 'Xray'), (2, 'Yankee')",
    "INSERT INTO genres (genre_id, genre_name) VALUES (1, 'Rock'), (2, 'Pop')",
    "INSERT INTO genre_sets (genset_id, genset_text) VALUES (1, 'Rock'), (2, 'Pop;Rock')",
    "INSERT INTO gss VALUES (1, 1), (2, 2), (2, 1)",
    "INSERT INTO artworks (artwork_id, artwork_filename) VALUES (1, 'a.jpg'), (2, 'b.jpg')",
    "INSERT INTO playlists (playlist_id, playlist_name, playlist_flags, playlist_named_at) VALUES "
    "(1, 'Mix', 0, 100), (2, 'Two', 2, 100), (3, 'Four', 4, 100)",
    // The log records from the start; the cases see only their own rows.
    "DELETE FROM change_log WHERE cl_object_type > 0",
};

// A mark of a synchronisation; the log records with or without one.
const char* const kSynced = "UPDATE sync_points SET sp_last_sync_local = 7 WHERE sp_id = 1";

// Song 1 "One": local, hash 11, server id S1, upload U1, artist 1, album 1,
// genre set 1, artwork 1.
const char* const kSong1 =
    "INSERT INTO songs (song_filename, song_title, song_content_hash, song_server_id, "
    "song_upload_id, song_artist_id, song_album_id, song_genset_id, song_artwork_id) "
    "VALUES ('/one.mp3', 'One', 11, 'S1', 'U1', 1, 1, 1, 1)";

// What the checks read; each query gives one text ("gone" for a missing
// row, "" for an empty table).
// (A playlist's deletion records the time the playlist was named: "now"
// for the time of the case.)
const std::string kLog =
    "SELECT coalesce(group_concat(e, ';'), '') FROM (SELECT cl_object_type || ',' || "
    "cl_operation || ',' || cl_rowid || ',' || CASE WHEN cl_object_type = 1 AND cl_operation = 3 "
    "AND cl_rowid_related > 1000000000 THEN 'now' ELSE cl_rowid_related END || ',' || "
    "coalesce(cl_description, '') AS e FROM change_log WHERE cl_object_type > 0 ORDER BY cl_id)";
// The rows of playlist entries, in an order of their own.
const std::string kEntryLog =
    "SELECT coalesce(group_concat(e, ';'), '') FROM (SELECT cl_operation || ',' || cl_rowid || "
    "',' || cl_rowid_related AS e FROM change_log WHERE cl_object_type = 2 ORDER BY cl_operation, "
    "cl_rowid, cl_rowid_related)";
// The playlists' naming times ("now" for the time of the case).
const std::string kNamed =
    "SELECT coalesce(group_concat(n, ';'), '') FROM (SELECT playlist_id || ':' || CASE WHEN "
    "playlist_named_at > 1000000000 THEN 'now' ELSE coalesce(playlist_named_at, 'null') END AS n "
    "FROM playlists ORDER BY playlist_id)";
// Gives song, const, remote, album and remote album count, in that order. A local song with an
// album makes "1/1/0/1/0"; once it has moved to another artist the old one reads "0/1/0/0/0", as
// the const count stays. A NULL in one of the five would turn the whole text NULL and read as
// "gone" too.
orm::bound_sql artist_counts(int id) {
  return {
      "SELECT coalesce((SELECT artist_song_count || '/' || artist_const_song_count || '/' || "
      "artist_remote_song_count || '/' || artist_album_count || '/' || "
      "artist_remote_album_count FROM artists WHERE artist_id = ?), 'gone')",
      {id}};
}
// Gives song, const and remote count. The const count remembers where a song was first filed:
// after song 1 moves from album 1 to album 2 they read "0/1/0" and "1/0/0".
orm::bound_sql album_counts(int id) {
  return {
      "SELECT coalesce((SELECT album_song_count || '/' || album_const_song_count || '/' || "
      "album_remote_song_count FROM albums WHERE album_id = ?), 'gone')",
      {id}};
}
// Same three counters as for an album. A song counts for each genre that gss links to its genre
// set: set 2 holds genres 2 and 1, so one song with that set raises both. Moving song 1 from set 1
// to set 2 leaves genre 1 at "1/1/0" and brings genre 2 to "1/0/0".
orm::bound_sql genre_counts(int id) {
  return {
      "SELECT coalesce((SELECT genre_song_count || '/' || genre_const_song_count || '/' || "
      "genre_remote_song_count FROM genres WHERE genre_id = ?), 'gone')",
      {id}};
}
// An artwork has one counter, and it outlives its songs: when the last one is deleted the text is
// "0", not "gone", unlike an album, artist or genre.
orm::bound_sql artwork_count(int id) {
  return {"SELECT coalesce((SELECT artwork_song_count FROM artworks WHERE artwork_id = ?), 'gone')",
          {id}};
}
// Has no "gone" answer, so it is meant for playlists that exist. An inserted entry does not raise
// the first number in these cases: with song 1 in playlist 1 and then moved to a sync point the
// text is "0/1", and after the move back "0/0".
orm::bound_sql playlist_counts(int id) {
  return {
      "SELECT playlist_song_count || '/' || playlist_remote_song_count FROM playlists WHERE "
      "playlist_id = ?",
      {id}};
}
// The counter of all songs, local and remote, kept as text in kv_store.
const std::string kSongCount = "SELECT kv_value FROM kv_store WHERE kv_key = 'song_count'";
// Each pair reads artist-album:songs, so "2-1:1" is one song by artist 2 on album 1. A pair
// without songs has no row: when song 1 changes from album 1 to album 2 the text is "1-2:1" alone,
// with no "1-1:0" beside it.
const std::string kPairs =
    "SELECT coalesce(group_concat(p, ';'), '') FROM (SELECT alar_ar_id || '-' || alar_al_id || "
    "':' || alar_song_count AS p FROM alar ORDER BY alar_ar_id, alar_al_id)";
// Each copy reads id:title:hash:server id. Only the server id is guarded against NULL; a NULL
// title or hash would make the entry NULL, and group_concat skips those, so the copy would seem
// absent. That is why the song without references still gives a title and the hash 0.
const std::string kCopies =
    "SELECT coalesce(group_concat(c, ';'), '') FROM (SELECT song_id || ':' || song_title || ':' || "
    "song_content_hash || ':' || coalesce(song_server_id, '') AS c FROM const_songs ORDER BY "
    "song_id)";
// The starting library gives "1;2". Deleting the last Rock song empties it, since both sets
// contain that genre.
const std::string kGenreSets =
    "SELECT coalesce(group_concat(genset_id, ';'), '') FROM (SELECT genset_id FROM genre_sets "
    "ORDER BY genset_id)";
// Each row reads type:row id:flags. ORDER BY 1 sorts by this finished text and not by number, so a
// type 10 would come before a type 6.
const std::string kObjectFlags =
    "SELECT coalesce(group_concat(f, ';'), '') FROM (SELECT objflags_object_type || ':' || "
    "objflags_rowid || ':' || objflags_flags AS f FROM object_flags ORDER BY 1)";
// Each row reads server id:upload id, as in "S1:U1". There is no ORDER BY, because the cases leave
// one such row at most; a case with more would need one for a stable text.
const std::string kDeletedServerSongs =
    "SELECT coalesce(group_concat(dss_server_id || ':' || dss_upload_id, ';'), '') FROM "
    "deleted_server_songs";

// Each row reads song:field code, so "1:2;1:7" means that the title and the year of song 1 were
// changed. The sort is by the columns and not by the text, which puts "1:10" after "1:9". The
// times themselves are left out, as they depend on the clock.
const std::string kFieldTimes =
    "SELECT coalesce(group_concat(f, ';'), '') FROM (SELECT sft_song_id || ':' || sft_field AS f "
    "FROM song_field_times ORDER BY sft_song_id, sft_field)";

// One row of the case table. A case needs no clean-up statements, because it has a database to
// itself.
struct trigger_case {
  const char* name;
  // Run in this order after kLibrary, each as a statement of its own. Ids may be relied on: the
  // first song inserted is 1, and a new playlist is 4 because kLibrary fills 1 to 3.
  std::vector<std::string> statements;
  // Checked after the last statement only, so a state in between needs a case of its own, as with
  // the song that moves to a sync point and back. A query without parameters can stand as its
  // plain text, one with an id comes from the functions above.
  std::vector<std::pair<orm::bound_sql, std::string>> expected;  // query, text
};

// In the log texts the numbers are object type (1 playlist, 2 playlist entry, 3 song), operation
// (1 insert, 2 update, 3 delete), row id and related value, then the description.
// "3,3,1,11,OneAlpha" is the deletion of song 1 with its hash 11; "2,1,1,1," is song 1 added to
// playlist 1; "1,2,4,0,New" is playlist 4 renamed from New. The table copies kLog and the other
// strings when it is initialised, so they must be defined above it.
const trigger_case kCases[] = {
    {"a local song counts for its artist, album, genres, artwork and pair",
     {kSong1},
     {{artist_counts(1), "1/1/0/1/0"},
      {album_counts(1), "1/1/0"},
      {genre_counts(1), "1/1/0"},
      {genre_counts(2), "0/0/0"},
      {artwork_count(1), "1"},
      {kSongCount, "1"},
      {kPairs, "1-1:1"},
      {kCopies, "1:One:11:S1"},
      {kLog, "3,1,1,0,"}}},
    {"a remote song also counts as remote, and its album as a remote album",
     {"INSERT INTO songs (song_filename, song_title, song_artist_id, song_album_id, "
      "song_genset_id, song_sp_id) VALUES ('/r.mp3', 'R', 2, 2, 2, 1)"},
     {{artist_counts(2), "1/1/1/1/1"},
      {album_counts(2), "1/1/1"},
      {genre_counts(1), "1/1/1"},
      {genre_counts(2), "1/1/1"},
      {kPairs, "2-2:1"}}},
    {"a song without references changes no counter",
     {"INSERT INTO songs (song_filename, song_title, song_content_hash) VALUES ('/bare.mp3', "
      "'Bare', 0)"},
     {{artist_counts(1), "0/0/0/0/0"},
      {album_counts(1), "0/0/0"},
      {genre_counts(1), "0/0/0"},
      {artwork_count(1), "0"},
      {kPairs, ""},
      {kSongCount, "1"},
      {kCopies, "1:Bare:0:"}}},
    {"a new album and artwork move the counts; the frozen copy keeps the old values",
     {kSong1,
      "UPDATE songs SET song_album_id = 2, song_artwork_id = 2, song_title = 'Uno' WHERE song_id = "
      "1"},
     {{album_counts(1), "0/1/0"},
      {album_counts(2), "1/0/0"},
      {artist_counts(1), "1/1/0/1/0"},
      {kPairs, "1-2:1"},
      {artwork_count(1), "0"},
      {artwork_count(2), "1"},
      {kCopies, "1:One:11:S1"}}},
    {"a new artist moves the song counts and the pairs, not the const counts",
     {kSong1, "UPDATE songs SET song_artist_id = 2 WHERE song_id = 1"},
     {{artist_counts(1), "0/1/0/0/0"}, {artist_counts(2), "1/0/0/1/0"}, {kPairs, "2-1:1"}}},
    {"album and artist changed together move both",
     {kSong1, "UPDATE songs SET song_artist_id = 2, song_album_id = 2 WHERE song_id = 1"},
     {{artist_counts(1), "0/1/0/0/0"},
      {artist_counts(2), "1/0/0/1/0"},
      {album_counts(1), "0/1/0"},
      {album_counts(2), "1/0/0"},
      {kPairs, "2-2:1"}}},
    {"a new genre set moves the genre song counts, not the const counts",
     {kSong1, "UPDATE songs SET song_genset_id = 2 WHERE song_id = 1"},
     {{genre_counts(1), "1/1/0"}, {genre_counts(2), "1/0/0"}}},
    {"only the content hash and the server id follow into the frozen copy",
     {kSong1,
      "UPDATE songs SET song_content_hash = 99, song_server_id = 'S9', song_title = 'Changed' "
      "WHERE song_id = 1"},
     {{kCopies, "1:One:99:S9"}}},
    {"deleting the last song removes its album, artist, genre, sets, pair and flags",
     {kSong1, "INSERT INTO object_flags VALUES (4, 1, 1), (3, 1, 2), (5, 1, 1), (6, 1, 1)",
      "DELETE FROM songs WHERE song_id = 1"},
     {{album_counts(1), "gone"},
      {artist_counts(1), "gone"},
      {genre_counts(1), "gone"},
      {genre_counts(2), "0/0/0"},  // never counted, never updated
      {kGenreSets, ""},            // both sets held the removed genre
      {kPairs, ""},
      {kObjectFlags, "6:1:1"},
      {kDeletedServerSongs, "S1:U1"},
      {artwork_count(1), "0"},
      {kSongCount, "0"},
      {kCopies, ""}}},
    {"an artist stays while another song still names it",
     {kSong1,
      "INSERT INTO songs (song_filename, song_artist_id, song_album_id) VALUES ('/2.mp3', 1, 2)",
      "DELETE FROM songs WHERE song_id = 1"},
     {{artist_counts(1), "1/1/0/1/0"}, {album_counts(1), "gone"}, {kPairs, "1-2:1"}}},
    {"a remote song is not remembered as a deleted server song",
     {"INSERT INTO songs (song_filename, song_server_id, song_sp_id) VALUES ('/r', 'S2', 1)",
      "DELETE FROM songs"},
     {{kDeletedServerSongs, ""}, {kSongCount, "0"}}},
    {"a song moving to a sync point raises the remote counts, its album becomes remote",
     {kSong1, "INSERT INTO playlist_songs VALUES (1, 1, 0)",
      "UPDATE songs SET song_sp_id = 1 WHERE song_id = 1"},
     {{artist_counts(1), "1/1/1/1/1"},
      {album_counts(1), "1/1/1"},
      {genre_counts(1), "1/1/0"},  // genres are not adjusted on a move
      {playlist_counts(1), "0/1"}}},
    {"and moving back lowers them again",
     {kSong1, "INSERT INTO playlist_songs VALUES (1, 1, 0)",
      "UPDATE songs SET song_sp_id = 1 WHERE song_id = 1",
      "UPDATE songs SET song_sp_id = NULL WHERE song_id = 1"},
     {{artist_counts(1), "1/1/0/1/0"}, {album_counts(1), "1/1/0"}, {playlist_counts(1), "0/0"}}},
    {"an object_flags row whose flags become 0 is deleted",
     {"INSERT INTO object_flags VALUES (1, 5, 3), (1, 6, 3)",
      "UPDATE object_flags SET objflags_flags = 0 WHERE objflags_rowid = 5"},
     {{kObjectFlags, "1:6:3"}}},
    {"changes are logged from the library's start, before any synchronisation",
     {kSong1, "UPDATE songs SET song_title = 'Uno'", "INSERT INTO playlist_songs VALUES (1, 1, 0)",
      "DELETE FROM playlist_songs",
      "UPDATE playlists SET playlist_name = 'Mixed' WHERE playlist_id "
      "= 1",
      "INSERT INTO playlists (playlist_name) VALUES ('New')",
      "DELETE FROM playlists WHERE "
      "playlist_id = 1",
      "DELETE FROM songs"},
     {{kLog, "1,1,4,0,;1,3,1,now,Mixed;3,3,1,11,OneAlpha"},
      {"SELECT cl_id || ',' || cl_object_type FROM change_log WHERE cl_id = 1", "1,-1"}}},
    {"after it a song's entries are pruned to its latest state",
     {kSynced, kSong1},
     {{kLog, "3,1,1,0,"}}},
    {"an update replaces the insert entry",
     {kSynced, kSong1, "UPDATE songs SET song_title = 'Uno'"},
     {{kLog, "3,2,1,0,"}}},
    {"a delete leaves one entry with the hash and the frozen title and artist name",
     {kSynced, kSong1, "UPDATE songs SET song_title = 'Uno'", "DELETE FROM songs"},
     {{kLog, "3,3,1,11,OneAlpha"}}},
    {"a song whose other columns change is not logged",
     {kSynced, kSong1, "UPDATE songs SET song_filename = '/moved.mp3', song_duration = 5"},
     {{kLog, "3,1,1,0,"}}},
    {"playlists: insert, rename with the old name, delete with the last name",
     {kSynced, "INSERT INTO playlists (playlist_name) VALUES ('New')",
      "UPDATE playlists SET playlist_name = 'Newer' WHERE playlist_name = 'New'",
      "UPDATE playlists SET playlist_flags = 1 WHERE playlist_name = 'Newer'"},
     {{kLog, "1,2,4,0,New"}}},
    {"a deleted playlist takes its entries' log and its flags along",
     {kSynced, kSong1, "INSERT INTO object_flags VALUES (1, 1, 1)",
      "INSERT INTO playlist_songs VALUES (1, 1, 0)", "DELETE FROM playlists WHERE playlist_id = 1"},
     {{kLog, "3,1,1,0,;1,3,1,100,Mix"}, {kObjectFlags, ""}}},
    {"an entry added and removed again leaves only the removal",
     {kSynced, kSong1, "INSERT INTO playlist_songs VALUES (1, 1, 0)", "DELETE FROM playlist_songs"},
     {{kLog, "3,1,1,0,;2,3,1,1,"}}},
    {"an entry removed and added again leaves only the addition",
     {kSong1, "INSERT INTO playlist_songs VALUES (1, 1, 0)", kSynced, "DELETE FROM playlist_songs",
      "INSERT INTO playlist_songs VALUES (1, 1, 0)"},
     {{kLog, "3,1,1,0,;2,1,1,1,"}}},
    {"entries of playlists with the flag value 2 or 4 are not logged",
     {kSynced, kSong1, "INSERT INTO playlist_songs VALUES (2, 1, 0), (3, 1, 0)",
      "DELETE FROM playlist_songs WHERE pls_playlist_id = 2"},
     {{kLog, "3,1,1,0,"}}},
    {"a changed tag field records its code and a whole number of seconds",
     {kSong1, "UPDATE songs SET song_title = 'Uno', song_year = 1999"},
     {{kFieldTimes, "1:2;1:7"},
      {"SELECT group_concat(DISTINCT typeof(sft_time) || (sft_time > 1600000000)) FROM "
       "song_field_times",
       "integer1"}}},
    {"each tag field has its code",
     {kSong1,
      "UPDATE songs SET song_tag_state = 2, song_title = 'Uno', song_duration = 7, "
      "song_copyright = 'C', song_track = 4, song_disc_number = 2, song_year = 1999, "
      "song_artist_id = 2, song_album_id = 2, song_genset_id = 2"},
     {{kFieldTimes, "1:1;1:2;1:3;1:4;1:5;1:6;1:7;1:8;1:9;1:10"}}},
    {"an update that changes no tag field records nothing",
     {kSong1,
      "UPDATE songs SET song_title = 'One', song_filename = '/moved.mp3', song_content_hash = 5, "
      "song_server_id = 'S9', song_sp_id = 1, song_artwork_id = 2"},
     {{kFieldTimes, ""}}},
    {"a field changed again keeps one row; a deleted song takes its rows along",
     {kSong1, kSong1, "UPDATE songs SET song_year = 1 WHERE song_id = 1",
      "UPDATE songs SET song_year = 2 WHERE song_id = 1",
      "UPDATE songs SET song_copyright = 'X' WHERE song_id = 2",
      "DELETE FROM songs WHERE song_id = 2"},
     {{kFieldTimes, "1:7"}}},
    {"a playlist is named when made or renamed, unless the statement gives the time",
     {"INSERT INTO playlists (playlist_name) VALUES ('New')",
      "UPDATE playlists SET playlist_name = 'Mixed' WHERE playlist_id = 1",
      "UPDATE playlists SET playlist_name = 'Twice', playlist_named_at = 50 WHERE playlist_id = 2",
      "INSERT INTO playlists (playlist_name, playlist_named_at) VALUES ('Given', 7)",
      "UPDATE playlists SET playlist_flags = 8 WHERE playlist_id = 3"},
     {{kNamed, "1:now;2:50;3:100;4:now;5:7"}}},
    {"a reorder logs the entries it moved and the playlist's order once",
     {kSong1, kSong1, "INSERT INTO playlist_songs VALUES (1, 1, 0), (1, 2, 1), (2, 1, 0)",
      "DELETE FROM change_log WHERE cl_object_type > 0",
      "UPDATE playlist_songs SET pls_song_id = 2 WHERE pls_playlist_id = 1 AND pls_song_order = 0",
      "UPDATE playlist_songs SET pls_song_id = 1 WHERE pls_playlist_id = 1 AND pls_song_order = 1",
      "UPDATE playlist_songs SET pls_song_id = 2 WHERE pls_playlist_id = 2"},
     {{kEntryLog, "1,1,1;1,1,2;2,1,0"}}},
    {"a remote mark of the last synchronisation counts as well",
     {"UPDATE sync_points SET sp_last_sync_remote = 3", kSong1},
     {{kLog, "3,1,1,0,"}}},
};

// Builds a database for each case, fills it, runs the statements and compares the texts. Setup and
// statements use ASSERT, so a failure there ends the whole test and the cases after it do not run;
// the comparisons use EXPECT, so one run shows every wrong text of every case it reaches.
TEST(TriggersTest, Cases) {
  for (const trigger_case& c : kCases) {
    // All cases share one test, so this name is what tells in a failure message which of them it
    // was.
    SCOPED_TRACE(c.name);
    // Created inside the loop and before db, so that each case has a directory of its own and the
    // database is closed before the directory object goes.
    testing::temp_dir dir;
    auto db = testing::open_standalone(dir.file("harmovanta.db"));
    // Must come before kLibrary: the triggers it creates act on those rows as well, which is why
    // the last statement of kLibrary clears their log entries.
    ASSERT_TRUE(db_schema::create(*db, std::string("store"), 2));
    for (const char* sql : kLibrary) ASSERT_TRUE(db->exec(sql)) << sql;
    // The statements run one at a time, so the triggers of each have finished before the next one
    // begins, and a later statement sees their counters and log entries.
    for (const std::string& sql : c.statements) {
      std::string error;
      ASSERT_TRUE(db->exec(sql, &error)) << sql << ": " << error;
    }
    for (const auto& [query, text] : c.expected) {
      // The message shows the query with its ? and not the bound id. When a case asks for
      // artist_counts(1) and artist_counts(2), the expected text has to tell which of them failed.
      EXPECT_EQ(testing::query_text(*db, query), text) << query.text;
    }
  }
}

}  // namespace
}  // namespace core2
