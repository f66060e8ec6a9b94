/*
 * Gathers upload entries while a batch is being stored, then announces the batch and sends them.
 * The request is created with the command and given up in execute(), so entries can only be added
 * or dropped before that.
 */
#include "importer/import_command.h"

#include <utility>

#include <boost/bind/bind.hpp>

#include "importer/importer_manager.h"
#include "json_rpc/login_state.h"
#include "json_rpc/reassign_command.h"
#include "synchronization/synchronization_manager.h"
#include "utils/core_status.h"
#include "web_client/communication_manager.h"

namespace core2 {

import_command::import_command(const import_progress_callback& progress, int db_id)
    : sequential_command(db_id, command_table::import),
      _progress(progress),
      _request(std::make_unique<upload_songs_request>(
          boost::bind(&importer_manager::on_upload_songs, &importer_manager::instance(),
                      boost::placeholders::_1, boost::placeholders::_2, boost::placeholders::_3),
          &on_reassign)) {}

import_command::~import_command() = default;

void import_command::add_upload_entry(song& row) {
  // _request is null once execute() has moved it out; later entries are ignored.
  if (_request) _request->songs().push_back(make_upload_entry(row));
}

void import_command::drop_upload_entries() {
  if (_request) _request->songs().clear();
}

void import_command::execute() {
  // Called once per command.
  import_progress_callback progress;
  // Swapping empties the member, so a repeated call could not report progress twice.
  progress.swap(_progress);
  if (progress) progress(0);

  synchronization_manager::instance().notify_library_changed();

  std::unique_ptr<upload_songs_request> request = std::move(_request);
  // A request that fails this test is destroyed with its entries on return.
  if (request && !request->songs().empty() && is_device_logged_in()) {
    request->set_tag(db_id());
    // release() gives up ownership, so request must not be used after this line.
    communication_manager::instance().post(request.release());
    core_status::set(core_status::uploading, true);
  }
}

}  // namespace core2
