/*
 * Brings a peer's database file into the library in stages: execute() calls merge(), which rejects
 * bad files, then runs db_merger while holding the import mutex and a sync blocker, and finally
 * calls follow_ups(). The code merge() returns is what execute() reports, except kDeferred, which
 * is kept silent because a later command on the same file will report. _keep_file decides who owns
 * the received file: while it is false this command deletes it, and once it is true the file
 * belongs to the command posted later.
 */
#include "sync_merge/merge_db_command.h"

#include <ctime>
#include <mutex>
#include <vector>

#include <boost/filesystem.hpp>

#include "async_queue/async_queue.h"
#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "dbschema/db_schema.h"
#include "importer/import_mutex.h"
#include "json_rpc/reassign_command.h"
#include "music_library/fuzzy_manager.h"
#include "synchronization/clean_duplicates_from_sync_command.h"
#include "synchronization/db_merger.h"
#include "synchronization/deferred_merge.h"
#include "synchronization/received_database.h"
#include "synchronization/recently_added_playlist.h"
#include "synchronization/sync_blocker.h"
#include "synchronization/sync_selection.h"
#include "synchronization/synchronization_manager.h"
#include "uploads/remove_songs_request.h"
#include "utils/log.h"
#include "web_client/communication_manager.h"

namespace core2 {
namespace {

// The after-merge work, on the queue rather than on a thread of its own so
// that nothing runs after shut-down.
class after_merge_command : public sequential_command {
 public:
  after_merge_command() : sequential_command(didDefault, command_table::merge_db) {}
  void execute() override { refresh_download_list(); }
};

// merge()'s answer when the merge waits for sync to be allowed.
constexpr int kDeferred = 1;

// Answers false when the path is not there, or when that cannot be determined. A size that cannot
// be read becomes 0, because boost's file_size() returns the largest possible value on error,
// which would get past merge()'s zero-size check.
bool file_size(const std::string& path, std::uintmax_t& size) {
  boost::system::error_code error;
  if (!boost::filesystem::exists(path, error)) return false;
  size = boost::filesystem::file_size(path, error);
  if (error) size = 0;
  return true;
}

}  // namespace

merge_db_command::merge_db_command(const std::string& peer_user_id, const std::string& path,
                                   int db_id)
    : sequential_command(db_id, command_table::merge_db),
      _peer_user_id(peer_user_id),
      _path(path) {}

// Covers a command destroyed without execute() having run. After a normal run the file is already
// gone, and removing a missing file is not an error.
merge_db_command::~merge_db_command() {
  if (_keep_file) return;
  boost::system::error_code ignored;
  boost::filesystem::remove(_path, ignored);
}

void merge_db_command::execute() {
  write_log("merge_db_command::execute");
  const int code = merge();
  // The file goes before the code is reported, so a listener that hears the code no longer finds
  // it. merge() has closed its received_database by now.
  if (!_keep_file) {
    boost::system::error_code ignored;
    boost::filesystem::remove(_path, ignored);
  }
  if (code != kDeferred) synchronization_manager::instance().set_sync_state(code, _peer_user_id);
}

int merge_db_command::merge() {
  std::uintmax_t size = 0;
  if (!file_size(_path, size)) {
    write_error_log("merge_db_command::execute:  merge failed: file = %s does not exists",
                    _path.c_str());
    return -1;
  }
  if (size == 0) {
    write_error_log("merge_db_command::execute:  merge failed: file = %s has zero size",
                    _path.c_str());
    return -1;
  }
  settings_store& settings = settings_store::instance();
  std::vector<std::string> deleted_files;
  bool complete = false;
  {
    // The end of this scope closes the received database and releases the import mutex, on the
    // early returns too, so follow_ups() runs without that lock.
    received_database src(_path, settings.get_bool(settings_keys::db_print_debug_info));
    std::lock_guard<std::mutex> importing(import_mutex());
    orm::dbo& dst = dbo_manager::instance().dbo(db_id());

    std::string compat, schema;
    // No list (or none readable) leaves only the versions this one upgrades.
    if (src.is_open()) {
      orm::ignore(src.select_string(
                      "SELECT kv_value FROM kv_store WHERE kv_key = 'sync_compat_list'", compat),
                  "an empty list widens nothing");
    }
    // A file that does not open as a database has no schema either, so it ends with -3 like an
    // incompatible one, not with -1.
    const bool has_schema =
        src.is_open() &&
        src.select_string("SELECT kv_value FROM kv_store WHERE kv_key = 'schema'", schema);
    if (!has_schema || !db_schema::is_compatible_version(schema, compat)) {
      write_error_log(
          "merge_db_command::execute: merge failed! different versions of the database");
      return -3;
    }

    sync_blocker blocker(sync_blocker::taking::if_allowed);
    if (!blocker.held()) {
      write_log("merge_db_command::execute: sync is not allowed, retry merge later");
      // Must be set before this command ends, or execute() and the destructor would delete the
      // file the later merge needs.
      _keep_file = true;
      // Copies for the lambda, which can run after this command has been destroyed.
      const std::string peer = _peer_user_id, path = _path;
      start_deferred_merge([peer, path] {
        async_queue::instance().add_sequential(new merge_db_command(peer, path));
      });
      return kDeferred;
    }
    settings.set_string(settings_keys::is_syncing, "true", false);
    db_merger merger(src, dst, std::nullopt, false);
    const bool ran = merger.run();
    // The flag and the blocker are both given back before the result is looked at, so the return
    // for a failed run leaves neither of them set.
    settings.set_string(settings_keys::is_syncing, "false", false);
    blocker.give_back();
    if (!ran) {
      write_error_log("merge_db_command::execute: merge failed");
      return -1;
    }
    // From here on the merge has run, though perhaps not completely. Unlike a run() that answered
    // false, an incomplete one still reaches follow_ups(), since some of its transactions may have
    // changed the library.
    deleted_files = merger.deleted_files();
    complete = merger.complete();
    if (merger.summary().refused_from_peer > 0)
      write_error_log("merge_db_command::execute: %d rows of the peer were refused",
                      merger.summary().refused_from_peer);
    // The peer's log is not the one merged before: its whole library is
    // asked for at once.
    if (merger.summary().history_changed)
      synchronization_manager::instance().add_sync_with_peer(_peer_user_id);
  }
  if (complete) {
    write_log("merge_db_command::execute: merge end");
  } else {
    // What the completed transactions wrote is in the library; the sync
    // point stayed, so the next merge with this peer brings the rest.
    write_error_log("merge_db_command::execute: merge failed");
  }
  follow_ups(deleted_files);
  return complete ? 0 : -1;
}

void merge_db_command::follow_ups(const std::vector<std::string>& deleted_files) {
  // Executed directly instead of being queued, so the clean-up has run before the search index
  // restarts and listeners hear that the library changed.
  clean_duplicates_from_sync_command(db_id()).execute();

  std::vector<std::string> names;
  for (const std::string& file : deleted_files) {
    boost::system::error_code error;
    // Only files still present on this device are reported to the web service; if none is left, no
    // request is made.
    if (!boost::filesystem::exists(file, error)) continue;
    write_log(">>>>>> DELETE FILE! (%s) <<<<<<", file.c_str());
    names.push_back(file);
  }
  if (!names.empty()) {
    auto* request = new remove_songs_request(&on_remove_songs, &on_reassign);
    request->songs() = names;
    communication_manager::instance().post(request);
  }
  settings_store::instance().set_int(settings_keys::last_sync_time,
                                     static_cast<int>(std::time(nullptr)), true);
  fuzzy_manager::instance().restart();
  update_recently_added_playlist_callback();
  synchronization_manager::instance().notify_library_changed();
  synchronization_manager::instance().request_online_peers();
  async_queue::instance().add_sequential(new after_merge_command);
}

}  // namespace core2
