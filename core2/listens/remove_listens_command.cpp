/*
 * Deletes the listed rows in one transaction and then gives up their claims in listens_in_flight,
 * whether the deletion worked or not.
 */
#include "listens/remove_listens_command.h"

#include "core/dbo_manager.h"
#include "dbschema/song_listen.h"
#include "listens/listens_in_flight.h"
#include "orm/transaction.h"
#include "utils/log.h"

namespace core2 {

remove_listens_command::remove_listens_command(std::vector<std::int64_t> listen_ids, int db_id)
    : sequential_command(db_id, command_table::remove_listens),
      _listen_ids(std::move(listen_ids)) {}

void remove_listens_command::execute() {
  std::vector<song_listen> rows(_listen_ids.size());
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].listen_id = _listen_ids[i];
  orm::dbo& db = dbo_manager::instance().dbo(db_id());
  {
    // The block ends the transaction before the release below. Released earlier, rows not yet
    // deleted could be claimed and sent again by another upload.
    orm::transaction t(db);
    const orm::query_result removed = db.remove_all(rows);
    if (!removed) {
      // The first failed row's reason: the rows after it ran on.
      const orm::status& failure = removed.status();
      write_error_log("remove_listens_command::execute: couldn't delete %zu listens: %s",
                      rows.size(), failure.message().c_str());
      // Brings back the rows that were deleted around the failed one.
      t.rollback(failure);
    }
  }
  listens_in_flight::release(db_id(), _listen_ids);
}

}  // namespace core2
