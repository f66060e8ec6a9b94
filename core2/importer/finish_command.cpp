/*
 * Closes an import run in one pass of execute(). The counts settle first, since the callback, the
 * choice between cleaner and barrier request, and the importer manager's bookkeeping all use the
 * same _imported.
 */
#include "importer/finish_command.h"

#include <boost/bind/bind.hpp>

#include "importer/importer_manager.h"
#include "json_rpc/json_empty_request.h"
#include "json_rpc/reassign_command.h"
#include "utils/core_status.h"
#include "utils/log.h"
#include "web_client/communication_manager.h"

namespace core2 {

finish_command::finish_command(const import_done_callback& done, int imported, int files, int db_id)
    : sequential_command(db_id, command_table::finish),
      _done(done),
      _imported(imported),
      _files(files) {}

void finish_command::execute() {
  importer_manager& manager = importer_manager::instance();
  int not_stored = 0;
  // The tally replaces the constructor's count: with 12 songs queued and all 12 refused, _imported
  // becomes 0, the failure signal gets 12 and the cleaner branch below runs.
  if (_tally) {
    _imported = _tally->stored.load();
    not_stored = _tally->not_stored.load();
  }
  if (not_stored > 0) {
    write_error_log("import: %d songs could not be stored; %d stored", not_stored, _imported);
    manager.report_import_failure(not_stored);
  }
  if (_done) _done(_imported, _files);

  if (_imported <= 0) {
    core_status::set(core_status::uploading, false);
    if (import_listener* l = manager.listener().get("start_cleaner")) l->start_cleaner(didDefault);
  } else {
    // At 60 it ranks behind the uploads' 70, so its completion can stand for the end of this
    // import's uploads.
    auto* barrier = new json_empty_request(
        boost::bind(&importer_manager::on_upload_songs_final, &manager, boost::placeholders::_1,
                    boost::placeholders::_2, boost::placeholders::_3),
        &on_reassign, barrier_priority);
    barrier->set_tag(db_id());
    barrier->set_value(_imported);
    communication_manager::instance().post(barrier);
  }

  // -1 on the count of running imports, and whether another still runs.
  const importer_manager::finished_import finished = manager.count_finished_import(_imported);
  // Uses the result of the count just made instead of asking again.
  if (finished.last) manager.end_import(finished);
}

}  // namespace core2
