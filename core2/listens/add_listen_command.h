// core2::add_listen_command: records one listen (how the user left or
// reached a song) as a row of "song_listens", on the async queue's worker.
// The row's date is the time of the insert.
//
// Threads: built on the player's thread, run by the async queue.
#ifndef HARMOVANTA_CORE2_LISTENS_ADD_LISTEN_COMMAND_H_
#define HARMOVANTA_CORE2_LISTENS_ADD_LISTEN_COMMAND_H_

#include <cstdint>
#include <string>

#include "async_queue/command.h"

namespace core2 {

class add_listen_command : public sequential_command {
 public:
  // `server_id`: the song's id on the web service; `end_time`: the playback
  // position in seconds; `source` and `mode`: the history's words (either
  // may be empty); `action`: "play", "pause", "skip", "back", "jump" or
  // "complete"; `time_zone`: the offset in minutes.
  add_listen_command(const std::string& server_id, int end_time, const std::string& source,
                     const std::string& action, const std::string& mode, int time_zone, int db_id);

  // Inserts the row in its own write transaction; a failure leaves no row.
  void execute() override;

 private:
  std::string _server_id;
  int _end_time;
  std::string _source;
  std::string _action;
  std::string _mode;
  int _time_zone;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_LISTENS_ADD_LISTEN_COMMAND_H_
