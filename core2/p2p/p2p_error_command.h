// core2::p2p_error_command: carries a failure of the peer-to-peer service
// (-333 rendezvous server name not resolved, -666 the service could not
// start) to the synchronization manager's notify_p2p, from the async
// queue's worker rather than from whoever tried to start the service.
//
// Threads: built anywhere, executed on the async queue's worker.
#ifndef HARMOVANTA_CORE2_P2P_P2P_ERROR_COMMAND_H_
#define HARMOVANTA_CORE2_P2P_P2P_ERROR_COMMAND_H_

#include "async_queue/command.h"

namespace core2 {

class p2p_error_command : public sequential_command {
 public:
  explicit p2p_error_command(int code);
  void execute() override;

 private:
  int _code;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_P2P_P2P_ERROR_COMMAND_H_
