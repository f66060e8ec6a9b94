/*
 * Builds a diff database file for a peer and passes the outcome to the feeder record. execute runs
 * claim, build and publish in that order: claim and publish change the shared state under the
 * peer-to-peer mutex, while build works without it, so the transfer can end in the meantime and
 * publish has to look at the state again.
 */
#include "synchronization/diff_db_command.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <mutex>

#include <boost/filesystem.hpp>

#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "p2p/p2p_manager.h"
#include "synchronization/db_diff.h"
#include "synchronization/download_list.h"
#include "synchronization/sync_blocker.h"
#include "synchronization/synchronization_manager.h"
#include "utils/log.h"

namespace core2 {
namespace {

// A failed removal is ignored: the error_code overload reports it instead of throwing.
void remove_file(const std::string& path) {
  boost::system::error_code ignored;
  if (!path.empty()) boost::filesystem::remove(path, ignored);
}

}  // namespace

// Tests explicit ASCII ranges, so dots, slashes, spaces and non-ASCII bytes drop out: "../a b"
// becomes "ab". The result can be empty.
std::string safe_file_name_part(const std::string& text) {
  std::string out;
  for (char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
        c == '-')
      out += c;
  }
  return out;
}

diff_db_command::diff_db_command(const std::string& session_id, const std::string& peer_user_id,
                                 const std::string& position, feeder_data* feeder)
    : sequential_command(didDefault, command_table::diff_db),
      _session_id(session_id),
      _peer_user_id(peer_user_id),
      _position(position),
      _feeder(feeder) {
  mutex_guard guard(p2p_manager::instance().mutex());
  if (_feeder != nullptr) _feeder->diff_state = &_diff_state;
}

diff_db_command::~diff_db_command() {
  // The address comparison leaves a record alone that points at another state word.
  mutex_guard guard(p2p_manager::instance().mutex());
  // Overtaken: the feeder side has deleted the record or is deleting it.
  if (_diff_state != overtaken && _feeder != nullptr && _feeder->diff_state == &_diff_state)
    _feeder->diff_state = nullptr;
}

void diff_db_command::execute() {
  if (!claim()) return;
  publish(build());
}

bool diff_db_command::claim() {
  mutex_guard guard(p2p_manager::instance().mutex());
  if (_diff_state != queued) {
    if (_diff_state == cancelled) {
      // The record is this command's to delete now; the null pointer keeps the destructor from
      // reading it afterwards.
      delete _feeder;
      _feeder = nullptr;
    }
    return false;
  }
  _diff_state = running;
  return true;
}

int diff_db_command::build() {
  write_log("diff_db_command::execute");
  long long n = 0;
  // Text without a leading number counts as 0, while "12x" gives 12.
  if (std::sscanf(_position.c_str(), "%lld", &n) != 1) n = 0;

  settings_store& settings = settings_store::instance();
  const boost::filesystem::path folder = settings.get_string(settings_keys::p2p_path);
  const std::string name = safe_file_name_part(_peer_user_id) + "_" +
                           std::to_string(static_cast<long long>(std::time(nullptr))) + ".send";
  _path = (folder / name).string();

  boost::system::error_code error;
  if (boost::filesystem::exists(_path, error)) {
    boost::filesystem::remove(_path, error);
    if (error) {
      write_error_log("diff_db_command::execute: cannot delete db file");
      return -1;
    }
  }
  synchronization_manager& sync = synchronization_manager::instance();
  // Held until build returns, so it also covers the state_changed check.
  const sync_blocker blocker(sync_blocker::taking::if_allowed);
  if (!blocker.held()) {
    // Busy, not failed: the asker reads "resource not available", as when
    // the feeder finds sync blocked, and this device asks its peers to
    // pull once it is done.
    write_log("diff_db_command::execute: sync not allowed");
    sync.start_timer(2, 0);
    return 0;
  }
  settings.set_string(settings_keys::is_syncing, "true", false);
  // Reset before the diff, so that a change reported afterwards came after this point.
  sync.reset_state_changed();
  const int diff = db_diff(dbo_manager::instance().dbo(didDefault), _path, n, false);
  settings.set_string(settings_keys::is_syncing, "false", false);
  int result;
  // Asked first: a change during the run gives 0 even when db_diff failed.
  if (sync.state_changed()) {
    write_log("diff_db_command::execute: db may has changed, discard diff");
    result = 0;
  } else if (diff < 0) {
    write_error_log("diff_db_command::execute: db_diff returned %i", diff);
    result = -1;
  } else if (diff > 0) {
    write_log("diff_db_command::execute: diff created");
    result = 1;
  } else {
    write_log("diff_db_command::execute: db is empty");
    result = 0;
  }
  return result;
}

void diff_db_command::publish(int result) {
  p2p_manager& p2p = p2p_manager::instance();
  bool handed_over = false;
  {
    mutex_guard guard(p2p.mutex());
    if (_diff_state == running) {
      // Leaving the running state under the mutex, together with filling the record, makes the
      // handover one step for whoever takes the mutex next.
      _diff_state = queued;
      handed_over = true;
      if (_feeder != nullptr) {
        if (result == 1) _feeder->file_path = _path;
        _feeder->done = true;
        _feeder->result = result;
        // The feeder-finished callback gives the pause back, also when it
        // runs before the pause below.
        _feeder->paused_downloads = true;
      }
    } else if (_diff_state == cancelled) {
      delete _feeder;
      _feeder = nullptr;
    }
  }
  // The file is kept only when handed over with result 1; otherwise nobody would be told its path.
  if (!handed_over || result != 1) remove_file(_path);
  if (!handed_over) return;
  // The mutex is released by now, so only the pointer is tested and the record is not read.
  if (_feeder != nullptr) download_list::instance().pause(true);
  p2p.resume_feeder(_session_id);
}

}  // namespace core2
