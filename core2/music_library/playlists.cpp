/*
 * Looks up, creates and edits playlists through statements on the caller's connection. Inserting
 * and deleting songs renumber the link rows so that positions stay contiguous, then finish with
 * update_playlist_counts, which recomputes both counters from the link rows instead of adjusting
 * them. None of these routines begins or rolls back a transaction, so a false return can leave
 * earlier statements applied until the caller undoes them.
 */
#include "music_library/playlists.h"

#include <algorithm>
#include <cstddef>

#include "dbschema/playlist.h"
#include "orm/result.h"
#include "orm/sqlite3stmt.h"
#include "utils/utf8.h"

namespace core2 {

bool playlist_name_fits(const std::string& name) {
  if (name.empty()) return false;
  const char* p = name.data();
  const char* const end = p + name.size();
  int characters = 0;
  while (p < end) {
    // The count rises before the character is decoded, so a 255th character passes and a 256th
    // ends the walk, however many bytes follow.
    if (++characters > playlist_name_max_chars) return false;
    p += utf8_decode<utf8_policy::skip>(p, end).length;
  }
  return true;
}
// A playlist that already has the name comes back with the flags it has; the three booleans only
// shape a new row.
std::int64_t find_or_create_playlist(orm::dbo& db, const std::string& name, bool read_only,
                                     bool hidden, bool local) {
  {
    orm::sqlite3stmt find(db.db(), "SELECT playlist_id FROM playlists WHERE playlist_name = ?");
    find.bind_string(1, name);
    if (find.step() == SQLITE_ROW) return find.column_int64(0);
  }
  playlist row;
  row.playlist_name = name;
  const std::int64_t none = 0;
  row.playlist_flags = (read_only ? playlist_read_only : none) | (local ? playlist_local : none) |
                       (hidden ? playlist_hidden : none);
  if (!db.insert(row)) return -1;
  return row.playlist_id;
}

bool insert_playlist_songs(orm::dbo& db, std::int64_t playlist_id,
                           const std::vector<std::int64_t>& song_ids, std::uint32_t position) {
  {
    // Room is made before the new rows go in, or the shift would move them too. Two songs inserted
    // at 2 into entries 0 to 4 push 2, 3 and 4 to 4, 5 and 6, then take 2 and 3. The position may
    // be at most the entry count, since a larger one shifts nothing and leaves a gap.
    orm::sqlite3stmt room(db.db(),
                          "UPDATE playlist_songs SET pls_song_order = pls_song_order + ? WHERE "
                          "pls_playlist_id = ? AND pls_song_order >= ?");
    room.bind_int64(1, static_cast<std::int64_t>(song_ids.size()));
    room.bind_int64(2, playlist_id);
    room.bind_int64(3, position);
    if (orm::is_sqlite_error(room.step())) return false;
  }
  orm::sqlite3stmt insert(db.db(), "INSERT INTO playlist_songs VALUES(?,?,?)");
  std::int64_t order = position;
  for (std::size_t i = 0; i < song_ids.size(); ++i) {
    insert.bind_int64(1, playlist_id);
    insert.bind_int64(2, song_ids[i]);
    insert.bind_int64(3, order++);
    const int code = insert.step();
    insert.reset();
    if (orm::is_sqlite_error(code)) return false;
  }
  update_playlist_counts(db, playlist_id);
  return true;
}

bool delete_playlist_songs(orm::dbo& db, std::int64_t playlist_id,
                           const std::vector<std::int64_t>& positions) {
  if (positions.empty()) return true;
  // The link table is indexed by (playlist, song, position), so a delete
  // or shift by position scans the whole playlist: read the entries once
  // and write each change by rowid instead.
  struct entry {
    std::int64_t order;
    std::int64_t rowid;
    bool deleted;
  };
  std::vector<entry> entries;
  {
    orm::sqlite3stmt read(db.db(),
                          "SELECT pls_song_order, rowid FROM playlist_songs WHERE "
                          "pls_playlist_id = ?");
    read.bind_int64(1, playlist_id);
    int code;
    while ((code = read.step()) == SQLITE_ROW)
      entries.push_back({read.column_int64(0), read.column_int64(1), false});
    if (orm::is_sqlite_error(code)) return false;
  }
  // The query gives no order, while both the lookup and the renumbering below need ascending
  // positions.
  std::sort(entries.begin(), entries.end(),
            [](const entry& a, const entry& b) { return a.order < b.order; });
  const auto at = [&](std::int64_t order) {
    return std::equal_range(entries.begin(), entries.end(), entry{order, 0, false},
                            [](const entry& a, const entry& b) { return a.order < b.order; });
  };
  orm::sqlite3stmt remove(db.db(), "DELETE FROM playlist_songs WHERE rowid = ?");
  for (std::int64_t p : positions) {
    const auto found = at(p);
    // Exactly one entry, not deleted before (a position given twice fails).
    if (found.second - found.first != 1 || found.first->deleted) return false;
    remove.bind_int64(1, found.first->rowid);
    const int code = remove.step();
    remove.reset();
    if (orm::is_sqlite_error(code) || db.changes() != 1) return false;
    // The entry is marked and not erased, so later positions are still looked up in the original
    // numbering and the last loop can count it.
    found.first->deleted = true;
  }
  // Every entry moves down by the number of positions deleted before it.
  orm::sqlite3stmt shift(db.db(), "UPDATE playlist_songs SET pls_song_order = ? WHERE rowid = ?");
  // Deleting 1 and 3 from entries 0 to 4 leaves 0 untouched, moves 2 down by one to 1 and 4 down
  // by two to 2.
  std::int64_t below = 0;
  for (const entry& e : entries) {
    if (e.deleted) {
      ++below;
      continue;
    }
    if (below == 0) continue;
    shift.bind_int64(1, e.order - below);
    shift.bind_int64(2, e.rowid);
    const int code = shift.step();
    shift.reset();
    if (orm::is_sqlite_error(code)) return false;
  }
  update_playlist_counts(db, playlist_id);
  return true;
}

bool update_playlist_counts(orm::dbo& db, std::int64_t playlist_id) {
  bool written = true;
  orm::sqlite3stmt update(db.db(),
                          "UPDATE playlists SET playlist_song_count = ?, "
                          "playlist_remote_song_count = ? WHERE playlist_id = ?");
  // A failed write is remembered but does not stop the loop over the remaining playlists.
  auto write = [&](std::int64_t id, std::int64_t count, std::int64_t remote) {
    update.bind_int64(1, count);
    update.bind_int64(2, remote);
    update.bind_int64(3, id);
    if (orm::is_sqlite_error(update.step())) written = false;
    update.reset();
  };
  if (playlist_id > 0) {
    // MIN(1, song_sp_id) turns a sync point id such as 7 into 1, and COALESCE gives 0 for a song
    // without one, so the sum counts the songs that have a sync point. An aggregate without GROUP
    // BY yields a row even for an empty playlist, whose counters thus become 0.
    orm::sqlite3stmt count(db.db(),
                           "SELECT COUNT(song_id), SUM(COALESCE(MIN(1,song_sp_id), 0)) FROM "
                           "playlist_songs INNER JOIN songs ON pls_song_id = song_id WHERE "
                           "pls_playlist_id = ?");
    count.bind_int64(1, playlist_id);
    if (count.step() == SQLITE_ROW)
      write(playlist_id, count.column_int64(0), count.column_int64(1));
    return written;
  }
  // The outer joins keep playlists without entries in the result, so their old counters are
  // overwritten with 0.
  orm::sqlite3stmt counts(db.db(),
                          "SELECT playlist_id, COUNT(song_id), SUM(COALESCE(MIN(1,song_sp_id), "
                          "0)) FROM playlists LEFT JOIN playlist_songs ON playlist_id = "
                          "pls_playlist_id LEFT JOIN songs ON pls_song_id = song_id GROUP BY "
                          "playlist_id");
  while (counts.step() == SQLITE_ROW)
    write(counts.column_int64(0), counts.column_int64(1), counts.column_int64(2));
  return written;
}

}  // namespace core2
