#include "dbschema/bulk_song_insert.h"

#include <sqlite3.h>

#include <cstring>

#include "dbschema/change_log_codes.h"
#include "dbschema/object_kinds.h"
#include "dbschema/triggers.h"
#include "orm/dbo.h"
#include "orm/sqlite3stmt.h"
#include "utils/log.h"

namespace core2 {
namespace {

const char kSavepoint[] = "SAVEPOINT bulk_song_insert";
const char kRollback[] = "ROLLBACK TO bulk_song_insert";
const char kRelease[] = "RELEASE bulk_song_insert";

// The triggers that fire on a song insert, as this version creates them.
const char* const kInsertTriggers[] = {
    schema_sql::song_insert_trigger,
    schema_sql::counters_insert_trigger,
    schema_sql::song_insert_trigger_ar,
};

bool is_known_insert_trigger(const std::string& sql) {
  for (const char* known : kInsertTriggers)
    if (sql == known) return true;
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
// order the triggers do it for one song. The counters add to what is there;
// the artist-album pairs take the same steps as one insert's (a new pair is
// stored at 0, then set to 1, which counts the album for its artist), and
// only then get their whole count. A statement whose part of the batch is
// empty would change nothing and is left out.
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
    // counters_insert_trigger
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
    {with_both,
     "UPDATE alar SET alar_song_count = CASE WHEN alar_song_count = 0 THEN 1 ELSE "
     "alar_song_count + d.n END FROM (SELECT +song_artist_id AS ar, +song_album_id AS al, "
     "COUNT(*) AS n FROM songs WHERE song_id > ?1 GROUP BY 1, 2) AS d WHERE alar.alar_ar_id = "
     "d.ar AND alar.alar_al_id = d.al"},
    {with_both,
     "UPDATE alar SET alar_song_count = d.n FROM (SELECT +song_artist_id AS ar, +song_album_id AS "
     "al, COUNT(*) AS n FROM songs WHERE song_id > ?1 GROUP BY 1, 2) AS d WHERE alar.alar_ar_id = "
     "d.ar AND alar.alar_al_id = d.al AND alar.alar_song_count = 1 AND d.n > 1"},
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
  // Every trigger on the song table that fires on an insert must be one
  // of this version's three, and all three must be there: the set-based
  // work below is theirs.
  std::vector<std::pair<std::string, std::string>> found;
  {
    orm::sqlite3stmt read(_db.db(),
                          "SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND "
                          "tbl_name = 'songs' ORDER BY rowid");
    int code;
    while ((code = read.step()) == SQLITE_ROW) {
      std::string name, sql;
      read.get_string(0, name);
      read.get_string(1, sql);
      const bool on_insert = sql.find(" INSERT ON ") != std::string::npos ||
                             sql.find(" insert on ") != std::string::npos;
      if (is_known_insert_trigger(sql)) {
        found.emplace_back(std::move(name), std::move(sql));
      } else if (on_insert) {
        return;
      }
    }
    if (code != SQLITE_DONE) return;
  }
  if (found.size() != sizeof kInsertTriggers / sizeof kInsertTriggers[0]) return;
  if (!_db.select_first_int64("SELECT COALESCE(MAX(song_id), 0) FROM songs", _base)) return;
  if (!_db.exec(kSavepoint)) return;
  for (const auto& trigger : found) {
    if (!exec(("DROP TRIGGER " + trigger.first).c_str())) {
      undo();
      return;
    }
  }
  _triggers = std::move(found);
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
  const int reason = _db.result();
  // Each logs its own failure; the caller learns the batch's reason.
  const bool rolled_back = exec(kRollback);
  const bool released = exec(kRelease);
  if (!rolled_back || !released)
    write_error_log("bulk_song_insert: the batch's savepoint was not undone whole");
  _db.set_result(reason);
}

bool bulk_song_insert::apply() {
  std::int64_t shape[parts] = {};
  {
    orm::sqlite3stmt read(_db.db(), kBatchShape);
    read.bind_int64(1, _base);
    const int code = read.step();
    if (code != SQLITE_ROW) {
      _db.set_result(code);
      write_error_log("bulk_song_insert: the batch could not be read: %s",
                      _db.error_message().c_str());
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
      _db.set_result(code);
      write_error_log("bulk_song_insert: %s failed: %s", step.sql, _db.error_message().c_str());
      return false;
    }
  }
  return true;
}

bool bulk_song_insert::restore_triggers() {
  for (const auto& trigger : _triggers)
    if (!exec(trigger.second.c_str())) return false;
  return true;
}

bool bulk_song_insert::finish() {
  if (!_active) return true;
  _active = false;
  if (apply() && restore_triggers() && exec(kRelease)) return true;
  undo();
  return false;
}

}  // namespace core2
