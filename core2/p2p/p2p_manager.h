// core2::p2p_manager: the core's one owner of the peer-to-peer service
// (p2plib): it starts and stops the service from the settings p2p_port,
// p2p_server_port and p2p_server_name, posts the sync commands' requests to
// it and reports to the synchronization manager (through
// core/upper_services.h: notify_p2p codes and the rendezvous status).
//
// Codes sent to notify_p2p: -4 no service, -5 service not running, -333
// rendezvous server name not resolved, -666 the service could not start;
// 10 / 20 / -1 a transfer without a saver record ended (resource not
// available / terminated / failed).
//
// What is served and what is done with received blocks is not the
// manager's: the library sync above it registers the feeder, the saver and
// their finished callbacks (set_transfer_callbacks) before the service
// starts. Until then nothing is served and received blocks are dropped.
//
// Each posted request keeps a transfer state under its first resource id
// until the saver-finished callback of its last resource.
//
// Threads: every member may be called from any thread; the library calls
// back on its service loop thread. One lock guards the manager's state and
// is never held while calling the library.
#ifndef HARMOVANTA_CORE2_P2P_P2P_MANAGER_H_
#define HARMOVANTA_CORE2_P2P_P2P_MANAGER_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "p2p.h"
#include "p2p/p2p_request.h"

namespace core2 {

class p2p_manager {
 public:
  // The process-wide manager, created on first use.
  static p2p_manager& instance();

  p2p_manager() = default;
  ~p2p_manager();
  p2p_manager(const p2p_manager&) = delete;
  p2p_manager& operator=(const p2p_manager&) = delete;

  // Without a service nothing happens. A service whose loop is stopped is
  // freed; a running one is stopped and freed, and the transfer files under
  // the setting p2p_path are deleted (transfer_files.h).
  void shutdown();

  // Whether the service's loop runs.
  bool is_running();

  // Creates the service from the settings p2p_port, p2p_server_port and
  // p2p_server_name when there is none, then runs its loop unless it runs.
  // A service that cannot be created is reported (-333 or -666) and the
  // next start tries again.
  void start();
  // How many times start() was called.
  int start_count();

  // Creates the service unless one exists: first on `local_port` with the
  // streaming server on 55556, then, when the port or the streaming server
  // is taken, on ports the system chooses.
  void init(const std::string& server_name, int server_port, int local_port);

  // The callbacks of both roles of a transfer. The feeder pair is given to
  // the service when it is created; the saver pair to every request posted
  // afterwards (the manager counts the transfer states down before it calls
  // the saver-finished callback, and reports a failed transfer without a
  // record itself). Null members keep the defaults: nothing served, blocks
  // dropped.
  struct transfer_callbacks {
    p2p_feeder_cb feeder = nullptr;
    p2p_feeder_finished_cb feeder_finished = nullptr;
    p2p_saver_cb saver = nullptr;
    p2p_saver_finished_cb saver_finished = nullptr;
  };
  void set_transfer_callbacks(const transfer_callbacks& callbacks);

  // Posts `request` to the service (its first 4 resources and peers) and
  // answers true. With no service (-4) or a stopped one (-5) the request is
  // dropped, the service started instead, and the answer is false: no
  // callback will come for its resources.
  bool post_request(const p2p_request& request);

  // Ends the transfer of the request whose first resource id is
  // `resource_id` unless it has finished.
  void terminate_session(const std::string& resource_id);
  // Stops the stream of `resource_id`; true when one existed.
  bool stop_request(const std::string& resource_id);
  // The number of transfer states kept (posted requests whose resources
  // have not all ended).
  std::size_t transfer_count();

  // The NAT status of the last rendezvous report.
  void get_nat_status(bool* symmetric_nat, bool* udp_connectivity);

  // The lock under which the feeder and the diff command share their
  // feeder_data records and state words.
  std::mutex& mutex() { return _lock; }
  // A diff command finished the file of the transfer `session_id`: the
  // feeder goes on sending.
  void resume_feeder(const std::string& session_id);

 private:
  // One posted request, kept under its first resource id.
  struct transfer_state {
    std::string session_id;
    bool finished = false;
    bool stopped = false;
    bool terminated = false;
    std::uint32_t retries = 0;
    std::int64_t song_id = 0;
    std::string stream_resource_id;
    std::uint32_t event = 0;
    std::uint32_t active_savers = 0;     // resources whose saver has not finished
    std::multiset<std::string> pending;  // their ids
  };

  static void on_status(std::uint32_t pings, std::uint32_t responses, unsigned char symmetric_nat,
                        unsigned char udp_connectivity);
  static void on_saver_finished(const unsigned char* resource_id, unsigned char length,
                                const char* peer_id, unsigned char result, void* user_data);
  void status_report(std::uint32_t pings, std::uint32_t responses, bool symmetric_nat, bool udp);
  void saver_finished(const std::string& resource_id, unsigned char result, void* user_data);
  // Calls `call` with the service and the 32-byte form of `session_id`
  // when there is a service.
  void call_with_session(const std::string& session_id,
                         void (*call)(p2p_context*, const unsigned char*));
  // The context, or null; `running` tells whether its loop runs.
  p2p_context* context(bool* running);

  // Held while the service is created, started, stopped or freed and
  // while it is called, so that no call reaches a freed service. The
  // library's callbacks never take it.
  std::mutex _service_lock;
  std::mutex _lock;
  p2p_context* _context = nullptr;  // the library's service, null until created
  int _starts = 0;
  std::map<std::string, transfer_state> _transfers;
  transfer_callbacks _callbacks;
  bool _symmetric_nat = false;
  bool _udp_connectivity = false;
  bool _have_report = false;
  std::uint32_t _last_report[4] = {0, 0, 0, 0};
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_P2P_P2P_MANAGER_H_
