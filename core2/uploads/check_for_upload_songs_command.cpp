/*
 * Reads the songs that have no server id and posts them to the web service in batches, followed by
 * one closing request. Missing content hashes are computed and stored batch by batch on the way.
 * The uploading status is set before the first post and is not cleared here on that path, since
 * the requests are answered later through their completions. The sync blocker is likewise left to
 * the pass and not released at the end of the method.
 */
#include "uploads/check_for_upload_songs_command.h"

#include <algorithm>
#include <vector>

#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "dbschema/song.h"
#include "json_rpc/json_empty_request.h"
#include "json_rpc/login_state.h"
#include "json_rpc/reassign_command.h"
#include "orm/transaction.h"
#include "synchronization/sync_blocker.h"
#include "uploads/content_hasher.h"
#include "uploads/upload_completions.h"
#include "uploads/upload_listener.h"
#include "uploads/upload_songs_request.h"
#include "utils/core_status.h"
#include "utils/log.h"
#include "web_client/communication_manager.h"

namespace core2 {
namespace {

// The outer joins keep songs that have no album, artist or genre set; inner joins would leave them
// out of the upload.
const char kSongsWithoutServerId[] =
    "SELECT songs.*, artists.*, albums.*, genre_sets.* FROM songs "
    "LEFT JOIN albums ON songs.song_album_id = albums.album_id "
    "LEFT JOIN artists ON songs.song_artist_id = artists.artist_id  "
    "LEFT JOIN genre_sets ON songs.song_genset_id = genre_sets.genset_id "
    "WHERE songs.song_server_id ISNULL";

}  // namespace

check_for_upload_songs_command::check_for_upload_songs_command(int db_id)
    : discardable_command(command_table::check_for_upload_songs, db_id) {}

void check_for_upload_songs_command::execute() {
  const std::string user = settings_store::instance().get_string(settings_keys::user_id);
  // This return comes before the blocker is taken and the status is touched, so there is nothing
  // to undo.
  if (!is_device_logged_in()) return;

  orm::dbo& db = dbo_manager::instance().dbo(db_id());
  std::vector<song> songs;
  const orm::query_result read = db.select_list(kSongsWithoutServerId, songs);
  if (!read)
    write_error_log("check_for_upload_songs_command::execute: %s", read.status().message().c_str());

  // Given back by the cleaner that the pass ends with.
  sync_blocker(sync_blocker::taking::always).leave_to_pass();
  // Without songs no closing request is posted, so the steps its completion would lead to are done
  // here.
  if (songs.empty()) {
    core_status::set(core_status::uploading, false);
    if (upload_listener* l = upload_listener::slot().get("start_cleaner"))
      l->start_cleaner(didDefault);
    return;
  }

  core_status::set(core_status::uploading, true);
  communication_manager& comm = communication_manager::instance();
  // 250 songs make three requests, for the indexes 0 to 99, 100 to 199 and 200 to 249; std::min
  // cuts the last one short.
  for (std::size_t first = 0; first < songs.size(); first += batch_size) {
    const std::size_t last = std::min(songs.size(), first + batch_size);
    auto* request = new upload_songs_request(&on_upload_songs, &on_reassign);
    request->songs().reserve(last - first);
    std::vector<song> hashed;
    for (std::size_t i = first; i < last; ++i) {
      song& row = songs[i];
      request->songs().push_back(make_upload_entry(row));
      if (row.song_content_hash != 0) continue;
      // The unsigned hash is stored as a signed number with the same bits, so 0xFFFFFFFF becomes
      // -1. Tests must compare with 0, not look for a positive value.
      row.song_content_hash = static_cast<std::int32_t>(content_hasher::hash_of(row.song_filename));
      // A hash that is still 0 is not written, so the song is tried again if a later pass finds
      // it.
      if (row.song_content_hash != 0) hashed.push_back(row);
    }
    if (!hashed.empty()) {
      // One transaction covers the batch's hashes, and its block ends before the request is
      // posted. A failed update is logged and the batch is sent all the same.
      orm::transaction t(db);
      const orm::query_result stored = db.update_all(hashed);
      if (!stored)
        write_error_log("check_for_upload_songs_command::execute: %s",
                        stored.status().to_string().c_str());
    }
    request->set_user_id(user);
    request->set_tag(db_id());
    // The request is not touched or deleted here once it is posted, so everything must be set on
    // it before.
    comm.post(request);
  }

  auto* closing = new json_empty_request(&on_upload_songs_final, &on_reassign, closing_priority);
  closing->set_value(0);  // no start-sync: nothing changed for the other devices
  // The closing request carries the same database id as the batches.
  closing->set_tag(db_id());
  comm.post(closing);
}

}  // namespace core2
