// core2::get_remote_artworks_command: looks up the artworks of the songs
// that came from another device (a sync point) and have a server id and no
// artwork. Posted (discardable, key 4) after a synchronisation merge,
// database id 0.
//
// The ids go to the web service in "get_artwork" requests of at most 100
// (artwork_lookups.h), past the artwork manager's batch and pending
// checks; the ids the replies name become pending there and their images
// are downloaded and assigned as for any background look-up.
//
// Threads: run by the async-queue worker.
#ifndef HARMOVANTA_CORE2_ARTWORKS_GET_REMOTE_ARTWORKS_COMMAND_H_
#define HARMOVANTA_CORE2_ARTWORKS_GET_REMOTE_ARTWORKS_COMMAND_H_

#include "async_queue/command.h"

namespace core2 {

class get_remote_artworks_command : public discardable_command {
 public:
  explicit get_remote_artworks_command(int db_id = didDefault);

  void execute() override;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_ARTWORKS_GET_REMOTE_ARTWORKS_COMMAND_H_
