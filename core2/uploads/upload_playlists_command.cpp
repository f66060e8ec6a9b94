/*
 * Gathers the marked playlists and their songs from the database and posts them to the web service
 * as a single request. One query reads the ids and names up front, then a second one, prepared
 * once, runs for each playlist to list its songs. A failed first read or an empty result ends the
 * command before a request is built.
 */
#include "uploads/upload_playlists_command.h"

#include <memory>
#include <utility>
#include <vector>

#include "json_rpc/reassign_command.h"
#include "uploads/upload_completions.h"
#include "uploads/upload_playlists_request.h"
#include "core/dbo_manager.h"
#include "dbschema/playlist_flags.h"
#include "orm/sqlite3stmt.h"
#include "utils/log.h"
#include "web_client/communication_manager.h"

namespace core2 {

upload_playlists_command::upload_playlists_command(int db_id)
    : discardable_command(command_table::upload_playlists, db_id) {}

void upload_playlists_command::execute() {
  orm::dbo& db = dbo_manager::instance().dbo(db_id());
  std::vector<std::pair<std::int64_t, std::string>> playlists;
  const orm::query_result read = db.select_id_string_pairs(
      "SELECT playlist_id, playlist_name FROM playlists WHERE "
      "playlist_flags & " HV_SQL_PLAYLIST_UPLOADED " = " HV_SQL_PLAYLIST_UPLOADED,
      playlists);
  if (!read) {
    write_error_log("upload_playlists_command::execute: %s", read.status().message().c_str());
    return;
  }
  if (playlists.empty()) return;

  auto request = std::make_unique<upload_playlists_request>(&on_upload_playlists, &on_reassign);
  // The inner join leaves out playlist entries whose song row is gone. A playlist without songs is
  // still sent, with an empty list.
  orm::sqlite3stmt songs(db.db(),
                         "SELECT songs.song_server_id FROM songs INNER JOIN playlist_songs "
                         "ON songs.song_id = playlist_songs.pls_song_id "
                         "WHERE playlist_songs.pls_playlist_id = ? "
                         "ORDER BY playlist_songs.pls_song_order");
  for (const auto& playlist : playlists) {
    upload_playlist_json_t entry;
    entry.name = playlist.second;
    // The guard lives for one round of the loop, because SQLite refuses new bindings on a stepped
    // statement until it is reset.
    orm::statement_reset after_use(songs);
    songs.bind_int64(1, playlist.first);
    while (songs.step() == SQLITE_ROW) {
      std::string id;
      songs.get_string(0, id);
      entry.songs.push_back(std::move(id));
    }
    request->playlists().push_back(std::move(entry));
  }
  // The tag must be set before the post, since release() ends this function's ownership of the
  // request.
  request->set_tag(db_id());
  communication_manager::instance().post(request.release());
}

}  // namespace core2
