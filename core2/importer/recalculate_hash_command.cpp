/*
 * Selects the local songs without a content hash, hashes their files one after another, and writes
 * back only the rows that got one; the synchronisation manager hears of it after the commit.
 */
#include "importer/recalculate_hash_command.h"

#include <vector>

#include "core/dbo_manager.h"
#include "dbschema/song.h"
#include "importer/content_hash.h"
#include "orm/transaction.h"
#include "synchronization/synchronization_manager.h"
#include "utils/log.h"

namespace core2 {

recalculate_hash_command::recalculate_hash_command(int db_id)
    : sequential_command(db_id, command_table::recalculate_hash) {}

void recalculate_hash_command::execute() {
  orm::dbo& db = dbo_manager::instance().dbo(db_id());
  std::vector<song> songs;
  const orm::query_result read = db.select_list(
      "SELECT * FROM songs WHERE song_content_hash = 0 AND song_sp_id IS NULL", songs);
  // The songs read before a failure are hashed; the rest wait for the next run.
  if (!read) {
    write_error_log("recalculate_hash_command: %s", read.status().to_string().c_str());
  }
  if (songs.empty()) return;

  std::vector<song> hashed;
  for (song& s : songs) {
    s.song_content_hash = static_cast<std::int32_t>(get_song_hash(s.song_filename));
    if (s.song_content_hash != 0) hashed.push_back(std::move(s));
  }
  if (hashed.empty()) return;

  bool all_updated;
  {
    // Opened only after the loop above, so no write transaction is held while the song files are
    // read.
    orm::transaction t(db);
    all_updated = db.update_all(hashed);
    // The commit is tried even when update_all reported a failure; either failure skips the
    // notifications below.
    if (!t.commit()) all_updated = false;
  }
  if (!all_updated) return;
  synchronization_manager::instance().notify_library_changed();
  synchronization_manager::instance().start_timer(2, 0);
}

}  // namespace core2
