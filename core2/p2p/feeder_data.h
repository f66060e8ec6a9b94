// core2::feeder_data: the record of one outgoing database transfer that the
// peer-to-peer feeder shares with the command building the diff file.
//
// The command writes the file path, the result code (1 a diff file is
// ready, 0 nothing to send, -1 failure) and the done flag; the feeder reads
// them once the command resumes it. `diff_state` points at the command's
// state word (0 queued, 1 running, -1 cancelled while running, 2 the
// transfer ended before the command ran) while the command exists.
//
// Threads: every field is read and written under p2p_manager::mutex().
#ifndef HARMOVANTA_CORE2_P2P_FEEDER_DATA_H_
#define HARMOVANTA_CORE2_P2P_FEEDER_DATA_H_

#include <string>

namespace core2 {

struct feeder_data {
  std::string file_path;  // UTF-8
  bool done = false;
  int result = 0;
  int* diff_state = nullptr;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_P2P_FEEDER_DATA_H_
