/*
 * Turns the reassignments of a reply into database updates: on_reassign moves the entries into a
 * queued command, whose execute later runs one prepared update per entry inside a single
 * transaction.
 */
#include "json_rpc/reassign_command.h"

#include "async_queue/async_queue.h"
#include "async_queue/prepared_statements.h"
#include "core/dbo_manager.h"
#include "orm/result.h"
#include "orm/transaction.h"
#include "utils/log.h"
#include "utils/log_text.h"
#include "web_client/json_error.h"

namespace core2 {

reassign_command::reassign_command(std::vector<reassign_entry> entries, int db_id)
    : sequential_command(db_id, command_table::reassign), _entries(std::move(entries)) {}

void reassign_command::execute() {
  orm::dbo& db = dbo_manager::instance().dbo(db_id());
  prepared_statements::statement_set& statements = prepared_statements::instance().get(db_id());
  orm::transaction t(db);
  // Entries apply in list order, so A to B followed by B to C leaves a song that had A with C.
  for (const reassign_entry& entry : _entries) {
    auto update = statements[prepared_statements::server_ids_by_server_id];
    update->bind_string(1, entry.new_id);
    update->bind_string(2, entry.upload_id);
    update->bind_string(3, entry.old_id);
    const orm::status updated = update->run();
    // A failed update is only logged; the loop goes on to the remaining entries.
    if (!updated.ok())
      write_error_log("reassign: %s not updated: %s", log_text(entry.old_id).c_str(),
                      updated.to_string().c_str());
  }
}

void on_reassign(json_response* response, json_error* error, bool& /*keep*/) {
  if (response != nullptr) {
    // The command owns the entries by now, so it does not need the response, which is not kept
    // here.
    async_queue::instance().add_sequential(
        new reassign_command(response->take_reassign(), database_or_default(response->tag())));
  } else if (error != nullptr) {
    write_error_log("reassign: message = %s", log_text(error->message()).c_str());
  } else {
    write_error_log("reassign internal error");
  }
}

}  // namespace core2
