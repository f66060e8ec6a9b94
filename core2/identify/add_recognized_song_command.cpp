/*
 * Turns one recognition response into a stored row and then reports the result. execute() settles
 * first which pending identification the response belongs to, since the row takes its file path
 * from the keeper. The insert runs in a transaction of its own. Artwork, the identification's
 * completion and the list refresh follow only after the commit, so they never announce a row that
 * was not stored.
 */
#include "identify/add_recognized_song_command.h"

#include <ctime>

#include "core/dbo_manager.h"
#include "dbschema/recognized_song.h"
#include "dbschema/song.h"
#include "identify/identify_keeper.h"
#include "music_library/collection_changes.h"
#include "music_library/collections_manager.h"
#include "orm/transaction.h"
#include "uploads/artwork_demand_listener.h"
#include "utils/log.h"

namespace core2 {
// The base class is initialised first and reads the tag through the raw pointer, so `response`
// must not be null.
add_recognized_song_command::add_recognized_song_command(song_recognize_response* response,
                                                         boost::optional<std::int64_t> key)
    : sequential_command(database_or_default(response->tag()), command_table::add_recognized_song),
      _response(response),
      _key(key) {}

void add_recognized_song_command::execute() {
  const server_tags& tags = _response->song();
  identify_keeper& keeper = identify_keeper::instance();
  // An answer whose identification has already ended (a late reply of a
  // retried request) is stored all the same, without a completion.
  boost::optional<std::int64_t> key =
      _key ? _key : keeper.find_by_upload_id(_response->uploaded_song_id());
  // An empty upload id counts as ended, for a key passed in as well as one looked up; clearing the
  // key makes the later steps skip the keeper.
  if (key && keeper.upload_id(*key).empty()) key = boost::none;
  if (!key)
    write_error_log(
        "add_recognized_song_command::execute: no pending identification for upload %s; the "
        "song is stored without one",
        _response->uploaded_song_id().c_str());
  recognized_song row;
  row.rs_server_id = tags.song_id;
  row.rs_title = tags.title;
  if (key) row.rs_file_name = keeper.path(*key);
  row.rs_album_name = tags.album;
  row.rs_artist_name = tags.artist;
  row.rs_date = static_cast<std::int64_t>(std::time(nullptr));
  orm::dbo& db = dbo_manager::instance().dbo(db_id());
  bool inserted;
  {
    // Commit is tried only after a successful insert, and a failed commit counts as a failed
    // insert.
    orm::transaction t(db);
    orm::row_inserter<recognized_song> inserter(db.proxy(), true);
    inserted = db.exec_insert(inserter, row) && t.commit();
  }
  if (!inserted) {
    write_error_log(
        "add_recognized_song_command::execute: couldn't insert recognized song: title = %s, "
        "path = %s",
        row.rs_title.c_str(), row.rs_file_name.c_str());
    if (key) keeper.finish(*key, -3, -1);
    return;
  }
  // Set only past the failure return, so inserted_id() stays 0 when nothing was stored.
  _inserted_id = row.rs_id;
  if (!tags.song_id.empty()) {
    // Only the server id of the record is read.
    song demand;
    // This is the identification's key, not rs_id.
    demand.song_id = key ? *key : 0;
    demand.song_server_id = tags.song_id;
    if (artwork_demand_listener* l = artwork_demand_listener::slot().get("fetch_artwork"))
      l->fetch_artwork(demand, didDefault);
  }
  if (key) keeper.finish(*key, 0, row.rs_id);
  collection_changes changes;
  changes.recognized_songs().insert(0);
  collections_manager::instance().on_objects_changed(changes);
}

}  // namespace core2
