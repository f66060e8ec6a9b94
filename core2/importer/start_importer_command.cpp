/*
 * Carries a postponed start through the queue: the constructor stores its arguments, and execute
 * gives them to the importer manager.
 */
#include "importer/start_importer_command.h"

#include <utility>

#include "importer/importer_manager.h"

namespace core2 {

// The callbacks are copied, so the caller's own may be gone by the time execute runs.
start_importer_command::start_importer_command(importer_id_t id,
                                               const import_progress_callback& progress,
                                               const import_done_callback& done,
                                               std::shared_ptr<waiting_start> waiting)
    : discardable_command(command_table::start_importer, didDefault),
      _id(id),
      _progress(progress),
      _done(done),
      _waiting(std::move(waiting)) {}

void start_importer_command::execute() {
  importer_manager::instance().resume_deferred_start(_id, _progress, _done, _waiting);
}

}  // namespace core2
