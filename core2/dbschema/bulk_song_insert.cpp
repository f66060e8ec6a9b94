#include "dbschema/bulk_song_insert.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "dbschema/change_log_codes.h"
#include "dbschema/object_kinds.h"
#include "dbschema/triggers.h"
#include "orm/dbo.h"
#include "orm/sqlite3stmt.h"
#include "utils/assertion.h"
#include "utils/log.h"

namespace core2 {
namespace {

const char kSavepoint[] = "SAVEPOINT bulk_song_insert";
const char kRollback[] = "ROLLBACK TO bulk_song_insert";
const char kRelease[] = "RELEASE bulk_song_insert";

// Every trigger of the library must be one of this version's: the set-based
// work below stands in for those that would fire, and it reads the others
// as unable to fire while the batch is written (the caller only inserts).
// The schema stores a statement without the ";" it may end with.
bool is_known_trigger(const std::string& sql) {
  for (const char* known : schema_sql::triggers) {
    std::size_t length = std::strlen(known);
    if (length > 0 && known[length - 1] == ';') --length;
    if (sql.compare(0, std::string::npos, known, length) == 0) return true;
  }
  return false;
}

// What the batch holds, which tells which of the statements below can
// change anything: the songs, those with an album, an artist, both, a
// genre set, a cover.
const char kBatchShape[] =
    "SELECT COUNT(*), COUNT(+song_album_id), COUNT(+song_artist_id), COUNT(+song_album_id + "
    "+song_artist_id), COUNT(+song_genset_id), COUNT(+song_artwork_id) FROM songs WHERE song_id "
    "> ?1";
enum batch_part { any_song, with_album, with_artist, with_both, with_genres, with_cover, parts };

// What the insert triggers do, for every song above ?1 at once, in the
// order the triggers do it for one song, with the connection's triggers
// off. The counters add to what is there; a new artist-album pair is
// stored at 0 and then gets its count, as one insert does it. Two
// triggers of other tables would fire on these statements and change
// something, so their work is done here too:
// album_remote_status_change_trigger (an album whose songs turn all
// remote, or no longer all, moves the remote album count of the artists
// it is already paired with) and alar_update_trigger_1 (a pair going from
// 0 to 1 counts the album, and whether it is remote, for its artist). The
// other triggers of those tables fire only when a count falls to 0, which
// adding songs never does. A statement whose part of the batch is empty
// would change nothing and is left out.
struct set_step {
  batch_part needs;
  const char* sql;
};
const set_step kSetWork[] = {
    // song_insert_trigger
    {any_song, "INSERT INTO const_songs SELECT * FROM songs WHERE song_id > ?1 ORDER BY song_id"},
    {any_song,
     "INSERT INTO change_log (cl_object_type, cl_operation, cl_rowid, cl_rowid_related) "
     "SELECT " HV_SQL_OBJECT_SONG ", " HV_SQL_CHANGE_LOG_INSERT
     ", song_id, 0 FROM songs WHERE song_id > ?1 ORDER BY song_id"},
    {any_song,
     "UPDATE kv_store SET kv_value = kv_value + (SELECT COUNT(*) FROM songs WHERE song_id > ?1) "
     "WHERE kv_key = 'song_count'"},
    // counters_insert_trigger; before the albums' counts move, the
    // remote status change they make (album_remote_status_change_trigger)
    {with_album,
     "UPDATE artists SET artist_remote_album_count = artist_remote_album_count + d.delta FROM "
     "(SELECT alar.alar_ar_id AS id, SUM(min(al.album_song_count + b.n, al.album_song_count + "
     "b.n = al.album_remote_song_count + b.r) - min(al.album_song_count, al.album_song_count = "
     "al.album_remote_song_count)) AS delta FROM (SELECT +song_album_id AS id, COUNT(*) AS n, "
     "SUM(min(coalesce(song_sp_id,0),1)) AS r FROM songs WHERE song_id > ?1 GROUP BY 1) AS b "
     "JOIN albums AS al ON al.album_id = b.id JOIN alar ON alar.alar_al_id = b.id GROUP BY 1) AS "
     "d WHERE artists.artist_id = d.id AND d.delta <> 0"},
    {with_album,
     "UPDATE albums SET album_song_count = album_song_count + d.n, album_const_song_count = "
     "album_const_song_count + d.n, album_remote_song_count = album_remote_song_count + d.r FROM "
     "(SELECT +song_album_id AS id, COUNT(*) AS n, SUM(min(coalesce(song_sp_id,0),1)) AS r FROM "
     "songs WHERE song_id > ?1 GROUP BY 1) AS d WHERE albums.album_id = d.id"},
    {with_artist,
     "UPDATE artists SET artist_song_count = artist_song_count + d.n, artist_const_song_count = "
     "artist_const_song_count + d.n, artist_remote_song_count = artist_remote_song_count + d.r "
     "FROM (SELECT +song_artist_id AS id, COUNT(*) AS n, SUM(min(coalesce(song_sp_id,0),1)) AS r "
     "FROM songs WHERE song_id > ?1 GROUP BY 1) AS d WHERE artists.artist_id = d.id"},
    {with_both,
     "INSERT OR IGNORE INTO alar SELECT +song_artist_id, +song_album_id, 0 FROM songs WHERE "
     "song_id > ?1 GROUP BY 1, 2 ORDER BY MIN(song_id)"},
    // the pairs going from 0 to 1 (alar_update_trigger_1)
    {with_both,
     "UPDATE artists SET artist_album_count = artist_album_count + d.k, "
     "artist_remote_album_count = artist_remote_album_count + d.rk FROM (SELECT alar.alar_ar_id "
     "AS id, COUNT(*) AS k, SUM((SELECT min(album_song_count, album_song_count = "
     "album_remote_song_count) FROM albums WHERE album_id = alar.alar_al_id)) AS rk FROM (SELECT "
     "DISTINCT +song_artist_id AS ar, +song_album_id AS al FROM songs WHERE song_id > ?1) AS p "
     "JOIN alar ON alar.alar_ar_id = p.ar AND alar.alar_al_id = p.al AND alar.alar_song_count = "
     "0 GROUP BY 1) AS d WHERE artists.artist_id = d.id"},
    // then every pair of the batch gets its songs (a new one, at 0, all of
    // them: the per-row steps through 1 end at the same count)
    {with_both,
     "UPDATE alar SET alar_song_count = alar_song_count + d.n FROM (SELECT +song_artist_id AS ar, "
     "+song_album_id AS al, COUNT(*) AS n FROM songs WHERE song_id > ?1 GROUP BY 1, 2) AS d WHERE "
     "alar.alar_ar_id = d.ar AND alar.alar_al_id = d.al"},
    {with_genres,
     "UPDATE genres SET genre_song_count = genre_song_count + d.n, genre_const_song_count = "
     "genre_const_song_count + d.n, genre_remote_song_count = genre_remote_song_count + d.r FROM "
     "(SELECT g.gss_genre_id AS id, SUM(sg.n) AS n, SUM(sg.r) AS r FROM (SELECT +song_genset_id "
     "AS gs, COUNT(*) AS n, SUM(min(coalesce(song_sp_id,0),1)) AS r FROM songs WHERE song_id > ?1 "
     "GROUP BY 1) AS sg JOIN (SELECT DISTINCT gss_genset_id, gss_genre_id FROM gss) AS g ON "
     "g.gss_genset_id = sg.gs GROUP BY g.gss_genre_id) AS d WHERE genres.genre_id = d.id"},
    // song_insert_trigger_ar
    {with_cover,
     "UPDATE artworks SET artwork_song_count = artwork_song_count + d.n FROM (SELECT "
     "+song_artwork_id AS id, COUNT(*) AS n FROM songs WHERE song_id > ?1 AND +song_artwork_id "
     "NOT NULL GROUP BY 1) AS d WHERE artworks.artwork_id = d.id"},
};

}  // namespace

bulk_song_insert::bulk_song_insert(orm::dbo& db) : _db(db) {
  if (_db.is_autocommit()) return;
  // Every trigger stored must be one of this version's, and all of them
  // must be there: the set-based work below is theirs.
  std::size_t found = 0;
  {
    orm::sqlite3stmt read(_db.db(), "SELECT sql FROM sqlite_master WHERE type = 'trigger'");
    int code;
    while ((code = read.step()) == SQLITE_ROW) {
      std::string sql;
      read.get_string(0, sql);
      if (!is_known_trigger(sql)) return;
      ++found;
    }
    if (code != SQLITE_DONE) return;
  }
  if (found != sizeof schema_sql::triggers / sizeof schema_sql::triggers[0]) return;
  if (!_db.select_first_int64("SELECT COALESCE(MAX(song_id), 0) FROM songs", _base)) return;
  if (!_db.exec(kSavepoint)) return;
  if (!set_triggers(false)) {
    undo();
    return;
  }
  _active = true;
}

bulk_song_insert::~bulk_song_insert() { finish(); }

bool bulk_song_insert::exec(const char* sql) {
  const orm::status done = _db.exec(sql);
  if (done) return true;
  write_error_log("bulk_song_insert: %s failed: %s", sql, done.to_string().c_str());
  return false;
}

void bulk_song_insert::undo() {
  // The connection's later statements need them, whatever happened.
  const bool triggers_on = set_triggers(true);
  HV_ASSERT(triggers_on);
  // Each logs its own failure; the caller learns the batch's reason.
  const bool rolled_back = exec(kRollback);
  const bool released = exec(kRelease);
  if (!rolled_back || !released)
    write_error_log("bulk_song_insert: the batch's savepoint was not undone whole");
}

bool bulk_song_insert::apply() {
  std::int64_t shape[parts] = {};
  {
    orm::sqlite3stmt read(_db.db(), kBatchShape);
    read.bind_int64(1, _base);
    const int code = read.step();
    if (code != SQLITE_ROW) {
      write_error_log("bulk_song_insert: the batch could not be read: %s",
                      read.status_of(code).to_string().c_str());
      return false;
    }
    for (int part = 0; part < parts; ++part) shape[part] = read.column_int64(part);
  }
  for (const set_step& step : kSetWork) {
    if (shape[step.needs] == 0) continue;
    orm::sqlite3stmt stmt(_db.db(), step.sql);
    stmt.bind_int64(1, _base);
    const int code = stmt.step();
    if (code != SQLITE_DONE) {
      write_error_log("bulk_song_insert: %s failed: %s", step.sql,
                      stmt.status_of(code).to_string().c_str());
      return false;
    }
  }
  return true;
}

bool bulk_song_insert::set_triggers(bool on) {
  int now = -1;
  const int code =
      sqlite3_db_config(_db.db().handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, on ? 1 : 0, &now);
  if (code == SQLITE_OK && now == (on ? 1 : 0)) return true;
  write_error_log("bulk_song_insert: the triggers could not be turned %s (%d)", on ? "on" : "off",
                  code);
  return false;
}

bool bulk_song_insert::finish() {
  if (!_active) return true;
  _active = false;
  if (apply() && set_triggers(true) && exec(kRelease)) return true;
  undo();
  return false;
}

}  // namespace core2
