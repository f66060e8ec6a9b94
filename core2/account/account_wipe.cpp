/*
 * Runs a list of SQL statements in order and hands back the first failure, so that the caller can
 * roll back its transaction.
 */
#include "account/account_wipe.h"

#include "music_library/playlists.h"
#include "utils/log.h"

namespace core2 {

orm::status run_wipe(orm::dbo& db, const char* who, const char* const* steps, std::size_t count,
                     wipe_failure_policy policy) {
  orm::status first_failure;
  for (std::size_t i = 0; i < count; ++i) {
    const char* step = steps[i];
    if (step == nullptr) {
      update_playlist_counts(db, -1);
      continue;
    }
    const orm::status done = db.exec(step);
    if (done.ok()) continue;
    write_error_log("%s: %s: %s", who, step, done.to_string().c_str());
    // Keeps the earliest failure: if steps 2 and 4 fail under wipe_takes_every_step, both are
    // logged and the status of step 2 is returned.
    if (first_failure.ok()) first_failure = done;
    if (policy == wipe_stops_at_failure) break;
  }
  return first_failure;
}

}  // namespace core2
