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
#include <string>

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

  // Starts the service from the settings p2p_port, p2p_server_port and
  // p2p_server_name unless it runs. Until the peer-to-peer library is
  // linked in there is no service to start: the call is counted and logged.
  void start();
  // How many times start() was called.
  int start_count();

  // The lock under which the feeder and the diff command share their
  // feeder_data records and state words.
  std::mutex& mutex() { return _lock; }
  // A diff command finished the file of the transfer `session_id`: the
  // feeder goes on sending. Only logged until the service exists.
  void resume_feeder(const std::string& session_id);

 private:
  std::mutex _lock;
  bool _initialised = false;  // a service context exists
  bool _running = false;      // its loop runs
  int _starts = 0;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_P2P_P2P_MANAGER_H_
