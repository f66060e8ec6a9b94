/*
 * Hands its flags to the synchronization manager when run, or to its successor when discarded.
 */
#include "synchronization/start_timer_command.h"

#include "synchronization/synchronization_manager.h"

namespace core2 {

start_timer_command::start_timer_command(int flags)
    : discardable_command(command_table::start_timer, didDefault), _flags(flags) {}

void start_timer_command::execute() { synchronization_manager::instance().start_timer(_flags, 0); }

// A pending 1 replaced by a 2 leaves 3, both directions.
void start_timer_command::on_discard(discardable_command* replacement) {
  // Only start_timer_command carries this command's key.
  static_cast<start_timer_command*>(replacement)->_flags |= _flags;
}

}  // namespace core2
