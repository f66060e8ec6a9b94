// core2::update_synced_items_command: rebuilds the download list from the
// sync selection on the async queue's worker (discardable, so a burst of
// selection or library changes rebuilds once).
//
// The rebuild queues every remote song of the selection in this order:
// songs chosen directly, then those of the selected albums by album name,
// artists by name, playlists in playlist order and genres by name. Songs
// already queued keep their place. Then the list asks for its front song.
//
// Threads: built anywhere, run by the async queue.
#ifndef HARMOVANTA_CORE2_SYNCHRONIZATION_UPDATE_SYNCED_ITEMS_COMMAND_H_
#define HARMOVANTA_CORE2_SYNCHRONIZATION_UPDATE_SYNCED_ITEMS_COMMAND_H_

#include <boost/signals2/signal.hpp>

#include "async_queue/command.h"

namespace core2 {

class update_synced_items_command : public discardable_command {
 public:
  // Works on the library database; the signal is connected to the rebuild.
  update_synced_items_command();

  // Emits the signal.
  void execute() override;

 private:
  boost::signals2::signal<void()> _signal;
};

// The rebuild itself, on the calling thread's library connection.
void rebuild_download_list_from_selection();

}  // namespace core2

#endif  // HARMOVANTA_CORE2_SYNCHRONIZATION_UPDATE_SYNCED_ITEMS_COMMAND_H_
