/*
 * Passes the stored failure code to the registered peer-to-peer listener once the command is
 * executed, or does nothing without one.
 */
#include "p2p/p2p_error_command.h"

#include "async_queue/command_table.h"
#include "p2p/p2p_manager.h"

namespace core2 {

p2p_error_command::p2p_error_command(int code)
    : sequential_command(0, command_table::p2p_error), _code(code) {}

void p2p_error_command::execute() {
  if (p2p_listener* l = p2p_manager::instance().listener().get("notify_p2p")) l->notify_p2p(_code);
}

}  // namespace core2
