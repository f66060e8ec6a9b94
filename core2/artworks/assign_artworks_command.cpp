/*
 * Assigns one downloaded image file to the songs with the given server ids, or to a recognised
 * song when a single id matches no library song. The result code tells the completion which case
 * applied: 0 for library songs, 1 for a recognised song, negative or write_failed otherwise.
 * Collections are told of the change only after the database write has succeeded.
 */
#include "artworks/assign_artworks_command.h"

#include "artworks/artwork_assignment.h"
#include "artworks/artwork_manager.h"
#include "core/dbo_manager.h"
#include "music_library/collections_manager.h"
#include "orm/sqlite3stmt.h"
#include "utils/log.h"

namespace core2 {

assign_artworks_command::assign_artworks_command(std::vector<std::string> server_ids,
                                                 std::string file_path, const completion& done,
                                                 int db_id)
    : sequential_command(db_id, command_table::assign_artworks),
      _server_ids(std::move(server_ids)),
      _file_path(std::move(file_path)),
      _done(done) {}

void assign_artworks_command::execute() {
  songs_artworks_t list;
  const int result = assign(list);
  // The completion runs on failure too; the list is then empty, because assign fills it only after
  // a successful write.
  if (_done) _done(result, db_id(), list);
}

int assign_artworks_command::assign(songs_artworks_t& list) {
  if (_server_ids.empty()) return -1;
  artwork_manager& manager = artwork_manager::instance();
  // Pending marks go before any database work, so even a failed assignment leaves the ids free to
  // be asked again.
  for (const std::string& id : _server_ids) manager.clear_pending(id);

  orm::dbo& db = dbo_manager::instance().dbo(db_id());
  std::vector<artwork_song> songs;
  const orm::status found = find_songs_by_server_ids(db, _server_ids, songs);
  if (!found.ok()) {
    write_error_log("assign_artworks_command::execute: songs query failed: %s",
                    found.to_string().c_str());
    return write_failed;
  }
  collection_changes changes;
  int result;
  if (!songs.empty()) {
    const orm::status assigned = assign_artwork_file(db, _file_path, songs);
    if (!assigned.ok()) {
      write_error_log("assign_artworks_command::execute: cannot assign %s: %s", _file_path.c_str(),
                      assigned.to_string().c_str());
      return write_failed;
    }
    add_song_changes(songs, changes);
    // The list is built from the rows found, not the ids given: for ids A and B with only A in the
    // library, it holds A alone and the result is still 0.
    for (const artwork_song& s : songs)
      list.emplace_back(s.server_id, std::make_pair(s.song_id, _file_path));
    result = 0;
  } else if (_server_ids.size() > 1) {
    return -2;
  } else {
    // The inner block ends the SELECT statement's life before the assignment writes to the same
    // database.
    std::int64_t rs_id = 0;
    {
      orm::sqlite3stmt find(db.db(), "SELECT rs_id FROM recognized_songs WHERE rs_server_id = ?");
      find.bind_string(1, _server_ids.front());
      const int code = find.step();
      if (code == SQLITE_DONE) return -3;
      if (code != SQLITE_ROW) {
        write_error_log("assign_artworks_command::execute: recognised songs query failed: %s",
                        find.status_of(code).to_string().c_str());
        return write_failed;
      }
      rs_id = find.column_int64(0);
    }
    const orm::status assigned = assign_recognized_artwork(db, rs_id, _file_path);
    if (!assigned.ok()) {
      write_error_log("assign_artworks_command::execute: cannot assign %s: %s", _file_path.c_str(),
                      assigned.to_string().c_str());
      return write_failed;
    }
    changes.recognized_songs().insert(rs_id);
    list.emplace_back(_server_ids.front(), std::make_pair(rs_id, _file_path));
    result = 1;
  }
  collections_manager::instance().on_objects_changed(changes);
  return result;
}

}  // namespace core2
