// core2::p2p_manager: the core's one owner of the peer-to-peer service
// (p2plib): it starts and stops the service from the settings p2p_port,
// p2p_server_port and p2p_server_name, posts the sync commands' requests to
// it and reports to the synchronization manager through the p2p_listener
// the core facade hands in (set_listener): notify_p2p codes and the
// rendezvous status.
//
// What is served and what is done with received blocks is not the
// manager's: the library sync above it registers the feeder, the saver and
// their finished callbacks (set_transfer_callbacks) before the service
// starts. Until then nothing is served and received blocks are dropped.
//
// Each posted request keeps a transfer state under its first resource id
// until the saver-finished callback of its last resource.
//
// Streams (p2p_stream.h) are kept apart: the song arrives into its cache
// file while the player reads it from the local streaming server. A
// stream whose transfer fails is given up to 3 new attempts, each after a
// fresh look-up of the online peers (bytes that arrive give the count
// back); it is given up when a look-up lists no peer, or fails 3 times in
// a row. A stream that does not end complete leaves no cache file. What a
// stream means to the player and the library is reported through the
// stream calls registered from above.
//
// A song may be streamed again while an older stream of it is still
// letting go (the user left it and chose it again): the calls by resource
// id (terminate_session, stop_request, the retries) reach the newest
// stream, and an older stream's end, the deletion of its cache file and
// its report stay its own. Each stream needs a cache file of its own.
//
// Threads: every member may be called from any thread; the library calls
// back on its service loop thread, and on the caller's thread while a call
// into it stops a stream or frees the service. The service lock is held
// while the library is called; the state lock guards the manager's state
// and is never held while calling the library. Every report and callback
// upward (the listener, the stream calls, the transfer callbacks) is made
// through deferred_calls: never under either lock, exactly once, and in
// the order made on its thread; a report that arose under the service lock
// is made by the same thread as soon as it lets go.
#ifndef HARMOVANTA_CORE2_P2P_P2P_MANAGER_H_
#define HARMOVANTA_CORE2_P2P_P2P_MANAGER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "p2p.h"
#include "p2p/deferred_calls.h"
#include "p2p/p2p_listener.h"
#include "p2p/p2p_request.h"
#include "p2p/p2p_stream_data.h"
#include "p2p_stream.h"
#include "utils/listener_slot.h"
#include "utils/mutex.h"

namespace core2 {

class p2p_manager {
 public:
  // The process-wide manager, created on first use.
  static p2p_manager& instance();

  p2p_manager() = default;
  ~p2p_manager();
  p2p_manager(const p2p_manager&) = delete;
  p2p_manager& operator=(const p2p_manager&) = delete;

  // The listener of the service's reports (see p2p_listener.h); null
  // takes it back. The core facade hands it in before the core starts.
  void set_listener(p2p_listener* listener) { _listener.set(listener); }
  const listener_slot<p2p_listener>& listener() const { return _listener; }

  // Without a service nothing happens. A service whose loop is stopped is
  // freed; a running one is stopped and freed, and the transfer files under
  // the setting p2p_path are deleted (transfer_files.h).
  void shutdown();

  // Whether the service's loop runs.
  bool is_running();

  // Creates the service from the settings p2p_port, p2p_server_port and
  // p2p_server_name when there is none, then runs its loop unless it runs.
  // A service that cannot be created is reported (-333 or -666) and the
  // next start tries again. The process's first start deletes the transfer
  // files that an earlier run left under the setting p2p_path (a run
  // killed during a transfer): no session of this process owns any yet.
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

  // The devices the web service named as this account's, with the addresses
  // it gave (its latest online-peers reply): the service's PONGs that
  // introduce them there are let through though PONGs spoofed from a
  // rendezvous server's address spent the common budget (p2p_known_peers.h).
  // Kept for a service created later.
  void set_known_peers(const std::vector<p2p_known_peer>& peers);

  // Ends the transfer of the request whose first resource id is
  // `resource_id` unless it has finished.
  void terminate_session(const std::string& resource_id);
  // Stops the stream of `resource_id`; true when one existed.
  bool stop_request(const std::string& resource_id);
  // The number of transfer states kept (posted requests whose resources
  // have not all ended).
  std::size_t transfer_count();

  // ---- streams
  // What the streams report upward. Each call runs without the manager's
  // locks, on the thread named (or the thread whose call into the manager
  // ended the stream).
  struct stream_calls {
    // The stream of `resource_id` runs; the player reads `url` (the
    // caller's thread).
    std::function<void(const p2p_stream_data& data, const std::string& resource_id,
                       const std::string& url)>
        started;
    // `received` bytes of the `total` of song `song_id` have arrived
    // without a gap (loop thread; once per block).
    std::function<void(std::int64_t song_id, std::uint32_t total, std::uint32_t received)> progress;
    // The stream ended: 0 complete (its cache file holds the song), 10
    // resource not available, 20 terminated by the peer, -1 failed, -2
    // terminated by the user (any thread).
    std::function<void(int code, const p2p_stream_data& data, const std::string& resource_id,
                       const std::string& url)>
        ended;
    // Asks for the online peers for another attempt of `resource_id`; the
    // answer comes back through post_retry_request or retry_lookup_failed
    // (loop thread or a communication worker).
    std::function<void(const std::string& resource_id)> lookup;
  };
  void set_stream_calls(const stream_calls& calls);

  // Starts the stream of `request` (its first resource, whose user data is
  // the stream's p2p_stream_data, which the manager copies) into its cache
  // file, then reports it started. With no service, or a stopped one, the
  // service is started instead, as above; such a stream, and one that
  // cannot start, is reported ended with -1 (false). A stream of the same
  // song that still runs for the same player event is reported started
  // again and read as it is; an older one for another event is ended (and
  // reported so, as ended by the user) and the new one starts afresh.
  bool post_request(const streaming_request& request);
  // Another attempt of a failed stream with the fresh session and peers
  // of `request` (its first resource id names the stream). A stream that
  // ended or was terminated meanwhile is stopped instead (false); an
  // answer for which the stream asked no look-up (one an older stream of
  // the song asked for) is dropped (false).
  bool post_retry_request(const streaming_request& request);
  // The look-up for another attempt of `resource_id` failed: with
  // `no_peers` (no device online) the stream is given up at once; else it
  // is asked again, and given up after 3 failures in a row. Dropped as
  // above.
  void retry_lookup_failed(const std::string& resource_id, bool no_peers);
  // Ends the stream of `resource_id` when it is the one started for the
  // player's `event` (terminates its session and stops it), and no other:
  // for a stream the player no longer wants, whose song it may have chosen
  // again meanwhile. True when there was one.
  bool end_stream(const std::string& resource_id, std::uint32_t event);
  // The library did not take the whole song a stream completed into
  // `cache_path` (the song was taken from another copy meanwhile, or the
  // file is not the song): the file is deleted once no stream serves it,
  // at once when none does.
  void discard_cache_file(const std::string& cache_path);
  // The stream's address on the local streaming server.
  std::string stream_url(const std::string& resource_id);
  // The attempts counted against a stream since bytes last arrived; -1
  // for an unknown stream.
  int stream_retries(const std::string& resource_id);
  std::size_t stream_count();
  // Stops every stream and transfer, then the service's loop.
  void terminate_all();

  // The NAT status of the last rendezvous report.
  void get_nat_status(bool* symmetric_nat, bool* udp_connectivity);

  // The lock under which the feeder and the diff command share their
  // feeder_data records and state words.
  ::core2::mutex& mutex() RETURN_CAPABILITY(_lock) { return _lock; }
  // A diff command finished the file of the transfer `session_id`: the
  // feeder goes on sending.
  void resume_feeder(const std::string& session_id);

  // The code reported for a transfer that ended with `result` (not 0):
  // 10 resource not available, 20 terminated, -7 the serving device could
  // not make the resource (its diff failed), -1 any other failure.
  static constexpr int code_not_available = 10;
  static constexpr int code_terminated = 20;
  static constexpr int code_feed_failed = -7;
  // A database transfer's device did not answer the hole punch: offline.
  static constexpr int code_offline = 30;
  static int failure_code(unsigned char result);

 private:
  listener_slot<p2p_listener> _listener;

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

  stream_calls current_stream_calls();
  // The service when its loop runs; otherwise null, with the code to report
  // in `missing`: -4 (no service) or -5 (stopped).
  p2p_context* running_context(int* missing) REQUIRES(_service_lock);
  // Tells the listener that the service is missing (`code` of
  // running_context).
  void report_missing_service(int code) EXCLUDES(_service_lock);
  // Reports the end `code` of a stream through `calls`, and asks its
  // look-up; both through deferred_calls.
  static void report_end(const stream_calls& calls, int code, const p2p_stream_data& data,
                         const std::string& resource_id, const std::string& url);
  static void ask_lookup(const stream_calls& calls, const std::string& resource_id);

  // One stream, kept under its record (the library's user data, which
  // every callback of the stream carries) until the library lets go of it.
  struct stream_state {
    std::string resource_id;
    std::string session_id;
    bool finished = false;    // its end was reported
    bool stopped = false;     // given up, or ended by the user or the peer
    bool terminated = false;  // by the user
    bool retired = false;     // a newer stream of the song took its place
    bool discarded = false;   // its file goes with it, though complete
    std::uint32_t retries = 0;
    std::uint32_t lookups = 0;  // look-ups asked for and not answered yet
    std::uint64_t serial = 0;   // tells it from a later stream at the same address
  };
  // The newest stream of `resource_id`, or null.
  stream_state* current_stream(const std::string& resource_id) REQUIRES(_lock);
  static void on_stream_progress(const unsigned char* resource_id, unsigned char length,
                                 const char* sender_id, const char* cache_path,
                                 std::uint32_t reserved, std::uint32_t available, void** slot);
  static void on_stream_finished(const unsigned char* resource_id, unsigned char length,
                                 const char* peer_id, const char* cache_path, unsigned char result,
                                 void** slot);
  static void on_stream_destroy(const unsigned char* resource_id, unsigned char length,
                                const char* cache_path, void** slot);
  void stream_finished(p2p_stream_data* stream, unsigned char result);
  // How a stream given up is stopped in the library: not at all, from the
  // library's loop thread (which must not take the service lock: a caller
  // may hold it while it stops the loop), or from any other thread.
  enum class stream_stop { none, on_loop, through_service };
  // Reports the end `code` of `stream` unless it was reported, and stops
  // it as `stop` says.
  void give_up_stream(p2p_stream_data* stream, int code, stream_stop stop);
  // Stops `stream` in the library, and no newer stream of its song:
  // without the service lock, for the library's loop thread inside one of
  // the stream's callbacks (the service and the stream cannot go away
  // under it), or through it, from any other thread, when the stream of
  // `serial` is still there.
  bool stop_stream_in_library(const std::string& resource_id, const p2p_stream_data* stream);
  bool stop_stream_through_service(const std::string& resource_id, p2p_stream_data* stream,
                                   std::uint64_t serial);
  // The library's stream record for `request`: of a stream's `start`
  // (which needs its cache file and size) or of a retry (which keeps them).
  bool fill_stream_record(const streaming_request& request, bool start, p2p_stream_record* record);

  static void on_status(std::uint32_t pings, std::uint32_t responses, unsigned char symmetric_nat,
                        unsigned char udp_connectivity);
  static void on_saver_finished(const unsigned char* resource_id, unsigned char length,
                                const char* peer_id, unsigned char result, void* user_data);
  // Hands the end of a serving session to the registered feeder-finished
  // callback, through deferred_calls: the library ends the sessions left
  // when the service is freed, under the service lock.
  static void on_feeder_finished(const unsigned char* resource_id, unsigned char length,
                                 const unsigned char* session_id, const char* requester_id,
                                 void** slot);
  void status_report(std::uint32_t pings, std::uint32_t responses, bool symmetric_nat, bool udp);
  void saver_finished(const std::string& resource_id, unsigned char result, void* user_data);
  // Calls `call` with the service and the 32-byte form of `session_id`
  // when there is a service.
  void call_with_session(const std::string& session_id,
                         void (*call)(p2p_context*, const unsigned char*));
  // The context, or null; `running` tells whether its loop runs. The
  // caller holds the service lock for as long as it uses the context.
  p2p_context* context(bool* running) REQUIRES(_service_lock);
  // Deletes the transfer files in `folder`, once per process, before the
  // first service.
  void sweep_left_transfer_files(const std::string& folder) EXCLUDES(_service_lock);
  // init's work under the service lock: the code to report when the
  // service cannot be created (-333 or -666), else 0.
  int create_service(const std::string& server_name, int server_port, int local_port,
                     const std::string& user_id) REQUIRES(_service_lock);

  // Held while the service is created, started, stopped or freed and
  // while it is called, so that no call reaches a freed service. The
  // library's callbacks never take it. Taken before the state lock.
  ::core2::mutex _service_lock ACQUIRED_BEFORE(_lock);
  // The transfer files of earlier runs were deleted.
  bool _swept GUARDED_BY(_service_lock) = false;
  ::core2::mutex _lock;
  // The library's service, null until created.
  p2p_context* _context GUARDED_BY(_lock) = nullptr;
  // Its local streaming server's.
  std::uint16_t _streaming_port GUARDED_BY(_lock) = 0;
  int _starts GUARDED_BY(_lock) = 0;
  std::map<std::string, transfer_state> _transfers GUARDED_BY(_lock);
  // Every stream the library holds, by its record, and the newest of each
  // song.
  std::map<p2p_stream_data*, stream_state> _streams GUARDED_BY(_lock);
  std::map<std::string, p2p_stream_data*> _current_streams GUARDED_BY(_lock);
  std::uint64_t _stream_serial GUARDED_BY(_lock) = 0;
  stream_calls _stream_calls GUARDED_BY(_lock);
  transfer_callbacks _callbacks GUARDED_BY(_lock);
  bool _symmetric_nat GUARDED_BY(_lock) = false;
  bool _udp_connectivity GUARDED_BY(_lock) = false;
  bool _have_report GUARDED_BY(_lock) = false;
  std::vector<p2p_known_peer> _known_peers GUARDED_BY(_lock);
  std::uint32_t _last_report[4] GUARDED_BY(_lock) = {0, 0, 0, 0};
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_P2P_P2P_MANAGER_H_
