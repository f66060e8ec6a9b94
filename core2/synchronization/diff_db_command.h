// core2::diff_db_command: builds the diff database a peer asked for
// (synchronization/db_diff.h) on the async queue's worker and hands the
// file to the peer-to-peer feeder.
//
// The command and the feeder share a state word (0 queued, 1 running, -1
// the transfer ended while the command ran, 2 the transfer ended before the
// command ran) whose address the constructor stores in the feeder record.
// A command whose transfer ended first does nothing; one whose transfer
// ends while it runs removes its file and deletes the feeder record at its
// end. Otherwise the record gets the file path (result 1), or result 0
// (nothing changed since N, the library changed under the diff, or sync
// is blocked here now, which arms a push to the peers) or -1 (the diff
// failed: the feeder then ends the session as failed, which the asker
// reports as such), and the feeder is resumed.
//
// The file is "<peer user id>_<seconds since 1970>.send" in the folder of
// the setting p2p_path; the peer's id comes from the network, so only its
// characters [A-Za-z0-9_-] are kept.
//
// Threads: built on the peer-to-peer service thread, run by the async
// queue's worker. The state word and the record are touched only under
// p2p_manager::mutex().
#ifndef HARMOVANTA_CORE2_SYNCHRONIZATION_DIFF_DB_COMMAND_H_
#define HARMOVANTA_CORE2_SYNCHRONIZATION_DIFF_DB_COMMAND_H_

#include <string>

#include "async_queue/command.h"
#include "p2p/feeder_data.h"

namespace core2 {

// Only [A-Za-z0-9_-] of `text`, for file-name parts that come from peers.
std::string safe_file_name_part(const std::string& text);

class diff_db_command : public sequential_command {
 public:
  enum state { queued = 0, running = 1, cancelled = -1, overtaken = 2 };

  // `feeder` belongs to the feeder; see the header comment for when the
  // command deletes it.
  diff_db_command(const std::string& session_id, const std::string& peer_user_id,
                  const std::string& position, feeder_data* feeder);
  ~diff_db_command() override;

  void execute() override;

  // The three stages of execute, apart for tests of the races with the
  // feeder. claim answers false when the command was overtaken; build
  // writes the file and answers the result code; publish hands it over.
  bool claim();
  int build();
  void publish(int result);

  const std::string& path() const { return _path; }

 private:
  std::string _session_id;
  std::string _peer_user_id;
  std::string _position;
  feeder_data* _feeder;
  int _diff_state = queued;
  std::string _path;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_SYNCHRONIZATION_DIFF_DB_COMMAND_H_
