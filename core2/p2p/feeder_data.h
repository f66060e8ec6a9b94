// core2::feeder_data: the serving side's record of one peer-to-peer
// session, made by the feeder at the session's first block request and
// kept in the library's user slot until the feeder-finished callback.
//
// Kind 0 until the feeder knows what it serves, 5 a database diff, 6 a song
// file. For a database diff the record is shared with the command that
// builds the file: the command writes the file path, the result code (1 a
// diff file is ready, 0 nothing to send, -1 failure, which ends the session
// with its own reason) and the done flag; the feeder reads them once the
// command resumes it. `diff_state` points at the
// command's state word (0 queued, 1 running, -1 cancelled while running, 2
// the transfer ended before the command ran) while the command exists, and
// `diff_command` names the command so that its end can cancel it.
//
// Threads: `file_path`, `done`, `result`, `diff_state` and `diff_command`
// are read and written under p2p_manager::mutex() while a diff command
// exists; the rest belongs to the service loop thread.
#ifndef HARMOVANTA_CORE2_P2P_FEEDER_DATA_H_
#define HARMOVANTA_CORE2_P2P_FEEDER_DATA_H_

#include <fstream>
#include <string>

#include "p2p/p2p_request_data.h"

namespace core2 {

class command;

class feeder_data : public p2p_request_data {
 public:
  explicit feeder_data(const std::string& peer_user_id = std::string())
      : p2p_request_data(std::string(), kind_none, peer_user_id) {}

  std::ifstream in;
  bool done = false;
  int result = 0;
  int* diff_state = nullptr;
  command* diff_command = nullptr;
  // This record holds one pause of the download list and one count of
  // the feeding status, both given back when the transfer ends.
  bool paused_downloads = false;
  bool feeding = false;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_P2P_FEEDER_DATA_H_
