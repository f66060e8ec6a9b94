#include "importer/start_importer_command.h"

#include "importer/importer_manager.h"

namespace core2 {

start_importer_command::start_importer_command(importer_id_t id,
                                               const import_progress_callback& progress,
                                               const import_done_callback& done)
    : discardable_command(command_table::start_importer, didDefault),
      _id(id),
      _progress(progress),
      _done(done) {}

void start_importer_command::execute() {
  importer_manager::instance().resume_deferred_start(_id, _progress, _done);
}

}  // namespace core2
