// core2::p2p_manager: the core's one owner of the peer-to-peer service: it
// starts and stops the service and turns the sync commands' requests into
// transfers.
//
// So far it holds the service state and the shut-down; the service itself
// (set up from the settings p2p_port, p2p_server_port and p2p_server_name)
// comes with the peer-to-peer library, and until then the service never
// runs.
//
// Threads: every member may be called from any thread; one lock guards the
// state and is never held while calling the service.
#ifndef HARMOVANTA_CORE2_P2P_P2P_MANAGER_H_
#define HARMOVANTA_CORE2_P2P_P2P_MANAGER_H_

#include <mutex>

namespace core2 {

class p2p_manager {
 public:
  // The process-wide manager, created on first use.
  static p2p_manager& instance();

  p2p_manager() = default;
  p2p_manager(const p2p_manager&) = delete;
  p2p_manager& operator=(const p2p_manager&) = delete;

  // Without a service nothing happens. A service whose loop is stopped is
  // freed; a running one is stopped and freed, and the transfer files under
  // the setting p2p_path are deleted (transfer_files.h).
  void shutdown();

  bool is_running();

 private:
  std::mutex _lock;
  bool _initialised = false;  // a service context exists
  bool _running = false;      // its loop runs
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_P2P_P2P_MANAGER_H_
