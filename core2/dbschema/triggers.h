// The literal SQL of the library database: the table "alar" and the
// triggers that keep every derived value of the library.
//
// The texts are part of the file format: SQLite stores them in the schema,
// and the databases of the user's other devices carry the same ones. Each
// one is executed exactly as written here; do not reformat them. Adjacent
// literals split the lines, and the codes (object kinds, change-log codes,
// playlist flag masks) come from their named literals, which put the same
// digits in the text. The test TriggerTextTest pins every text against
// the schema a new library stores (tests/data/new_library_schema.txt), so a
// named code that changes its digits fails it.
//
// What the triggers keep:
//   - the frozen copy of each song in "const_songs", made when the song is
//     inserted; afterwards only its content hash and server id follow, and it
//     goes with the song;
//   - "song_count" in kv_store (decimal text);
//   - song, const and remote counts of artists, albums and genres, album
//     counts of artists (through the artist-album pairs of "alar"), song
//     counts of artworks, and the remote count of playlists when a song
//     moves between local and remote;
//   - the removal of artists, albums and genres that no song and no frozen
//     copy names any more;
//   - "deleted_server_songs" and the clean-up of "object_flags";
//   - the change log, pruned so that it holds the latest state of each
//     object (and every name a playlist left), from the library's start. (Libraries of earlier
//     versions had a trigger "change_log_before_insert" that kept the log silent until the device
//     first merged a peer; a peer that had copied the whole library before then never learnt of the
//     changes in between. db_schema::update_schema drops it.) A reorder of a playlist's songs is
//     logged as well (song2playlist_update_trigger_1, which update_schema adds to stored
//     libraries);
//   - when each tag field of a song last changed ("song_field_times",
//     song_field_times_trigger, added last; update_schema adds both to
//     stored libraries), so that a merge can take each field from the
//     device that changed it last;
//   - which of those field times, and which playlists' naming times, a
//     run whose time was not confirmed yet stamped ("unconfirmed_field_times"
//     and "unconfirmed_namings" with their triggers, and the table
//     "unconfirmed_runs"; update_schema adds them to stored libraries).
// A song is remote when song_sp_id is not NULL (sync-point ids are
// positive). Diff databases built without literal statements have none of
// this but the table "song_field_times".
//
// Thread safety: constants.
#ifndef HARMOVANTA_CORE2_DBSCHEMA_TRIGGERS_H_
#define HARMOVANTA_CORE2_DBSCHEMA_TRIGGERS_H_

#include "dbschema/change_log_codes.h"
#include "dbschema/object_kinds.h"
#include "dbschema/playlist_flags.h"

namespace core2 {
namespace schema_sql {

// clang-format off
// Artist-album pairs with the number of songs of each pair; created before
// the triggers, which keep it.
inline constexpr const char* alar_table =
    "CREATE TABLE alar (alar_ar_id INTEGER NOT NULL REFERENCES artists(artist_id) ON DELETE CASCADE ON UPDATE CASCADE, alar_al_id INTEGER NOT NULL REFERENCES albums(album_id) ON DELETE CASCADE ON UPDATE CASCADE, alar_song_count INTEGER DEFAULT 0, PRIMARY KEY (alar_ar_id, alar_al_id))";

// The pairs of an album: the triggers that keep an artist's count of
// remote albums look them up by album, once for every album that a song
// makes remote or local; without it each lookup reads the whole table.
// Created with the table; update_schema adds it to stored libraries.
inline constexpr const char* alar_album_index =
    "CREATE INDEX alar_al_id_index ON alar (alar_al_id)";

// The importer finds an artist by name, and an album by name and album
// artist, with "SELECT * FROM artists WHERE COALESCE ( artist_name, '' ) =
// ?" and "SELECT * FROM albums WHERE COALESCE ( album_name, '' ) = ? AND
// COALESCE ( album_artist_name, '' ) = ?" (async_queue/prepared_statements.h),
// once for every song whose artist or album differs from the song before
// (every song of a folder holding many albums). The comparison goes
// through COALESCE, so no index on the columns serves it: without these
// each lookup reads the whole table. An index on the same expressions
// does, with the same results (both compare with BINARY). Created with the
// tables; update_schema adds them to stored libraries.
inline constexpr const char* artist_lookup_index =
    "CREATE INDEX artists_name_lookup_index ON artists (COALESCE(artist_name, ''))";
inline constexpr const char* album_lookup_index =
    "CREATE INDEX albums_name_lookup_index ON albums (COALESCE(album_name, ''), COALESCE(album_artist_name, ''))";

inline constexpr const char* alar_update_trigger_1 =
    "CREATE TRIGGER alar_update_trigger_1 AFTER UPDATE ON alar WHEN new.alar_song_count = 1 AND old.alar_song_count = 0"
    " BEGIN UPDATE artists SET artist_album_count = artist_album_count + 1, artist_remote_album_count = artist_remote_album_count + (SELECT min(album_song_count, album_song_count = album_remote_song_count) FROM albums WHERE album_id = new.alar_al_id) WHERE artist_id = new.alar_ar_id;"
    "END";

inline constexpr const char* alar_update_trigger_2 =
    "CREATE TRIGGER alar_update_trigger_2 AFTER UPDATE ON alar WHEN new.alar_song_count = 0 AND old.alar_song_count = 1"
    " BEGIN UPDATE artists SET artist_album_count = artist_album_count - 1, artist_remote_album_count = artist_remote_album_count - (SELECT min(album_song_count, album_song_count = album_remote_song_count) FROM albums WHERE album_id = new.alar_al_id) WHERE artist_id = new.alar_ar_id;"
    "DELETE FROM alar WHERE alar_ar_id = new.alar_ar_id AND alar_al_id = new.alar_al_id;"
    "END";

inline constexpr const char* song_insert_trigger =
    "CREATE TRIGGER song_insert_trigger AFTER INSERT ON songs"
    " BEGIN INSERT INTO const_songs SELECT * from songs where song_id = new.song_id;"
    " INSERT INTO change_log (cl_object_type, cl_operation, cl_rowid, cl_rowid_related) VALUES(" HV_SQL_OBJECT_SONG ", " HV_SQL_CHANGE_LOG_INSERT ", new.song_id, 0);"
    " UPDATE kv_store SET kv_value = kv_value + 1 WHERE kv_key = 'song_count';"
    " END";

inline constexpr const char* song_update_trigger =
    "CREATE TRIGGER song_update_trigger AFTER UPDATE OF song_server_id, song_content_hash, song_title, song_genset_id, song_copyright, song_track, song_track, song_disc_number, song_year, song_artist_id, song_album_id ON songs"
    " BEGIN DELETE FROM change_log WHERE cl_object_type=" HV_SQL_OBJECT_SONG " AND cl_rowid=old.song_id;"
    " INSERT INTO change_log (cl_object_type, cl_operation, cl_rowid, cl_rowid_related) VALUES(" HV_SQL_OBJECT_SONG ", " HV_SQL_CHANGE_LOG_UPDATE ", new.song_id, 0);"
    " END";

inline constexpr const char* song_update_content_hash_trigger =
    "CREATE TRIGGER song_update_content_hash_trigger AFTER UPDATE OF song_content_hash, song_server_id ON songs"
    " BEGIN UPDATE const_songs SET song_content_hash = new.song_content_hash, song_server_id = new.song_server_id WHERE const_songs.song_id = new.song_id;"
    "END";

inline constexpr const char* song_update_trigger_rem_cnt =
    "CREATE TRIGGER song_update_trigger_rem_cnt AFTER UPDATE ON songs WHEN coalesce(new.song_sp_id,-1)*coalesce(old.song_sp_id,-1) < 0"
    " BEGIN UPDATE artists SET artist_remote_song_count = artist_remote_song_count + (CASE WHEN new.song_sp_id IS NULL THEN -1 ELSE 1 END) WHERE artists.artist_id = new.song_artist_id;"
    "UPDATE albums SET album_remote_song_count = album_remote_song_count + (CASE WHEN new.song_sp_id IS NULL THEN -1 ELSE 1 END) WHERE albums.album_id = new.song_album_id;"
    "UPDATE playlists SET playlist_remote_song_count = playlist_remote_song_count + (CASE WHEN new.song_sp_id IS NULL THEN -1 ELSE 1 END) WHERE playlist_id IN (SELECT DISTINCT pls_playlist_id FROM playlist_songs WHERE pls_song_id = new.song_id);"
    "END";

inline constexpr const char* song_delete_trigger_0 =
    "CREATE TRIGGER song_delete_trigger_0 AFTER DELETE ON songs"
    " BEGIN DELETE FROM change_log WHERE cl_object_type=" HV_SQL_OBJECT_SONG " AND cl_rowid=old.song_id;"
    " INSERT INTO change_log (cl_object_type, cl_operation, cl_rowid, cl_rowid_related, cl_description) SELECT " HV_SQL_OBJECT_SONG ", " HV_SQL_CHANGE_LOG_DELETE ", old.song_id, old.song_content_hash, (const_songs.song_title || COALESCE(artists.artist_name, '')) FROM const_songs LEFT JOIN artists ON const_songs.song_artist_id = artists.artist_id WHERE const_songs.song_id = old.song_id;"
    "DELETE FROM const_songs WHERE const_songs.song_id = old.song_id;"
    " UPDATE kv_store SET kv_value = kv_value - 1 WHERE kv_key = 'song_count';"
    " END";

inline constexpr const char* const_song_delete_trigger =
    "CREATE TRIGGER const_song_delete_trigger AFTER DELETE ON const_songs"
    " BEGIN UPDATE albums SET album_const_song_count = album_const_song_count - 1 WHERE album_id = old.song_album_id;"
    " UPDATE artists SET artist_const_song_count = artist_const_song_count - 1 WHERE artist_id = old.song_artist_id;"
    " UPDATE genres SET genre_const_song_count = genre_const_song_count - 1 WHERE genre_id IN (SELECT DISTINCT gss_genre_id FROM gss WHERE gss_genset_id = old.song_genset_id);"
    " END";

inline constexpr const char* song_delete_trigger_1 =
    "CREATE TRIGGER song_delete_trigger_1 AFTER DELETE ON songs WHEN old.song_server_id NOT NULL AND old.song_sp_id is NULL"
    " BEGIN INSERT INTO deleted_server_songs (dss_server_id, dss_upload_id) VALUES(old.song_server_id, old.song_upload_id);"
    " DELETE FROM object_flags WHERE objflags_object_type = " HV_SQL_OBJECT_SONG " AND objflags_rowid = old.song_id;"
    " END";

inline constexpr const char* counters_insert_trigger =
    "CREATE TRIGGER counters_insert_trigger AFTER INSERT ON songs"
    " BEGIN UPDATE albums SET album_song_count = album_song_count + 1, album_const_song_count = album_const_song_count + 1, album_remote_song_count = album_remote_song_count + min(coalesce(new.song_sp_id,0),1) WHERE album_id = new.song_album_id;"
    " UPDATE artists SET artist_song_count = artist_song_count + 1, artist_const_song_count = artist_const_song_count + 1, artist_remote_song_count = artist_remote_song_count + min(coalesce(new.song_sp_id,0),1) WHERE artist_id = new.song_artist_id;"
    " INSERT OR IGNORE INTO alar VALUES(new.song_artist_id, new.song_album_id, 0);"
    "UPDATE alar SET alar_song_count = alar_song_count+1 WHERE alar_ar_id = new.song_artist_id AND alar_al_id = new.song_album_id;"
    "UPDATE genres SET genre_song_count = genre_song_count + 1, genre_const_song_count = genre_const_song_count + 1, genre_remote_song_count = genre_remote_song_count + min(coalesce(new.song_sp_id,0),1) WHERE genre_id IN (SELECT DISTINCT gss_genre_id FROM gss WHERE gss_genset_id = new.song_genset_id);"
    " END";

inline constexpr const char* counters_delete_trigger =
    "CREATE TRIGGER counters_delete_trigger AFTER DELETE ON songs"
    " BEGIN UPDATE albums SET album_song_count = album_song_count - 1, album_remote_song_count = album_remote_song_count - min(coalesce(old.song_sp_id,0),1) WHERE album_id = old.song_album_id;"
    " UPDATE artists SET artist_song_count = artist_song_count - 1, artist_remote_song_count = artist_remote_song_count - min(coalesce(old.song_sp_id,0),1) WHERE artist_id = old.song_artist_id;"
    " UPDATE alar SET alar_song_count = alar_song_count-1 WHERE alar_ar_id = old.song_artist_id AND alar_al_id = old.song_album_id;"
    "UPDATE genres SET genre_song_count = genre_song_count - 1, genre_remote_song_count = genre_remote_song_count - min(coalesce(old.song_sp_id,0),1) WHERE genre_id IN (SELECT DISTINCT gss_genre_id FROM gss WHERE gss_genset_id = old.song_genset_id);"
    " END";

inline constexpr const char* counters_update_trigger_0 =
    "CREATE TRIGGER counters_update_trigger_0 AFTER UPDATE ON songs WHEN coalesce(new.song_album_id,0) <> coalesce(old.song_album_id,0) AND coalesce(new.song_artist_id,0) = coalesce(old.song_artist_id,0)"
    " BEGIN UPDATE albums SET album_song_count = album_song_count + 1, album_remote_song_count = album_remote_song_count + min(coalesce(new.song_sp_id,0),1) WHERE album_id = new.song_album_id;"
    " UPDATE albums SET album_song_count = album_song_count - 1, album_remote_song_count = album_remote_song_count - min(coalesce(old.song_sp_id,0),1) WHERE album_id = old.song_album_id;"
    " INSERT OR IGNORE INTO alar VALUES(new.song_artist_id, new.song_album_id, 0);"
    "UPDATE alar SET alar_song_count = alar_song_count+1 WHERE alar_ar_id = new.song_artist_id AND alar_al_id = new.song_album_id;"
    "UPDATE alar SET alar_song_count = alar_song_count-1 WHERE alar_ar_id = old.song_artist_id AND alar_al_id = old.song_album_id;"
    "END";

inline constexpr const char* counters_update_trigger_1 =
    "CREATE TRIGGER counters_update_trigger_1 AFTER UPDATE ON songs WHEN coalesce(new.song_album_id,0) <> coalesce(old.song_album_id,0) AND coalesce(new.song_artist_id,0) <> coalesce(old.song_artist_id,0)"
    " BEGIN UPDATE albums SET album_song_count = album_song_count + 1, album_remote_song_count = album_remote_song_count + min(coalesce(new.song_sp_id,0),1) WHERE album_id = new.song_album_id;"
    " UPDATE albums SET album_song_count = album_song_count - 1, album_remote_song_count = album_remote_song_count - min(coalesce(old.song_sp_id,0),1) WHERE album_id = old.song_album_id;"
    " UPDATE artists SET artist_song_count = artist_song_count + 1, artist_remote_song_count = artist_remote_song_count + min(coalesce(new.song_sp_id,0),1) WHERE artist_id = new.song_artist_id;"
    " UPDATE artists SET artist_song_count = artist_song_count - 1, artist_remote_song_count = artist_remote_song_count - min(coalesce(old.song_sp_id,0),1) WHERE artist_id = old.song_artist_id;"
    " INSERT OR IGNORE INTO alar VALUES(new.song_artist_id, new.song_album_id, 0);"
    "UPDATE alar SET alar_song_count = alar_song_count+1 WHERE alar_ar_id = new.song_artist_id AND alar_al_id = new.song_album_id;"
    "UPDATE alar SET alar_song_count = alar_song_count-1 WHERE alar_ar_id = old.song_artist_id AND alar_al_id = old.song_album_id;"
    "END";

inline constexpr const char* counters_update_trigger_2 =
    "CREATE TRIGGER counters_update_trigger_2 AFTER UPDATE ON songs WHEN coalesce(new.song_album_id,0) = coalesce(old.song_album_id,0) AND coalesce(new.song_artist_id,0) <> coalesce(old.song_artist_id,0)"
    " BEGIN UPDATE artists SET artist_song_count = artist_song_count + 1, artist_remote_song_count = artist_remote_song_count + min(coalesce(new.song_sp_id,0),1) WHERE artist_id = new.song_artist_id;"
    " UPDATE artists SET artist_song_count = artist_song_count - 1, artist_remote_song_count = artist_remote_song_count - min(coalesce(old.song_sp_id,0),1) WHERE artist_id = old.song_artist_id;"
    " INSERT OR IGNORE INTO alar VALUES(new.song_artist_id, new.song_album_id, 0);"
    "UPDATE alar SET alar_song_count = alar_song_count+1 WHERE alar_ar_id = new.song_artist_id AND alar_al_id = new.song_album_id;"
    "UPDATE alar SET alar_song_count = alar_song_count-1 WHERE alar_ar_id = old.song_artist_id AND alar_al_id = old.song_album_id;"
    "END";

inline constexpr const char* counters_update_trigger_3 =
    "CREATE TRIGGER counters_update_trigger_3 AFTER UPDATE ON songs WHEN coalesce(new.song_genset_id,0) <> coalesce(old.song_genset_id,0)"
    " BEGIN UPDATE genres SET genre_song_count = genre_song_count + 1, genre_remote_song_count = genre_remote_song_count + min(coalesce(new.song_sp_id,0),1) WHERE genre_id IN (SELECT DISTINCT gss_genre_id FROM gss WHERE gss_genset_id = new.song_genset_id);"
    " UPDATE genres SET genre_song_count = genre_song_count - 1, genre_remote_song_count = genre_remote_song_count - min(coalesce(old.song_sp_id,0),1) WHERE genre_id IN (SELECT DISTINCT gss_genre_id FROM gss WHERE gss_genset_id = old.song_genset_id);"
    " END";

inline constexpr const char* album_remote_status_change_trigger =
    "CREATE TRIGGER album_remote_status_change_trigger AFTER UPDATE ON albums WHEN MIN(new.album_song_count, new.album_song_count = new.album_remote_song_count) <> MIN(old.album_song_count, old.album_song_count = old.album_remote_song_count)"
    " BEGIN UPDATE artists SET artist_remote_album_count = artist_remote_album_count + (MIN(new.album_song_count, new.album_song_count = new.album_remote_song_count) - MIN(old.album_song_count, old.album_song_count = old.album_remote_song_count)) WHERE artist_id IN (SELECT alar_ar_id FROM alar WHERE alar_al_id = new.album_id);"
    "END";

inline constexpr const char* song_insert_trigger_ar =
    "CREATE TRIGGER song_insert_trigger_ar AFTER INSERT ON songs WHEN new.song_artwork_id NOT NULL"
    " BEGIN UPDATE artworks SET artwork_song_count = artwork_song_count + 1 WHERE artwork_id = new.song_artwork_id;"
    " END";

inline constexpr const char* song_update_trigger_ar =
    "CREATE TRIGGER song_update_trigger_ar AFTER UPDATE ON songs WHEN coalesce(new.song_artwork_id,0) <> coalesce(old.song_artwork_id,0)"
    " BEGIN UPDATE artworks SET artwork_song_count = artwork_song_count + 1 WHERE artwork_id = new.song_artwork_id;"
    " UPDATE artworks SET artwork_song_count = artwork_song_count - 1 WHERE artwork_id = old.song_artwork_id;"
    " END";

inline constexpr const char* song_delete_trigger_ar =
    "CREATE TRIGGER song_delete_trigger_ar AFTER DELETE ON songs WHEN old.song_artwork_id NOT NULL"
    " BEGIN UPDATE artworks SET artwork_song_count = artwork_song_count - 1 WHERE artwork_id = old.song_artwork_id;"
    " END";

inline constexpr const char* artist_update_trigger =
    "CREATE TRIGGER artist_update_trigger AFTER UPDATE ON artists WHEN new.artist_song_count = 0 AND new.artist_const_song_count = 0"
    " BEGIN DELETE FROM artists WHERE artist_id = new.artist_id;"
    " END";

inline constexpr const char* album_update_trigger =
    "CREATE TRIGGER album_update_trigger AFTER UPDATE ON albums WHEN new.album_song_count = 0 AND new.album_const_song_count = 0"
    " BEGIN DELETE FROM albums WHERE album_id = new.album_id;"
    " END";

inline constexpr const char* genre_update_trigger =
    "CREATE TRIGGER genre_update_trigger AFTER UPDATE ON genres WHEN new.genre_song_count = 0 AND new.genre_const_song_count = 0"
    " BEGIN DELETE FROM genre_sets WHERE genset_id IN (SELECT gss_genset_id FROM gss WHERE gss_genre_id = new.genre_id GROUP BY gss_genset_id);"
    " DELETE FROM genres WHERE genre_id = new.genre_id;"
    " END";

inline constexpr const char* song2playlist_insert_trigger_1 =
    "CREATE TRIGGER song2playlist_insert_trigger_1 AFTER INSERT ON playlist_songs WHEN 0 = (SELECT playlist_flags & " HV_SQL_PLAYLIST_LOCAL_OR_HIDDEN " FROM playlists WHERE playlist_id = new.pls_playlist_id)"
    " BEGIN DELETE FROM change_log WHERE cl_object_type = " HV_SQL_CHANGE_LOG_PLAYLIST_ENTRY " AND cl_operation = " HV_SQL_CHANGE_LOG_DELETE " AND cl_rowid = new.pls_playlist_id AND cl_rowid_related = new.pls_song_id;"
    " INSERT INTO change_log (cl_object_type, cl_operation, cl_rowid, cl_rowid_related) VALUES(" HV_SQL_CHANGE_LOG_PLAYLIST_ENTRY ", " HV_SQL_CHANGE_LOG_INSERT ", new.pls_playlist_id, new.pls_song_id);"
    " END";

inline constexpr const char* song2playlist_delete_trigger_1 =
    "CREATE TRIGGER song2playlist_delete_trigger_1 AFTER DELETE ON playlist_songs WHEN 0 = (SELECT playlist_flags & " HV_SQL_PLAYLIST_LOCAL_OR_HIDDEN " FROM playlists WHERE playlist_id = old.pls_playlist_id)"
    " BEGIN DELETE FROM change_log WHERE cl_object_type = " HV_SQL_CHANGE_LOG_PLAYLIST_ENTRY " AND cl_operation = " HV_SQL_CHANGE_LOG_INSERT " AND cl_rowid = old.pls_playlist_id AND cl_rowid_related = old.pls_song_id;"
    " INSERT INTO change_log (cl_object_type, cl_operation, cl_rowid, cl_rowid_related) VALUES(" HV_SQL_CHANGE_LOG_PLAYLIST_ENTRY ", " HV_SQL_CHANGE_LOG_DELETE ", old.pls_playlist_id, old.pls_song_id);"
    " END";

// A song put at an entry's place (a reorder) logs the entry as added, so
// that the playlist's order travels; a pending removal of that song goes.
// A reorder also logs the playlist's order as changed: one row (entry
// kind, update, the playlist, song 0), whose time is that of the latest
// reorder. Merges let the order of the later reorder win over a later
// addition elsewhere; peers of earlier programs read it as a change of
// the playlist's songs.
inline constexpr const char* song2playlist_order_trigger =
    "CREATE TRIGGER song2playlist_order_trigger AFTER UPDATE OF pls_song_id ON playlist_songs WHEN new.pls_song_id IS NOT old.pls_song_id AND 0 = (SELECT playlist_flags & " HV_SQL_PLAYLIST_LOCAL_OR_HIDDEN " FROM playlists WHERE playlist_id = new.pls_playlist_id)"
    " BEGIN DELETE FROM change_log WHERE cl_object_type = " HV_SQL_CHANGE_LOG_PLAYLIST_ENTRY " AND cl_operation = " HV_SQL_CHANGE_LOG_UPDATE " AND cl_rowid = new.pls_playlist_id AND cl_rowid_related = 0;"
    " INSERT INTO change_log (cl_object_type, cl_operation, cl_rowid, cl_rowid_related) VALUES(" HV_SQL_CHANGE_LOG_PLAYLIST_ENTRY ", " HV_SQL_CHANGE_LOG_UPDATE ", new.pls_playlist_id, 0);"
    " END";

inline constexpr const char* song2playlist_update_trigger_1 =
    "CREATE TRIGGER song2playlist_update_trigger_1 AFTER UPDATE OF pls_song_id ON playlist_songs WHEN new.pls_song_id IS NOT old.pls_song_id AND 0 = (SELECT playlist_flags & " HV_SQL_PLAYLIST_LOCAL_OR_HIDDEN " FROM playlists WHERE playlist_id = new.pls_playlist_id)"
    " BEGIN DELETE FROM change_log WHERE cl_object_type = " HV_SQL_CHANGE_LOG_PLAYLIST_ENTRY " AND cl_rowid = new.pls_playlist_id AND cl_rowid_related = new.pls_song_id;"
    " INSERT INTO change_log (cl_object_type, cl_operation, cl_rowid, cl_rowid_related) VALUES(" HV_SQL_CHANGE_LOG_PLAYLIST_ENTRY ", " HV_SQL_CHANGE_LOG_INSERT ", new.pls_playlist_id, new.pls_song_id);"
    " END";

// When a tag field of a song last changed here, or on the device this
// library took the field from: one row per song and field, only for
// fields changed since the song came into this library. The field codes
// are core2::song_field (dbschema/song_field_times.h); the time is in
// seconds since 1970, as the change log's. Created with the tables, so
// that the diff databases carry it too.
inline constexpr const char* song_field_times_table =
    "CREATE TABLE song_field_times (sft_song_id INTEGER NOT NULL REFERENCES songs(song_id) ON DELETE CASCADE, sft_field INTEGER NOT NULL, sft_time INTEGER NOT NULL, PRIMARY KEY (sft_song_id, sft_field)) WITHOUT ROWID";

// The tag fields of a local song that the user edited, each with the value
// the song's file had for it when it was first edited (as the library read
// it: artist, album and genre set by their names and text, numbers as
// decimal text): a rescan of the file keeps the user's value while the
// file's own value is still that one (music_library/song_edits.h). The
// field codes are core2::song_field. Created with the literal statements:
// the diff databases do not carry it, it speaks of this device's files.
inline constexpr const char* song_edits_table =
    "CREATE TABLE song_edits (se_song_id INTEGER NOT NULL REFERENCES songs(song_id) ON DELETE CASCADE, se_field INTEGER NOT NULL, se_file_value TEXT, PRIMARY KEY (se_song_id, se_field)) WITHOUT ROWID";

// The runs of this program whose time was not confirmed yet (no reply of
// the web service had measured it; core/clock_correction.h): where each
// run's change-log rows begin (after ur_first_position) and end (up to
// ur_last_position; NULL: where the next run's begin, or the end of the
// log), the boot it ran in (the kernel's boot id, empty when unknown), the
// device's time minus the boot-time clock during the run, the newest
// confirmed time the library held when the run began, and whether it is
// the run that stamps now. Rows live until a measurement re-dates their
// stamps. Created with the literal statements: the diff databases do not
// carry it, it speaks of this device's clock.
inline constexpr const char* unconfirmed_runs_table =
    "CREATE TABLE unconfirmed_runs (ur_id INTEGER PRIMARY KEY, ur_first_position INTEGER NOT NULL, ur_last_position INTEGER, ur_boot TEXT NOT NULL, ur_delta_ms INTEGER NOT NULL, ur_floor INTEGER NOT NULL, ur_open INTEGER NOT NULL)";

// The field times (song_field_times) that an unconfirmed run stamped,
// with that run: only those are re-dated with it, never a time merged from
// a peer or stamped while the time was confirmed.
inline constexpr const char* unconfirmed_field_times_table =
    "CREATE TABLE unconfirmed_field_times (uft_song_id INTEGER NOT NULL REFERENCES songs(song_id) ON DELETE CASCADE, uft_field INTEGER NOT NULL, uft_run INTEGER NOT NULL, PRIMARY KEY (uft_song_id, uft_field)) WITHOUT ROWID";

// The playlists whose naming time (playlist_named_at) an unconfirmed run
// stamped, with that run; kept when the playlist is deleted, since its
// deletion records the naming time it knew (cl_rowid_related).
inline constexpr const char* unconfirmed_namings_table =
    "CREATE TABLE unconfirmed_namings (un_playlist_id INTEGER PRIMARY KEY, un_run INTEGER NOT NULL)";

// A field time written while a run is unconfirmed is that run's stamp.
inline constexpr const char* unconfirmed_field_times_trigger =
    "CREATE TRIGGER unconfirmed_field_times_trigger AFTER INSERT ON song_field_times WHEN EXISTS (SELECT 1 FROM unconfirmed_runs WHERE ur_open = 1)"
    " BEGIN INSERT OR REPLACE INTO unconfirmed_field_times (uft_song_id, uft_field, uft_run) SELECT new.sft_song_id, new.sft_field, MAX(ur_id) FROM unconfirmed_runs WHERE ur_open = 1;"
    " END";

// A changed tag field of a song records the time of its change. (A merge
// that takes a field from a peer writes the peer's time over it.)
inline constexpr const char* song_field_times_trigger =
    "CREATE TRIGGER song_field_times_trigger AFTER UPDATE OF song_tag_state, song_title, song_duration, song_copyright, song_track, song_disc_number, song_year, song_artist_id, song_album_id, song_genset_id ON songs"
    " WHEN new.song_tag_state IS NOT old.song_tag_state OR new.song_title IS NOT old.song_title OR new.song_duration IS NOT old.song_duration OR new.song_copyright IS NOT old.song_copyright OR new.song_track IS NOT old.song_track OR new.song_disc_number IS NOT old.song_disc_number OR new.song_year IS NOT old.song_year OR new.song_artist_id IS NOT old.song_artist_id OR new.song_album_id IS NOT old.song_album_id OR new.song_genset_id IS NOT old.song_genset_id"
    " BEGIN INSERT OR REPLACE INTO song_field_times (sft_song_id, sft_field, sft_time) SELECT new.song_id, f, strftime('%s','now') FROM ("
    "SELECT 1 AS f WHERE new.song_tag_state IS NOT old.song_tag_state"
    " UNION ALL SELECT 2 WHERE new.song_title IS NOT old.song_title"
    " UNION ALL SELECT 3 WHERE new.song_duration IS NOT old.song_duration"
    " UNION ALL SELECT 4 WHERE new.song_copyright IS NOT old.song_copyright"
    " UNION ALL SELECT 5 WHERE new.song_track IS NOT old.song_track"
    " UNION ALL SELECT 6 WHERE new.song_disc_number IS NOT old.song_disc_number"
    " UNION ALL SELECT 7 WHERE new.song_year IS NOT old.song_year"
    " UNION ALL SELECT 8 WHERE new.song_artist_id IS NOT old.song_artist_id"
    " UNION ALL SELECT 9 WHERE new.song_album_id IS NOT old.song_album_id"
    " UNION ALL SELECT 10 WHERE new.song_genset_id IS NOT old.song_genset_id);"
    " END";

// A naming time stamped while a run is unconfirmed (the naming triggers'
// own update) is that run's stamp.
inline constexpr const char* unconfirmed_namings_trigger =
    "CREATE TRIGGER unconfirmed_namings_trigger AFTER UPDATE OF playlist_named_at ON playlists WHEN new.playlist_named_at IS NOT old.playlist_named_at AND EXISTS (SELECT 1 FROM unconfirmed_runs WHERE ur_open = 1)"
    " BEGIN INSERT OR REPLACE INTO unconfirmed_namings (un_playlist_id, un_run) SELECT new.playlist_id, MAX(ur_id) FROM unconfirmed_runs WHERE ur_open = 1;"
    " END";

inline constexpr const char* playlist_insert_trigger =
    "CREATE TRIGGER playlist_insert_trigger AFTER INSERT ON playlists"
    " BEGIN INSERT INTO change_log (cl_object_type, cl_operation, cl_rowid, cl_rowid_related) VALUES(" HV_SQL_OBJECT_PLAYLIST ", " HV_SQL_CHANGE_LOG_INSERT ", new.playlist_id, 0);"
    " END;";

// A rename logs the name the playlist leaves, and keeps the names it left
// before (one row each, the latest at the log's end): a peer that knows
// the playlist by any of them still finds it, however often it was renamed
// since that peer last merged. (Libraries of earlier programs kept the
// latest only; db_schema::update_schema replaces their trigger.)
inline constexpr const char* playlist_update_trigger =
    "CREATE TRIGGER playlist_update_trigger AFTER UPDATE ON playlists WHEN new.playlist_name <> old.playlist_name"
    " BEGIN DELETE FROM change_log WHERE cl_object_type=" HV_SQL_OBJECT_PLAYLIST " AND cl_rowid=old.playlist_id AND (cl_operation <> " HV_SQL_CHANGE_LOG_UPDATE " OR cl_description IN (old.playlist_name, new.playlist_name));"
    " INSERT INTO change_log (cl_object_type, cl_operation, cl_rowid, cl_rowid_related, cl_description) VALUES(" HV_SQL_OBJECT_PLAYLIST ", " HV_SQL_CHANGE_LOG_UPDATE ", new.playlist_id, 0, old.playlist_name);"
    " END";

// A deletion records which playlist of that name it removed: the time the
// playlist was named, as this device knew it (0 when unknown), in
// cl_rowid_related (which a playlist's own rows leave 0, and which peers
// of earlier programs pass over).
inline constexpr const char* playlist_delete_trigger =
    "CREATE TRIGGER playlist_delete_trigger AFTER DELETE ON playlists"
    " BEGIN DELETE FROM change_log WHERE cl_object_type IN (" HV_SQL_OBJECT_PLAYLIST "," HV_SQL_CHANGE_LOG_PLAYLIST_ENTRY ") AND cl_rowid=old.playlist_id;"
    " INSERT INTO change_log (cl_object_type, cl_operation, cl_rowid, cl_rowid_related, cl_description) VALUES(" HV_SQL_OBJECT_PLAYLIST ", " HV_SQL_CHANGE_LOG_DELETE ", old.playlist_id, COALESCE(old.playlist_named_at, 0), old.playlist_name);"
    " DELETE FROM object_flags WHERE objflags_object_type = " HV_SQL_OBJECT_PLAYLIST " AND objflags_rowid = old.playlist_id;"
    " END";

// The time a playlist got its name (dbschema/playlist.h): a new playlist,
// and one renamed, unless the statement sets the time itself (a merge
// gives a playlist it copies the time of the peer's).
inline constexpr const char* playlist_named_insert_trigger =
    "CREATE TRIGGER playlist_named_insert_trigger AFTER INSERT ON playlists WHEN new.playlist_named_at IS NULL"
    " BEGIN UPDATE playlists SET playlist_named_at = CAST(strftime('%s','now') AS INTEGER) WHERE playlist_id = new.playlist_id;"
    " END";

inline constexpr const char* playlist_named_update_trigger =
    "CREATE TRIGGER playlist_named_update_trigger AFTER UPDATE OF playlist_name ON playlists WHEN new.playlist_name <> old.playlist_name AND new.playlist_named_at IS old.playlist_named_at"
    " BEGIN UPDATE playlists SET playlist_named_at = CAST(strftime('%s','now') AS INTEGER) WHERE playlist_id = new.playlist_id;"
    " END";

inline constexpr const char* object_flags_update_trigger =
    "CREATE TRIGGER object_flags_update_trigger AFTER UPDATE ON object_flags WHEN new.objflags_flags = 0"
    " BEGIN DELETE FROM object_flags WHERE objflags_object_type = new.objflags_object_type AND objflags_rowid = new.objflags_rowid;"
    " END";

inline constexpr const char* artist_delete_trigger =
    "CREATE TRIGGER artist_delete_trigger AFTER DELETE ON artists"
    " BEGIN DELETE FROM object_flags WHERE objflags_object_type = " HV_SQL_OBJECT_ARTIST " AND objflags_rowid = old.artist_id;"
    " END";

inline constexpr const char* album_delete_trigger =
    "CREATE TRIGGER album_delete_trigger AFTER DELETE ON albums"
    " BEGIN DELETE FROM object_flags WHERE objflags_object_type = " HV_SQL_OBJECT_ALBUM " AND objflags_rowid = old.album_id;"
    " END";

// Every trigger, in the order a new database creates them.
inline constexpr const char* const triggers[] = {
    alar_update_trigger_1,
    alar_update_trigger_2,
    song_insert_trigger,
    song_update_trigger,
    song_update_content_hash_trigger,
    song_update_trigger_rem_cnt,
    song_delete_trigger_0,
    const_song_delete_trigger,
    song_delete_trigger_1,
    counters_insert_trigger,
    counters_delete_trigger,
    counters_update_trigger_0,
    counters_update_trigger_1,
    counters_update_trigger_2,
    counters_update_trigger_3,
    album_remote_status_change_trigger,
    song_insert_trigger_ar,
    song_update_trigger_ar,
    song_delete_trigger_ar,
    artist_update_trigger,
    album_update_trigger,
    genre_update_trigger,
    song2playlist_insert_trigger_1,
    song2playlist_delete_trigger_1,
    playlist_insert_trigger,
    playlist_update_trigger,
    playlist_delete_trigger,
    object_flags_update_trigger,
    artist_delete_trigger,
    album_delete_trigger,
    song2playlist_update_trigger_1,
    song_field_times_trigger,
    song2playlist_order_trigger,
    playlist_named_insert_trigger,
    playlist_named_update_trigger,
    unconfirmed_field_times_trigger,
    unconfirmed_namings_trigger,
};
// clang-format on

}  // namespace schema_sql
}  // namespace core2

#endif  // HARMOVANTA_CORE2_DBSCHEMA_TRIGGERS_H_
