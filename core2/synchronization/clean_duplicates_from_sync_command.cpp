#include "synchronization/clean_duplicates_from_sync_command.h"

#include <cstdint>
#include <string>

#include "async_queue/command_table.h"
#include "core/dbo_manager.h"
#include "music_library/playlists.h"
#include "orm/transaction.h"
#include "utils/log.h"

namespace core2 {
namespace {

// A remote song that a local song duplicates.
const char kRemoteDuplicatedLocally[] =
    "DELETE FROM songs WHERE song_id IN (SELECT t1.song_id FROM songs t1 INNER JOIN songs t2 "
    "USING(song_server_id) WHERE t1.song_sp_id NOT NULL AND t2.song_sp_id IS NULL AND "
    "COALESCE(t1.song_album_id,0) = COALESCE(t2.song_album_id,0) AND (t1.song_content_hash = "
    "t2.song_content_hash OR t2.song_content_hash*t1.song_content_hash = 0) AND t1.song_id <> "
    "t2.song_id)";

// Of two remote copies, the one without a content hash.
const char kRemoteWithoutHash[] =
    "DELETE FROM songs WHERE song_id IN (SELECT t1.song_id FROM songs t1 INNER JOIN songs t2 "
    "USING(song_server_id) WHERE t1.song_sp_id IS NOT NULL AND t2.song_sp_id IS NOT NULL AND "
    "COALESCE(t1.song_album_id,0) = COALESCE(t2.song_album_id,0) AND t1.song_content_hash = 0 "
    "AND t2.song_content_hash <> 0 AND t1.song_id <> t2.song_id)";

}  // namespace

clean_duplicates_from_sync_command::clean_duplicates_from_sync_command(int db_id)
    : discardable_command(command_table::clean_duplicates_from_sync, db_id) {}

void clean_duplicates_from_sync_command::execute() {
  clean_duplicates_from_sync(dbo_manager::instance().dbo(db_id()));
}

void clean_duplicates_from_sync(orm::dbo& db) {
  orm::transaction t(db);
  std::int64_t last_change = 0;
  if (!db.select_first_int64("SELECT MAX(cl_id) FROM change_log", last_change)) {
    write_error_log("clean_duplicates_from_sync_command::execute: really bad error");
    return;
  }
  // Both deletions remove remote songs only: a library without any (every
  // library not synchronised, and every rescan of one) is not joined with
  // itself for nothing.
  std::int64_t remote = 0;
  if (!db.select_first_int64("SELECT EXISTS (SELECT 1 FROM songs WHERE song_sp_id IS NOT NULL)",
                             remote))
    remote = 1;  // not known: look
  int removed = 0;
  if (remote != 0 && db.exec(kRemoteDuplicatedLocally)) removed += db.changes();
  if (remote != 0 && db.exec(kRemoteWithoutHash)) removed += db.changes();
  if (removed > 0) update_playlist_counts(db, 0);
  const orm::status forgotten = db.run({"DELETE FROM change_log WHERE cl_id > ?", {last_change}});
  if (!forgotten) {
    write_error_log("clean_duplicates_from_sync_command::execute: change log: %s",
                    forgotten.to_string().c_str());
  }
}

}  // namespace core2
