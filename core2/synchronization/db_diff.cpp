#include "synchronization/db_diff.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <vector>

#include "dbschema/db_schema.h"
#include "dbschema/library_history.h"
#include "music_library/metadata.h"
#include "orm/dbo.h"
#include "orm/sqlite3db.h"
#include "orm/sqlite3stmt.h"
#include "synchronization/presence.h"
#include "utils/log.h"

namespace core2 {
namespace {

constexpr int kBusyTimeoutMs = 60000;

thread_local std::int64_t backup_hold_us = 0;

// Holds a connection's own SQLite mutex for a scope.
class connection_lock {
 public:
  explicit connection_lock(sqlite3* handle) : _mutex(sqlite3_db_mutex(handle)) {
    if (_mutex != nullptr) sqlite3_mutex_enter(_mutex);
  }
  ~connection_lock() {
    if (_mutex != nullptr) sqlite3_mutex_leave(_mutex);
  }
  connection_lock(const connection_lock&) = delete;
  connection_lock& operator=(const connection_lock&) = delete;

 private:
  sqlite3_mutex* _mutex;
};

// The presence blob and user id of the library, read on `db`.
struct presence_row {
  std::string user_id;
  std::vector<std::uint8_t> blob;
};

presence_row read_presence(orm::dbo& db) {
  presence_row row;
  presence_map groups;
  orm::sqlite3stmt stmt(db.db(), "SELECT song_server_id FROM songs WHERE song_sp_id IS NULL");
  std::string id;
  int code;
  while ((code = stmt.step()) == SQLITE_ROW) {
    stmt.get_string(0, id);
    add_to_presence(groups, id);
  }
  // A presence read in part would tell the peer of songs missing here:
  // none is sent instead.
  if (code != SQLITE_DONE) {
    write_error_log("db_diff: the presence was not read: %s",
                    stmt.status_of(code).to_string().c_str());
    return row;
  }
  row.blob = encode_presence(groups);
  if (row.blob.empty()) return row;
  const orm::query_result user =
      db.select_string("SELECT kv_value FROM kv_store WHERE kv_key='user_id'", row.user_id);
  if (user.failed()) {
    write_error_log("db_diff: the user id was not read: %s", user.status().to_string().c_str());
    row.blob.clear();
  }
  return row;
}

// Opens the diff file as a plain connection (no WAL switch), for the final
// touches.
bool open_file(orm::sqlite3db& file, const std::string& path, bool debug) {
  if (file.open(path, SQLITE_OPEN_FULLMUTEX, debug, true) != SQLITE_OK) return false;
  orm::ignore(file.set_busy_timeout(kBusyTimeoutMs), "without it: busy at once");
  return true;
}

bool write_presence_table(orm::sqlite3db& file, const presence_row& presence) {
  if (presence.blob.empty()) return true;
  if (file.exec("CREATE TABLE presence (user_id TEXT, data BINARY)") != SQLITE_OK) return false;
  orm::sqlite3stmt insert(file, "INSERT INTO presence VALUES(?, ?)");
  insert.bind_string(1, presence.user_id);
  sqlite3_bind_blob(insert.handle(), 2, presence.blob.data(),
                    static_cast<int>(presence.blob.size()), SQLITE_TRANSIENT);
  return insert.step() == SQLITE_DONE;
}

// Settings, presence and journal mode of a finished file. A whole copy
// says so in its settings (kDiffPositionKey "0").
bool finish_file(const std::string& path, bool debug, const presence_row& presence,
                 bool whole_copy) {
  orm::sqlite3db file;
  if (!open_file(file, path, debug)) return false;
  orm::ignore(file.exec("PRAGMA synchronous = 0"), "a speed-up only");
  if (whole_copy) {
    if (file.exec("DELETE FROM sp_songs") != SQLITE_OK) return false;
    orm::sqlite3stmt mark(file,
                          "INSERT OR REPLACE INTO kv_store (kv_key, kv_value) VALUES (?, '0')");
    mark.bind_string(1, kDiffPositionKey);
    if (mark.step() != SQLITE_DONE) return false;
  }
  if (!write_presence_table(file, presence)) return false;
  orm::sqlite3stmt mode(file, "PRAGMA journal_mode = delete");
  std::string answer;
  if (mode.step() == SQLITE_ROW) mode.get_string(0, answer);
  return answer == "delete";
}

int full_copy(orm::dbo& db, const std::string& path, bool debug) {
  presence_row presence;
  bool copied = false;
  {
    orm::sqlite3db file;
    if (!open_file(file, path, debug)) return -1;
    const auto start = std::chrono::steady_clock::now();
    connection_lock hold(db.db().handle());
    // One read transaction: the presence and the pages are the same state.
    orm::ignore(db.exec("BEGIN"), "a deferred begin takes no lock");
    presence = read_presence(db);
    sqlite3_backup* backup = sqlite3_backup_init(file.handle(), "main", db.db().handle(), "main");
    if (backup != nullptr) {
      int code;
      do {
        code = sqlite3_backup_step(backup, -1);
      } while (code == SQLITE_OK);
      sqlite3_backup_finish(backup);
      copied = code == SQLITE_DONE;
    }
    if (!db.is_autocommit()) orm::ignore(db.exec("COMMIT"), "a read transaction");
    backup_hold_us = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count();
  }
  if (!copied) {
    write_error_log("db_diff: backup of the library failed");
    return -1;
  }
  return finish_file(path, debug, presence, true) ? 1 : -1;
}

// The most ids bound to one statement; far below SQLite's limit on
// parameters.
constexpr std::size_t kIdsPerStatement = 1000;

// Runs `prefix` (its own parameters bound to `values`) followed by
// " (?, ?, ...)" with `ids`, a slice of ids per statement; true when every
// statement succeeded. `prefix` ends with "IN".
bool run_for_ids(orm::dbo& db, const std::string& prefix, const std::vector<orm::sql_value>& values,
                 const std::set<std::int64_t>& ids) {
  for (auto it = ids.begin(); it != ids.end();) {
    std::vector<std::int64_t> slice;
    for (; it != ids.end() && slice.size() < kIdsPerStatement; ++it) slice.push_back(*it);
    orm::bound_sql sql(prefix + " ", values);
    if (!db.run(sql.append_list(slice))) return false;
  }
  return true;
}

void add_nonzero(std::set<std::int64_t>& set, const orm::sqlite3stmt& stmt, int column) {
  const std::int64_t id = stmt.column_int64(column);
  if (id != 0) set.insert(id);
}

// The incremental copy; `db` has ndb attached and a read transaction open.
int copy_changes(orm::dbo& db, std::int64_t n, const diff_step_hook& hook) {
  static const char* const kSettings[] = {"DELETE FROM ndb.kv_store",
                                          "INSERT INTO ndb.kv_store SELECT * FROM kv_store",
                                          "INSERT INTO ndb.sync_points SELECT * FROM sync_points"};
  for (const char* sql : kSettings)
    if (!db.exec(sql)) return -3;
  // Where the file starts, and what this library's log holds at that
  // position: the asker compares it with what it merged there.
  {
    std::string anchor;
    if (!change_log_anchor(db, "main", n, anchor)) return -3;
    orm::sqlite3stmt mark(db.db(),
                          "INSERT OR REPLACE INTO ndb.kv_store (kv_key, kv_value) VALUES (?, ?), "
                          "(?, ?)");
    mark.bind_string(1, kDiffPositionKey);
    mark.bind_string(2, std::to_string(n));
    mark.bind_string(3, kDiffAnchorKey);
    mark.bind_string(4, anchor);
    if (mark.step() != SQLITE_DONE) return -3;
  }
  if (hook) hook(1);

  std::set<std::int64_t> songs, artists, albums, gensets, playlists;
  std::map<std::int64_t, std::set<std::int64_t>> playlist_songs;
  const char* const kSongQueries[] = {
      "SELECT songs.song_id, songs.song_artist_id, songs.song_album_id, songs.song_genset_id "
      "FROM songs INNER JOIN change_log ON songs.song_id = change_log.cl_rowid WHERE "
      "change_log.cl_object_type = " HV_SQL_OBJECT_SONG " AND change_log.cl_id > ?",
      "SELECT const_songs.song_id, const_songs.song_artist_id, const_songs.song_album_id, "
      "const_songs.song_genset_id FROM const_songs INNER JOIN change_log ON const_songs.song_id "
      "= change_log.cl_rowid WHERE change_log.cl_object_type = " HV_SQL_OBJECT_SONG
      " AND change_log.cl_id > ?"};
  for (const char* sql : kSongQueries) {
    orm::sqlite3stmt stmt(db.db(), sql);
    stmt.bind_int64(1, n);
    int code;
    while ((code = stmt.step()) == SQLITE_ROW) {
      add_nonzero(songs, stmt, 0);
      add_nonzero(artists, stmt, 1);
      add_nonzero(albums, stmt, 2);
      add_nonzero(gensets, stmt, 3);
    }
    if (code != SQLITE_DONE) return -3;
  }
  {
    orm::sqlite3stmt stmt(db.db(),
                          "SELECT playlists.playlist_id FROM playlists INNER JOIN change_log ON "
                          "playlists.playlist_id = change_log.cl_rowid WHERE "
                          "change_log.cl_object_type = " HV_SQL_OBJECT_PLAYLIST
                          " AND change_log.cl_id > ?");
    stmt.bind_int64(1, n);
    int code;
    while ((code = stmt.step()) == SQLITE_ROW) add_nonzero(playlists, stmt, 0);
    if (code != SQLITE_DONE) return -3;
  }
  {
    orm::sqlite3stmt stmt(
        db.db(),
        "SELECT change_log.cl_rowid, change_log.cl_rowid_related, songs.song_artist_id, "
        "songs.song_album_id, const_songs.song_artist_id, const_songs.song_album_id, "
        "songs.song_genset_id, const_songs.song_genset_id FROM change_log INNER JOIN songs ON "
        "change_log.cl_rowid_related = songs.song_id INNER JOIN const_songs ON songs.song_id = "
        "const_songs.song_id WHERE change_log.cl_object_type = " HV_SQL_CHANGE_LOG_PLAYLIST_ENTRY
        " AND change_log.cl_id > ?");
    stmt.bind_int64(1, n);
    int code;
    while ((code = stmt.step()) == SQLITE_ROW) {
      add_nonzero(playlists, stmt, 0);
      add_nonzero(songs, stmt, 1);
      add_nonzero(artists, stmt, 2);
      add_nonzero(albums, stmt, 3);
      add_nonzero(artists, stmt, 4);
      add_nonzero(albums, stmt, 5);
      add_nonzero(gensets, stmt, 6);
      add_nonzero(gensets, stmt, 7);
      const std::int64_t playlist = stmt.column_int64(0);
      const std::int64_t song = stmt.column_int64(1);
      if (playlist != 0 && song != 0) playlist_songs[playlist].insert(song);
    }
    if (code != SQLITE_DONE) return -3;
  }

  // Every entry of a playlist that changed travels, not only the changed
  // ones, with the rows its song refers to: the peer then holds the whole
  // playlist in its order, and a playlist that comes back after a
  // deletion elsewhere comes back whole. (Peers of earlier versions read
  // the extra entries as entries they hold already or add.)
  {
    orm::sqlite3stmt stmt(
        db.db(),
        "SELECT playlist_songs.pls_song_id, songs.song_artist_id, songs.song_album_id, "
        "const_songs.song_artist_id, const_songs.song_album_id, songs.song_genset_id, "
        "const_songs.song_genset_id FROM playlist_songs INNER JOIN songs ON "
        "playlist_songs.pls_song_id = songs.song_id INNER JOIN const_songs ON songs.song_id = "
        "const_songs.song_id WHERE playlist_songs.pls_playlist_id = ?");
    for (std::int64_t playlist : playlists) {
      stmt.reset();
      stmt.bind_int64(1, playlist);
      int code;
      while ((code = stmt.step()) == SQLITE_ROW) {
        add_nonzero(songs, stmt, 0);
        add_nonzero(artists, stmt, 1);
        add_nonzero(albums, stmt, 2);
        add_nonzero(artists, stmt, 3);
        add_nonzero(albums, stmt, 4);
        add_nonzero(gensets, stmt, 5);
        add_nonzero(gensets, stmt, 6);
        const std::int64_t song = stmt.column_int64(0);
        if (song != 0) playlist_songs[playlist].insert(song);
      }
      if (code != SQLITE_DONE) return -3;
    }
  }

  auto copy = [&db](const char* prefix, const std::set<std::int64_t>& ids) {
    return run_for_ids(db, prefix, {}, ids);
  };
  static const char kSongColumns[] =
      "song_id,song_server_id,song_upload_id,song_filename,song_filesize,song_duration,song_"
      "insertion_date,song_last_modify_date,song_tag_state,song_content_hash,song_title,song_"
      "copyright,song_track,song_disc_number,song_year,song_artist_id,song_genset_id,song_album_"
      "id,song_sp_id,NULL";
  const std::string const_songs_sql = std::string("INSERT INTO ndb.const_songs SELECT ") +
                                      kSongColumns + " FROM const_songs WHERE song_id IN";
  const std::string songs_sql =
      std::string("INSERT INTO ndb.songs SELECT ") + kSongColumns + " FROM songs WHERE song_id IN";
  bool ok =
      copy("INSERT INTO ndb.artists SELECT * FROM artists WHERE artist_id IN", artists) &&
      copy("INSERT INTO ndb.albums SELECT * FROM albums WHERE album_id IN", albums) &&
      copy("INSERT INTO ndb.genre_sets SELECT * FROM genre_sets WHERE genset_id IN", gensets) &&
      copy(const_songs_sql.c_str(), songs) && copy(songs_sql.c_str(), songs) &&
      copy("INSERT INTO ndb.playlists SELECT * FROM playlists WHERE playlist_id IN", playlists);
  // When the songs' fields last changed, where the library keeps it;
  // peers of earlier programs pass over the table. A library that keeps
  // no such times (not yet repaired) sends no table, so that the peer
  // merges by the songs' change times alone, as with those programs.
  std::int64_t field_times = 0;
  if (ok && !db.select_first_int64("SELECT COUNT(*) FROM main.sqlite_master WHERE type = "
                                   "'table' AND name = 'song_field_times'",
                                   field_times))
    return -3;
  if (ok && field_times == 0) ok = db.exec("DROP TABLE ndb.song_field_times").ok();
  if (ok && field_times != 0)
    ok =
        copy("INSERT INTO ndb.song_field_times SELECT * FROM song_field_times WHERE sft_song_id IN",
             songs);
  for (auto it = playlist_songs.begin(); ok && it != playlist_songs.end(); ++it) {
    ok = run_for_ids(db,
                     "INSERT INTO ndb.playlist_songs SELECT * FROM playlist_songs WHERE "
                     "pls_playlist_id = ? AND pls_song_id IN",
                     {it->first}, it->second);
  }
  if (!ok) return -3;
  if (hook) hook(2);

  {
    orm::sqlite3stmt stmt(db.db(),
                          "INSERT INTO ndb.change_log SELECT * FROM change_log WHERE cl_id > ?");
    stmt.bind_int64(1, n);
    if (stmt.step() != SQLITE_DONE) return -3;
  }
  std::int64_t count = 0;
  if (!db.select_first_int64("SELECT COUNT(*) FROM ndb.change_log", count)) return -3;
  return static_cast<int>(count);
}

int incremental_copy(orm::dbo& db, const std::string& path, std::int64_t n, bool debug,
                     const diff_step_hook& hook) {
  {
    orm::proxied_dbo<orm::sqlite_copy_proxy> file(0, path, debug, kBusyTimeoutMs, true);
    if (!file.open_status()) return -2;
    orm::ignore(file.exec("PRAGMA synchronous = 0"), "a speed-up only");
    if (!db_schema::create_plain(file)) return -2;
  }
  {
    orm::sqlite3stmt attach(db.db(), "ATTACH DATABASE ? AS ndb");
    attach.bind_string(1, path);
    const orm::status attached = attach.run();
    if (!attached.ok()) {
      write_error_log("db_diff: cannot attach the diff file: %s", attached.to_string().c_str());
      return -2;
    }
  }
  // One read snapshot of the library for every copying step; the writes go
  // to the attached file only.
  int result = -3;
  presence_row presence;
  if (db.exec("BEGIN")) {
    result = copy_changes(db, n, hook);
    if (result >= 0) presence = read_presence(db);
    if (result >= 0) {
      if (!db.exec("COMMIT")) result = -3;
    } else {
      orm::ignore(db.exec("ROLLBACK"), "a read transaction");
    }
  }
  if (!db.is_autocommit()) orm::ignore(db.exec("ROLLBACK"), "a read transaction");
  const orm::status detached = db.exec("DETACH DATABASE ndb");
  if (!detached) {
    write_error_log("db_diff: cannot detach the diff file: %s", detached.to_string().c_str());
  }
  if (result < 0) return result;
  if (!finish_file(path, debug, presence, false)) return -3;
  return result;
}

}  // namespace

int db_diff(orm::dbo& db, const std::string& path, std::int64_t n, bool debug,
            const diff_step_hook& hook) {
  if (n == 0) return full_copy(db, path, debug);
  // A position past the end of the log: the asker merged changes that
  // this library no longer holds (it was restored from an older copy, or
  // is a copy of another), and changes made here since may carry the ids
  // it has already seen. It gets the whole library, as at a first sync.
  std::int64_t last = 0;
  if (!db.select_first_int64("SELECT COALESCE(MAX(cl_id), 0) FROM change_log", last)) return -3;
  if (n > last) {
    write_log("db_diff: position %lld is past the end of the change log (%lld): a whole copy",
              static_cast<long long>(n), static_cast<long long>(last));
    return full_copy(db, path, debug);
  }
  return incremental_copy(db, path, n, debug, hook);
}

bool change_log_anchor(orm::dbo& db, const char* schema, std::int64_t position,
                       std::string& anchor) {
  anchor.clear();
  orm::sqlite3stmt read(db.db(), std::string("SELECT cl_object_type || ',' || cl_operation || ',' "
                                             "|| cl_rowid || ',' || cl_rowid_related || ',' || "
                                             "COALESCE(cl_timestamp, '') || ',' || "
                                             "COALESCE(mhash(cl_description), 0) FROM ") +
                                     schema + ".change_log WHERE cl_id = ?");
  read.bind_int64(1, position);
  const int code = read.step();
  if (code != SQLITE_DONE && code != SQLITE_ROW) return false;
  std::string row;
  if (code == SQLITE_ROW) read.get_string(0, row);
  // The same row written again after a restore (same ids, same second)
  // belongs to another epoch of the library's history. The epoch also
  // tells when the row is gone: a later change of the same object moved it
  // to the end of the log.
  std::string token;
  if (!history_token_at(db, schema, position, token)) return false;
  if (row.empty() && token.empty()) return true;
  anchor = std::to_string(position) + ":" + row;
  if (!token.empty()) anchor += "|" + token;
  return true;
}

namespace {

// The parts of an anchor: "<position>:<row>|<token>".
struct anchor_parts {
  std::string position, row, token;
  explicit anchor_parts(const std::string& text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) return;
    const std::size_t bar = text.find('|', colon);
    position = text.substr(0, colon);
    row = text.substr(colon + 1, bar == std::string::npos ? std::string::npos : bar - colon - 1);
    if (bar != std::string::npos) token = text.substr(bar + 1);
  }
};

}  // namespace

bool same_history(const std::string& anchor, const std::string& merged) {
  const anchor_parts now(anchor), then(merged);
  if (now.position.empty() || now.position != then.position) return true;
  if (!now.token.empty() && !then.token.empty() && now.token != then.token) return false;
  // Without a row on one side (moved on by a later change) only the epochs
  // can tell.
  return now.row.empty() || then.row.empty() || now.row == then.row;
}

bool position_still_shared(orm::dbo& db, std::int64_t position, const std::string& merged,
                           std::int64_t& shared) {
  shared = position;
  if (position <= 0) return true;
  std::string here;
  if (!change_log_anchor(db, "main", position, here)) return false;
  if (same_history(here, merged)) return true;
  // The peer's history and this one share the epoch it merged in up to
  // where this library began another (the opening after a restore), and
  // nothing after.
  std::int64_t end = -1;
  if (!history_epoch_end(db, "main", anchor_parts(merged).token, end)) return false;
  shared = end < 0 ? 0 : std::min(position, end);
  return true;
}

std::int64_t last_backup_hold_us() { return backup_hold_us; }

}  // namespace core2
