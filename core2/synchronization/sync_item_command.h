// core2::sync_item_command: one change of the sync selection (an object
// chosen or no longer chosen for sync), applied in order on the async
// queue's worker.
//
// Applying a change: nothing when the object already has that state;
// otherwise its row in "object_flags" gets or loses the selected bit, every
// song the object contains is counted (selected) or uncounted, and the
// download list is rebuilt. A song that loses its last selection and was
// fetched from another device becomes remote again: its received file is
// deleted, the row points at the owner's sync point and file name, and
// songs_changed names it.
//
// Threads: built anywhere, run by the async queue; apply_sync_selection runs
// on the calling thread with that thread's library connection.
#ifndef HARMOVANTA_CORE2_SYNCHRONIZATION_SYNC_ITEM_COMMAND_H_
#define HARMOVANTA_CORE2_SYNCHRONIZATION_SYNC_ITEM_COMMAND_H_

#include <cstdint>

#include <boost/signals2/signal.hpp>

#include "async_queue/command.h"

namespace core2 {

class sync_item_command : public sequential_command {
 public:
  // Works on the library database; the signal is connected to
  // apply_sync_selection.
  sync_item_command(std::int64_t object_id, bool selected, int object_type);

  // Emits the signal with the three values.
  void execute() override;

  std::int64_t object_id() const { return _object_id; }
  bool selected() const { return _selected; }
  int object_type() const { return _object_type; }

 private:
  std::int64_t _object_id;
  bool _selected;
  int _object_type;
  boost::signals2::signal<void(std::int64_t, bool, int)> _signal;
};

// The selection change itself (see the header comment).
void apply_sync_selection(std::int64_t object_id, bool selected, int object_type);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_SYNCHRONIZATION_SYNC_ITEM_COMMAND_H_
