/*
 * Runs a fixed list of SQL steps through run_wipe inside one transaction, which is committed whole
 * or rolled back at the first failed step, and announces the library change only after the commit.
 */
#include "account/void_account.h"

#include "account/account_wipe.h"
#include "core/database_id.h"
#include "core/dbo_manager.h"
#include "dbschema/change_log_codes.h"
#include "orm/transaction.h"
#include "synchronization/synchronization_manager.h"
#include "utils/log.h"

namespace core2 {

bool forget_void_account() {
  // The playlist entries go before the songs because their subquery finds them through the songs
  // rows; the other way round it would match none. The recount comes after both deletions, so that
  // it counts what is left.
  static const char* const kSteps[] = {
      "DELETE FROM playlist_songs WHERE pls_song_id IN "
      "(SELECT song_id FROM songs WHERE song_sp_id NOTNULL)",
      "DELETE FROM songs WHERE song_sp_id NOTNULL",
      "DELETE FROM sync_points",
      nullptr,  // the playlists' song counts
      "UPDATE songs SET song_server_id = NULL, song_upload_id = NULL",
      "DELETE FROM song_uploads",
      "DELETE FROM object_flags",
      "DELETE FROM kv_store WHERE kv_key = 'user_id'",
      "DELETE FROM kv_store WHERE kv_key = 'account'",
      "UPDATE kv_store SET kv_value = 'false' WHERE kv_key = 'is_trusted'",
      "UPDATE kv_store SET kv_value = 'false' WHERE kv_key = 'is_logged_account'",
      // Last before the mark: the steps above are logged as they change
      // rows, and the log must start again from the mark alone.
      "DELETE FROM change_log",
      HV_SQL_CHANGE_LOG_SEED_ROW,
  };
  orm::dbo& db = dbo_manager::instance().dbo(didDefault);
  {
    orm::transaction t(db);
    const orm::status wiped = run_wipe(db, "forget_void_account", kSteps, wipe_stops_at_failure);
    if (!wiped.ok()) {
      t.rollback(wiped);
      return false;
    }
    if (!t.commit()) {
      write_error_log("forget_void_account: the commit failed");
      return false;
    }
  }
  write_log("forget_void_account: the account was forgotten");
  // Outside the transaction's block, so listeners are told only of changes already committed; both
  // failure paths return before it.
  synchronization_manager::instance().notify_library_changed();
  return true;
}

}  // namespace core2
