#include "uploads/upload_songs_final_command.h"

#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "synchronization/sync_blocker.h"
#include "synchronization/synchronization_manager.h"
#include "uploads/upload_listener.h"
#include "utils/core_status.h"

namespace core2 {
namespace {

constexpr int kSyncFrom = 2;

}  // namespace

upload_songs_final_command::upload_songs_final_command(bool start_sync, int db_id)
    : discardable_command(command_table::upload_songs_final, db_id), _start_sync(start_sync) {}

void upload_songs_final_command::execute() {
  core_status::set(core_status::uploading, false);
  if (_start_sync && settings_store::instance().get_bool(settings_keys::is_logged_account))
    synchronization_manager::instance().start_timer(kSyncFrom, 0);
  // The pass is over: the cleaner gives back the sync blocker its import or
  // upload check took; those of the passes this command superseded go
  // back here.
  for (int pass = 1; pass < _passes; ++pass) sync_blocker::adopt_pass().give_back();
  if (upload_listener* l = upload_listener::slot().get("start_cleaner"))
    l->start_cleaner(didDefault);
}

void upload_songs_final_command::on_discard(discardable_command* replacement) {
  // Only upload_songs_final_command carries this command's key.
  auto* next = static_cast<upload_songs_final_command*>(replacement);
  next->_passes += _passes;
  next->_start_sync = next->_start_sync || _start_sync;
}

}  // namespace core2
