/*
 * Fills both directions of a mood map in one pass: local song ids into each mood, and mood indices
 * into each song's map entry. One prepared statement serves all lookups, and a database error ends
 * the pass at once. The completion is called in either case and gets references to the command's
 * own members, so it may swap their contents out.
 */
#include "moods/get_song_ids_command.h"

#include <sqlite3.h>

#include "core/dbo_manager.h"
#include "moods/mood_manager.h"
#include "orm/sqlite3stmt.h"
#include "utils/log.h"

namespace core2 {

get_song_ids_command::get_song_ids_command(int db_id, std::vector<mood> moods, song_moods_map map,
                                           completion done)
    : sequential_command(db_id, command_table::get_song_ids),
      _moods(std::move(moods)),
      _map(std::move(map)),
      _done(std::move(done)) {}

bool get_song_ids_command::translate() {
  orm::dbo& db = dbo_manager::instance().dbo(db_id());
  orm::sqlite3stmt stmt(db.db());
  const int prepared = stmt.prepare("SELECT song_id FROM songs WHERE song_server_id = ?");
  if (prepared != SQLITE_OK) {
    write_error_log("get_song_ids_command::execute: %s",
                    stmt.status_of(prepared).to_string().c_str());
    return false;
  }
  for (std::uint32_t index = 0; index < _moods.size(); ++index) {
    mood& m = _moods[index];
    for (const std::string& server_id : m.server_songs) {
      // Resets the statement at the end of each round, on every path, so that it can be bound and
      // stepped again.
      orm::statement_reset after_use(stmt);
      stmt.bind_string(1, server_id);
      const int step = stmt.step();
      if (step == SQLITE_ROW) {
        const std::int64_t song_id = stmt.column_int64(0);
        m.songs.push_back(song_id);
        // Moods are visited by rising index, so a song found in moods 0 and 3 gets the entry 0, 3.
        _map[song_id].push_back(index);
      } else if (step != SQLITE_DONE) {
        write_error_log("get_song_ids_command::execute: %s",
                        stmt.status_of(step).to_string().c_str());
        return false;
      }
    }
  }
  return true;
}

void get_song_ids_command::execute() {
  const int result = translate() ? 0 : mood_manager::internal_error;
  if (_done) _done(result, _moods, _map);
}

}  // namespace core2
