// core2::start_timer_command: re-arms the sync timer from the async queue
// when the timer fired while sync was blocked or busy. It is discardable: a
// newer one replaces a pending one and takes over its timer flags, so
// coalesced requests keep every reason to sync.
//
// Threads: built anywhere, run by the async queue.
#ifndef HARMOVANTA_CORE2_SYNCHRONIZATION_START_TIMER_COMMAND_H_
#define HARMOVANTA_CORE2_SYNCHRONIZATION_START_TIMER_COMMAND_H_

#include "async_queue/command.h"

namespace core2 {

class start_timer_command : public discardable_command {
 public:
  // `flags`: 1 sync with, 2 sync from, 3 both. Works on the library database.
  explicit start_timer_command(int flags);

  // synchronization_manager::start_timer(flags, 0): the default delay.
  void execute() override;
  // Adds this command's flags to the replacement's.
  void on_discard(discardable_command* replacement) override;

  int flags() const { return _flags; }

 private:
  int _flags;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_SYNCHRONIZATION_START_TIMER_COMMAND_H_
