// core2::merge_db_command: merges a database file received from a peer into
// the library (synchronization/db_merger.h) on the async queue's worker,
// then runs the follow-ups of a successful merge: duplicate clean-up, the
// web service told about deleted local files, last_sync_time, the search
// index rebuilt, the recently-added playlist, the library-changed
// notification and the download list refreshed.
//
// The received file is untrusted: it is opened read-only and defensively
// (synchronization/received_database.h). An incompatible schema reports
// -3, a missing, empty or unmergeable file -1, a merge with failed
// statements -1 (its sync point stays, so the next merge asks again),
// success 0, each through synchronization_manager::set_sync_state with the
// peer's id. While sync is blocked the merge is deferred: a waiting thread
// posts the same merge again once sync is allowed; the file stays for it.
// Otherwise the file is removed when the command ends.
//
// The command holds import_mutex for the merge, so no directory import
// writes meanwhile, and a sync blocker.
//
// Threads: built anywhere, run by the async queue's worker. A deferred
// merge waits on a thread of synchronization/deferred_merge.h, which the
// synchronization manager's shut-down ends without posting.
#ifndef HARMOVANTA_CORE2_SYNC_MERGE_MERGE_DB_COMMAND_H_
#define HARMOVANTA_CORE2_SYNC_MERGE_MERGE_DB_COMMAND_H_

#include <string>
#include <vector>

#include "async_queue/command.h"

namespace core2 {

class merge_db_command : public sequential_command {
 public:
  merge_db_command(const std::string& peer_user_id, const std::string& path,
                   int db_id = didDefault);
  ~merge_db_command() override;

  void execute() override;

 private:
  // The merge proper; answers the code reported to the manager.
  int merge();
  void follow_ups(const std::vector<std::string>& deleted_files);

  std::string _peer_user_id;
  std::string _path;
  bool _keep_file = false;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_SYNC_MERGE_MERGE_DB_COMMAND_H_
