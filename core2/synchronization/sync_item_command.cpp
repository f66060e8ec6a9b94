#include "synchronization/sync_item_command.h"

#include <set>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "async_queue/async_queue.h"
#include "async_queue/command_table.h"
#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "dbschema/object_flag_bits.h"
#include "music_library/metadata.h"
#include "orm/sqlite3stmt.h"
#include "orm/transaction.h"
#include "synchronization/download_list.h"
#include "synchronization/sync_selection.h"
#include "synchronization/synchronization_manager.h"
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

// The flags of the object's row into `flags`, and whether it has one; a
// failed read answers its status.
orm::status read_flags(orm::dbo& db, int object_type, std::int64_t object_id, std::int64_t& flags,
                       bool& exists) {
  orm::sqlite3stmt stmt(db.db(),
                        "SELECT objflags_flags FROM object_flags WHERE objflags_object_type = ?1 "
                        "AND objflags_rowid = ?2");
  stmt.bind_int(1, object_type);
  stmt.bind_int64(2, object_id);
  const int code = stmt.step();
  exists = code == SQLITE_ROW;
  if (exists) flags = stmt.column_int64(0);
  return stmt.status_of(code);
}

// Updates the row (the schema's trigger deletes a row whose flags reach 0)
// or inserts it.
orm::status write_flags(orm::dbo& db, int object_type, std::int64_t object_id, std::int64_t flags,
                        bool exists) {
  orm::sqlite3stmt stmt(
      db.db(), exists ? "UPDATE object_flags SET objflags_flags = ?3 WHERE objflags_object_type = "
                        "?1 AND objflags_rowid = ?2"
                      : "INSERT INTO object_flags (objflags_object_type, objflags_rowid, "
                        "objflags_flags) VALUES (?1, ?2, ?3)");
  stmt.bind_int(1, object_type);
  stmt.bind_int64(2, object_id);
  stmt.bind_int64(3, flags);
  return stmt.run();
}

// Sets or clears the selected bit of an object's row.
orm::status select_object(orm::dbo& db, std::int64_t object_id, bool selected, int object_type) {
  std::int64_t flags = 0;
  bool exists = false;
  orm::status read = read_flags(db, object_type, object_id, flags, exists);
  if (!read.ok()) return read;
  if (!exists && !selected) return orm::status();
  flags = selected ? (flags | object_flag_selected) : (flags & ~object_flag_selected);
  return write_flags(db, object_type, object_id, flags, exists);
}

// Adds one to a song's count, or takes one away while it is above 0.
orm::status count_song(orm::dbo& db, std::int64_t song_id, bool add) {
  std::int64_t flags = 0;
  bool exists = false;
  orm::status read = read_flags(db, sync_item_song, song_id, flags, exists);
  if (!read.ok()) return read;
  if (!exists && !add) return orm::status();
  if (add)
    ++flags;
  else if (flags != 0)
    --flags;
  return write_flags(db, sync_item_song, song_id, flags, exists);
}

// A song whose count could not be written keeps its old count; the others
// go on.
void log_count_failure(const orm::status& counted, std::int64_t song_id) {
  if (!counted.ok())
    write_error_log("sync_item_command: the count of song %lli not written: %s",
                    static_cast<long long>(song_id), counted.to_string().c_str());
}

// Deletes a received song's file; only files in the folder that peers'
// transfers land in (setting p2p_path) are touched.
void remove_received_file(const std::string& file) {
  namespace fs = boost::filesystem;
  boost::system::error_code error;
  const fs::path folder = fs::weakly_canonical(
      fs::path(settings_store::instance().get_string(settings_keys::p2p_path)), error);
  if (error || folder.empty()) return;
  const fs::path target = fs::weakly_canonical(fs::path(file), error);
  if (error || target.parent_path() != folder) {
    write_log("sync_item_command: %s is not a received file, kept", file.c_str());
    return;
  }
  fs::remove(target, error);
}

// A song fetched from another device (it has no sync point, while its copy
// as the owner last sent it in const_songs has one) becomes remote again:
// the row points at the owner's sync point and file name once more and
// the local file goes. False for any other song.
bool make_remote_again(orm::dbo& db, std::int64_t song_id) {
  std::int64_t sync_point = 0;
  std::string filename;
  std::string local_file;
  {
    orm::sqlite3stmt copy(
        db.db(),
        "SELECT c.song_sp_id, c.song_filename, s.song_filename FROM const_songs c "
        "INNER JOIN songs s ON s.song_id = c.song_id WHERE c.song_id = ?1 AND "
        "s.song_sp_id IS NULL AND c.song_sp_id IS NOT NULL");
    copy.bind_int64(1, song_id);
    if (copy.step() != SQLITE_ROW) return false;
    sync_point = copy.column_int64(0);
    copy.get_string(1, filename);
    copy.get_string(2, local_file);
  }
  orm::sqlite3stmt update(
      db.db(), "UPDATE songs SET song_sp_id = ?1, song_filename = ?2 WHERE song_id = ?3");
  update.bind_int64(1, sync_point);
  update.bind_string(2, filename);
  update.bind_int64(3, song_id);
  const orm::status updated = update.run();
  if (!updated.ok()) {
    write_error_log("sync_item_command: cannot make song %lli remote: %s",
                    static_cast<long long>(song_id), updated.to_string().c_str());
    return false;
  }
  remove_received_file(local_file);
  return true;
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
    const orm::status stored = select_object(db, object_id, selected, object_type);
    if (!stored.ok()) {  // the selection is as it was; no count changes
      write.rollback(stored);
      return;
    }
    const orm::status committed = write.commit();
    if (!committed) {  // the selection is as it was; no count changes
      write_error_log("sync_item_command: selection not stored: %s", committed.to_string().c_str());
      return;
    }
  }
  std::vector<std::int64_t> songs;
  {
    orm::sqlite3stmt stmt(db.db(), query);
    stmt.bind_int64(1, object_id);
    int step = SQLITE_ROW;
    while ((step = stmt.step()) == SQLITE_ROW) songs.push_back(stmt.column_int64(0));
    if (step != SQLITE_DONE) {  // the new selection stays; no count changes
      write_error_log("sync_item_command: songs query failed: %s",
                      stmt.status_of(step).to_string().c_str());
      return;
    }
  }
  std::set<std::int64_t> remote_again;
  {
    orm::transaction write(db);
    for (std::int64_t song : songs) {
      if (selected) {
        log_count_failure(count_song(db, song, true), song);
        continue;
      }
      if (is_selected_for_sync(song, sync_item_song))
        log_count_failure(count_song(db, song, false), song);
      // A song that another selected object still holds keeps its file.
      if (is_selected_for_sync(song, sync_item_song)) continue;
      if (make_remote_again(db, song)) remote_again.insert(song);
    }
    const orm::status committed = write.commit();
    if (!committed) {
      write_error_log("sync_item_command: song counts not stored: %s",
                      committed.to_string().c_str());
    }
  }
  synchronization_manager::instance().notify_songs_changed(remote_again);
  download_list::instance().refresh();
}

void set_sync_selection(std::int64_t object_id, bool selected, int object_type) {
  async_queue::instance().add_sequential(new sync_item_command(object_id, selected, object_type));
}

}  // namespace core2
