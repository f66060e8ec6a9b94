/*
 * Finds songs by their server ids, collects what a change to them touches, and records an artwork
 * file for library songs or for a recognised song. The two assign functions each open their own
 * transaction and leave it by commit or through give_up, so a failed statement undoes the earlier
 * ones. The lookup opens none and appends to the caller's list.
 */
#include "artworks/artwork_assignment.h"

#include <set>

#include "orm/result.h"
#include "orm/sqlite3stmt.h"
#include "orm/transaction.h"
#include "utils/log.h"

namespace core2 {

orm::status find_songs_by_server_ids(orm::dbo& db, const std::vector<std::string>& server_ids,
                                     std::vector<artwork_song>& songs) {
  orm::sqlite3stmt query(db.db(),
                         "SELECT song_id, song_server_id, song_artist_id, song_album_id FROM songs "
                         "WHERE song_server_id = ?");
  // Each id once, whatever the list repeats.
  const std::set<std::string> unique(server_ids.begin(), server_ids.end());
  for (const std::string& id : unique) {
    // Resets the shared statement at the end of each round, on the early return too, so that the
    // next id can be bound and stepped from the start.
    orm::statement_reset after_use(query);
    query.bind_string(1, id);
    int code;
    while ((code = query.step()) == SQLITE_ROW) {
      artwork_song s;
      s.song_id = query.column_int64(0);
      const char* server_id = query.column_text(1);
      // A null column would be undefined behaviour for std::string, so it becomes an empty id.
      s.server_id = server_id != nullptr ? server_id : "";
      s.artist_id = query.column_int64(2);
      s.album_id = query.column_int64(3);
      songs.push_back(std::move(s));
    }
    // The loop ends on any code but a row; only SQLITE_DONE means that all rows were read. Songs
    // found for earlier ids stay in the list.
    if (code != SQLITE_DONE) return query.status_of(code);
  }
  return orm::status();
}

void add_song_changes(const std::vector<artwork_song>& songs, collection_changes& changes) {
  for (const artwork_song& s : songs) {
    changes.songs().insert(s.song_id);
    if (s.artist_id != 0) changes.artists().insert(s.artist_id);
    if (s.album_id != 0) changes.albums().insert(s.album_id);
  }
}

namespace {

// Gives the transaction up for `reason` and answers it.
orm::status give_up(orm::transaction& t, const orm::status& reason) {
  // The reason comes back unchanged, so a caller can roll back and return in one statement without
  // the rollback's own result hiding the first failure.
  t.rollback(reason);
  return reason;
}

}  // namespace

orm::status assign_artwork_file(orm::dbo& db, const std::string& file_path,
                                const std::vector<artwork_song>& songs) {
  orm::transaction t(db);
  if (!t.began()) return t.begin_status();
  // 0 stands for no row found and decides below whether the file gets a new artworks row.
  std::int64_t artwork_id = 0;
  {
    orm::sqlite3stmt find(db.db(), "SELECT artwork_id FROM artworks WHERE artwork_filename = ?");
    find.bind_string(1, file_path);
    const int code = find.step();
    if (code == SQLITE_ROW) artwork_id = find.column_int64(0);
    if (code != SQLITE_ROW && code != SQLITE_DONE) return give_up(t, find.status_of(code));
  }
  if (artwork_id == 0) {
    orm::sqlite3stmt insert(db.db(), "INSERT INTO artworks (artwork_filename) VALUES (?)");
    insert.bind_string(1, file_path);
    const orm::status inserted = insert.run();
    if (!inserted.ok()) return give_up(t, inserted);
    // Must be read before any other insert on this connection, which would change the last row id.
    artwork_id = db.last_insert_rowid();
  }
  // The set drops repeated songs: ids 7, 9, 7 lead to two updates. An empty list still commits the
  // artworks row.
  std::set<std::int64_t> song_ids;
  for (const artwork_song& s : songs) song_ids.insert(s.song_id);
  orm::sqlite3stmt update(db.db(), "UPDATE songs SET song_artwork_id = ? WHERE song_id = ?");
  for (const std::int64_t id : song_ids) {
    orm::statement_reset after_use(update);
    update.bind_int64(1, artwork_id);
    update.bind_int64(2, id);
    const orm::status updated = update.run();
    if (!updated.ok()) return give_up(t, updated);
  }
  return t.commit();
}

orm::status assign_recognized_artwork(orm::dbo& db, std::int64_t rs_id,
                                      const std::string& file_path) {
  orm::transaction t(db);
  if (!t.began()) return t.begin_status();
  orm::sqlite3stmt update(db.db(),
                          "UPDATE recognized_songs SET rs_artwork_file_name = ? WHERE rs_id = ?");
  update.bind_string(1, file_path);
  update.bind_int64(2, rs_id);
  const orm::status updated = update.run();
  if (!updated.ok()) return give_up(t, updated);
  return t.commit();
}

}  // namespace core2
