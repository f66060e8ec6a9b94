// core2::recalculate_hash_command: fills in the content hash of every
// local song of a database that has none yet (song_content_hash 0, no sync
// point), in one write transaction, then tells the library and the
// synchronisation timer. Songs whose file is missing or too small keep 0
// and are tried again by the next run.
//
// Posted with async_queue::add_sequential by the core's start, the login
// step and the player.
//
// Threads: built on any thread; runs on the async queue's worker.
#ifndef HARMOVANTA_CORE2_IMPORTER_RECALCULATE_HASH_COMMAND_H_
#define HARMOVANTA_CORE2_IMPORTER_RECALCULATE_HASH_COMMAND_H_

#include "async_queue/command.h"

namespace core2 {

class recalculate_hash_command : public sequential_command {
 public:
  explicit recalculate_hash_command(int db_id);

  void execute() override;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_IMPORTER_RECALCULATE_HASH_COMMAND_H_
