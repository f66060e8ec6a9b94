#include "synchronization/sync_item_command.h"

#include <vector>

#include "async_queue/async_queue.h"
#include "async_queue/command_table.h"
#include "core/dbo_manager.h"
#include "music_library/metadata.h"
#include "orm/sqlite3stmt.h"
#include "orm/transaction.h"
#include "synchronization/download_list.h"
#include "synchronization/sync_selection.h"
#include "utils/log.h"

namespace core2 {
namespace {

// The songs an object contains; the object's id is parameter 1. Null for a
// kind that cannot be selected.
const char* songs_query(int object_type) {
  switch (object_type) {
    case sync_item_playlist:
      return "SELECT songs.song_id FROM songs INNER JOIN playlist_songs ON songs.song_id = "
             "playlist_songs.pls_song_id WHERE playlist_songs.pls_playlist_id = ?1";
    case sync_item_song:
      return "SELECT song_id FROM songs WHERE song_id = ?1";
    case sync_item_album:
      return "SELECT song_id FROM songs WHERE song_album_id = ?1";
    case sync_item_artist:
      return "SELECT song_id FROM songs WHERE song_artist_id = ?1";
    case sync_item_genre:
      return "SELECT songs.song_id FROM songs INNER JOIN gss ON songs.song_genset_id = "
             "gss.gss_genset_id INNER JOIN genres ON genres.genre_id = gss.gss_genre_id WHERE "
             "genres.genre_id = ?1";
    default:
      return nullptr;
  }
}

// The flags of the object's row; false when it has none.
bool read_flags(orm::dbo& db, int object_type, std::int64_t object_id, std::int64_t& flags) {
  orm::sqlite3stmt stmt(db.db(),
                        "SELECT objflags_flags FROM object_flags WHERE objflags_object_type = ?1 "
                        "AND objflags_rowid = ?2");
  stmt.bind_int(1, object_type);
  stmt.bind_int64(2, object_id);
  if (stmt.step() != SQLITE_ROW) return false;
  flags = stmt.column_int64(0);
  return true;
}

// Updates the row (the schema's trigger deletes a row whose flags reach 0)
// or inserts it.
void write_flags(orm::dbo& db, int object_type, std::int64_t object_id, std::int64_t flags,
                 bool exists) {
  orm::sqlite3stmt stmt(
      db.db(), exists ? "UPDATE object_flags SET objflags_flags = ?3 WHERE objflags_object_type = "
                        "?1 AND objflags_rowid = ?2"
                      : "INSERT INTO object_flags (objflags_object_type, objflags_rowid, "
                        "objflags_flags) VALUES (?1, ?2, ?3)");
  stmt.bind_int(1, object_type);
  stmt.bind_int64(2, object_id);
  stmt.bind_int64(3, flags);
  if (stmt.step() != SQLITE_DONE)
    write_error_log("sync_item_command: object_flags write failed: %s", db.error_message().c_str());
}

// Sets or clears the selected bit of an object's row.
void select_object(orm::dbo& db, std::int64_t object_id, bool selected, int object_type) {
  std::int64_t flags = 0;
  const bool exists = read_flags(db, object_type, object_id, flags);
  if (!exists && !selected) return;
  flags = selected ? (flags | 1) : (flags & ~std::int64_t{1});
  write_flags(db, object_type, object_id, flags, exists);
}

// Adds one to a song's count, or takes one away while it is above 0.
void count_song(orm::dbo& db, std::int64_t song_id, bool add) {
  std::int64_t flags = 0;
  const bool exists = read_flags(db, sync_item_song, song_id, flags);
  if (!exists && !add) return;
  if (add)
    ++flags;
  else if (flags != 0)
    --flags;
  write_flags(db, sync_item_song, song_id, flags, exists);
}

}  // namespace

sync_item_command::sync_item_command(std::int64_t object_id, bool selected, int object_type)
    : sequential_command(didDefault, command_table::sync_item),
      _object_id(object_id),
      _selected(selected),
      _object_type(object_type) {
  _signal.connect(&apply_sync_selection);
}

void sync_item_command::execute() { _signal(_object_id, _selected, _object_type); }

void apply_sync_selection(std::int64_t object_id, bool selected, int object_type) {
  const char* query = songs_query(object_type);
  if (query == nullptr) return;
  if (is_selected_for_sync(object_id, object_type) == selected) return;
  orm::dbo& db = dbo_manager::instance().dbo();
  {
    orm::transaction write(db);
    select_object(db, object_id, selected, object_type);
    write.commit();
  }
  std::vector<std::int64_t> songs;
  {
    orm::sqlite3stmt stmt(db.db(), query);
    stmt.bind_int64(1, object_id);
    int step = SQLITE_ROW;
    while ((step = stmt.step()) == SQLITE_ROW) songs.push_back(stmt.column_int64(0));
    if (step != SQLITE_DONE) {  // the new selection stays; no count changes
      write_error_log("sync_item_command: songs query failed: %s", db.error_message().c_str());
      return;
    }
  }
  {
    orm::transaction write(db);
    for (std::int64_t song : songs) {
      if (selected) {
        count_song(db, song, true);
      } else if (is_selected_for_sync(song, sync_item_song)) {
        count_song(db, song, false);
      }
    }
    write.commit();
  }
  download_list::instance().refresh();
}

void set_sync_selection(std::int64_t object_id, bool selected, int object_type) {
  async_queue::instance().add_sequential(new sync_item_command(object_id, selected, object_type));
}

}  // namespace core2
