// core2::remove_listens_command: deletes the "song_listens" rows that the
// web service accepted, by their row ids, in one write transaction.
// Sequential, priority 0.
//
// Threads: built on a communication worker, run by the async queue.
#ifndef HARMOVANTA_CORE2_LISTENS_REMOVE_LISTENS_COMMAND_H_
#define HARMOVANTA_CORE2_LISTENS_REMOVE_LISTENS_COMMAND_H_

#include <cstdint>
#include <vector>

#include "async_queue/command.h"

namespace core2 {

class remove_listens_command : public sequential_command {
 public:
  remove_listens_command(std::vector<std::int64_t> listen_ids, int db_id);

  // Rows already gone are skipped; a failure undoes the whole deletion, so
  // the listens go out again with the next upload. Either way the rows are
  // let go (listens_in_flight.h) afterwards.
  void execute() override;

  const std::vector<std::int64_t>& listen_ids() const { return _listen_ids; }

 private:
  std::vector<std::int64_t> _listen_ids;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_LISTENS_REMOVE_LISTENS_COMMAND_H_
