/*
 * Deletes one song's rows from the upload table in a single transaction, which is rolled back when
 * the statement fails and otherwise committed, with either failure logged.
 */
#include "uploads/delete_song_upload_command.h"

#include <cinttypes>

#include "async_queue/command_table.h"
#include "core/dbo_manager.h"
#include "orm/sqlite3stmt.h"
#include "orm/transaction.h"
#include "utils/log.h"

namespace core2 {

delete_song_upload_command::delete_song_upload_command(std::int64_t song_id, int db_id)
    : sequential_command(db_id, command_table::delete_song_upload), _song_id(song_id) {}

void delete_song_upload_command::execute() {
  orm::dbo& db = dbo_manager::instance().dbo(db_id());
  orm::transaction t(db);
  orm::sqlite3stmt stmt(db.db(), "DELETE FROM song_uploads WHERE su_song_id = ?");
  stmt.bind_int64(1, _song_id);
  const int code = stmt.step();
  // A DELETE gives no rows, so SQLITE_DONE is its success code, also when nothing matched.
  if (code != SQLITE_DONE) {
    // The status is taken before the rollback, which needs it, and is used again for the log.
    const orm::status failure = stmt.status_of(code);
    t.rollback(failure);
    write_error_log("delete_song_upload_command::execute: song %" PRId64 ": %s", _song_id,
                    failure.to_string().c_str());
    return;
  }
  // The commit is explicit so that its own failure can be logged.
  const orm::status committed = t.commit();
  if (!committed)
    write_error_log("delete_song_upload_command::execute: song %" PRId64 ": commit failed: %s",
                    _song_id, committed.to_string().c_str());
}

}  // namespace core2
