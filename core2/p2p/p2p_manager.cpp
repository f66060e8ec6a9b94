/*
 * Keeps the process's one peer-to-peer library context and stands between it and the services
 * above: requests go down as library calls, library callbacks come back as reports. _service_lock,
 * taken through deferred_calls::guard, is held while the context is made, started, used or freed;
 * _lock guards the fields for short moments and is taken inside it. post_request enters a request
 * in _transfers before the library sees it, and saver_finished takes its resources out again until
 * the entry goes. Reports upward pass through deferred_calls::run, so those arising under the
 * service lock wait until the thread has released it.
 */
#include "p2p/p2p_manager.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "async_queue/async_queue.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "p2p/deferred_calls.h"
#include "p2p/p2p_error_command.h"
#include "p2p/transfer_files.h"
#include "p2p_stream.h"
#include "utils/log.h"

namespace core2 {
namespace {

// Only the first choice: when this port or the UDP port is taken, create_service tries again with
// free ones.
constexpr std::uint16_t kStreamingPort = 55556;
constexpr std::uint32_t kMaxTransportPeers = 1000;

// Serving side, until the feeder records exist: nothing is served, the
// session ends at once.
unsigned char no_feeder(const unsigned char*, unsigned char, const unsigned char*, const char*,
                        unsigned char*, std::uint32_t, std::uint32_t, std::uint32_t* count,
                        void**) {
  *count = 0;
  return 0;
}

// Requesting side, until the saver records exist: a block whose resource
// has no record is dropped.
void no_saver(const unsigned char*, unsigned char, const char*, const unsigned char*, std::uint32_t,
              std::uint32_t, void*) {}

}  // namespace

// Translates a library result into a code for the listener. Zero is not singled out and would come
// out as -1, so the caller has to rule out success first; 7, for example, also falls to the
// default.
int p2p_manager::failure_code(unsigned char result) {
  switch (result) {
    case 5:
      return code_not_available;
    case 6:
      return code_terminated;  // by the user, or the peer
    case 8:
      return code_feed_failed;
    default:
      return -1;
  }
}

p2p_manager& p2p_manager::instance() {
  static p2p_manager manager;
  return manager;
}

// Runs at process exit, as the instance is a function-local static; after an explicit shutdown no
// context is left and this does nothing.
p2p_manager::~p2p_manager() { shutdown(); }

// The pointer is returned after _lock is released, so the caller must hold _service_lock for as
// long as it uses it: otherwise shutdown could free the context in between. Without a context,
// `running` is set to false.
p2p_context* p2p_manager::context(bool* running) {
  p2p_context* ctx;
  {
    mutex_guard guard(_lock);
    ctx = _context;
  }
  *running = ctx != nullptr && p2p_is_running(ctx) != 0;
  return ctx;
}

void p2p_manager::shutdown() {
  {
    mutex_guard guard(_lock);
    // Spares the settings read when there is no service. The answer may be out of date by the time
    // the service lock is held, so the context is looked up again there.
    if (_context == nullptr) return;
  }
  // Read before the service lock: no other service is called under it.
  const std::string transfer_path = settings_store::instance().get_string(settings_keys::p2p_path);
  bool was_running;
  bool stopped = true;
  {
    deferred_calls::guard service(_service_lock);
    p2p_context* ctx;
    {
      mutex_guard guard(_lock);
      ctx = _context;
    }
    if (ctx == nullptr) return;
    // Taken before the stop, because it later decides whether transfer files are deleted and which
    // outcome is logged.
    was_running = p2p_is_running(ctx) != 0;
    // A loop held in a callback past the stop's time limit ends by itself
    // and then releases the context: the free leaves it to it.
    if (was_running) stopped = p2p_stop(ctx) != 0;
    // _lock is not held over the stop and the free: the finished callbacks take it, and a service
    // loop waiting for it could not come to its end.
    p2p_free(ctx);
    {
      mutex_guard guard(_lock);
      _context = nullptr;
      _streaming_port = 0;
      _transfers.clear();
      _streams.clear();  // the library destroyed them with the service
      _current_streams.clear();
    }
    // The files go before a new start can make a service that writes
    // fresh ones.
    if (was_running) delete_transfer_files(transfer_path);
  }
  write_log("p2p_manager::shutdown: service %s", !was_running ? "freed"
                                                 : stopped    ? "stopped"
                                                           : "left to stop once its loop is free");
}

// Waits for the service lock, so during a start or shutdown on another thread it answers only once
// that step is over.
bool p2p_manager::is_running() {
  deferred_calls::guard service(_service_lock);
  bool running;
  context(&running);
  return running;
}

// The sweep has to precede init, since it deletes nothing once a context exists. init releases the
// service lock before returning, so the context is looked up afresh: another thread may have
// started or freed it meanwhile. On a service already running, only the count changes.
void p2p_manager::start() {
  {
    mutex_guard guard(_lock);
    // Counts calls, including those that find the service running or fail to create it.
    ++_starts;
  }
  settings_store& settings = settings_store::instance();
  sweep_left_transfer_files(settings.get_string(settings_keys::p2p_path));
  init(settings.get_string(settings_keys::p2p_server_name),
       settings.get_int(settings_keys::p2p_server_port, 0),
       settings.get_int(settings_keys::p2p_port, 0));
  deferred_calls::guard service(_service_lock);
  bool running;
  p2p_context* ctx = context(&running);
  if (ctx != nullptr && !running) p2p_start(ctx);
}

void p2p_manager::sweep_left_transfer_files(const std::string& folder) {
  // Returns before _swept is set, so a later start with a folder configured can still sweep.
  if (folder.empty()) return;
  int deleted;
  {
    deferred_calls::guard service(_service_lock);
    // Only before the process's first service: from then on the files
    // there may be its own sessions' (or their merges').
    if (_swept) return;
    // Set before the context check: if a service already exists by now, the sweep is given up for
    // the rest of the process.
    _swept = true;
    bool running;
    if (context(&running) != nullptr) return;
    deleted = delete_transfer_files(folder);
  }
  if (deleted > 0)
    write_log("p2p_manager::start: %d transfer files of an earlier run deleted", deleted);
}

int p2p_manager::start_count() {
  mutex_guard guard(_lock);
  return _starts;
}

void p2p_manager::init(const std::string& server_name, int server_port, int local_port) {
  // Read before the service lock is taken, as in shutdown, so that the settings store is not
  // called under it.
  const std::string user_id = settings_store::instance().get_string(settings_keys::user_id);
  int failure;
  {
    deferred_calls::guard service(_service_lock);
    failure = create_service(server_name, server_port, local_port, user_id);
  }
  // Posted without the service lock: the queue's observers and commands
  // may call the manager.
  if (failure != 0) async_queue::instance().add_sequential(new p2p_error_command(failure));
}

// Needs _service_lock held by the caller. Makes the context but leaves running it to start().
// Answers 0 when a context exists afterwards, including one that was there before, else the code
// for the listener.
int p2p_manager::create_service(const std::string& server_name, int server_port, int local_port,
                                const std::string& user_id) {
  bool running;
  if (context(&running) != nullptr) return 0;
  p2p_set_log_level(is_info_log_enabled() ? P2P_LOG_DEBUG : P2P_LOG_WARNING);
  transfer_callbacks callbacks;
  {
    mutex_guard guard(_lock);
    callbacks = _callbacks;
  }
  // The feeder is fixed for the life of the context, unlike the saver, which post_request looks up
  // for each request.
  p2p_feeder_cb feeder = callbacks.feeder != nullptr ? callbacks.feeder : no_feeder;
  unsigned char hole_punch_id[P2P_ID_SIZE];
  p2p_hole_punch_id_from_text(user_id.c_str(), hole_punch_id);
  // Both attempts share everything but the ports and overwrite the same `error`, so the code
  // answered below comes from the last one made.
  const auto attempt = [&](int udp_port, std::uint16_t http_port, int* error) {
    return p2p_init(server_name.c_str(), static_cast<std::uint16_t>(server_port),
                    static_cast<std::uint16_t>(udp_port), http_port, kMaxTransportPeers, 0, 0,
                    feeder, &p2p_manager::on_feeder_finished, hole_punch_id, error,
                    &p2p_manager::on_status);
  };
  int error = 0;
  p2p_context* ctx = attempt(local_port, kStreamingPort, &error);
  // Both ports are given up even if only one is taken: with a configured UDP port in use and 55556
  // free, the second attempt still passes 0 for each. Other errors, such as an unresolved server
  // name, are not retried, as other ports would not cure them.
  if (ctx == nullptr && (error == P2P_INIT_HOST || error == P2P_INIT_HTTP)) {
    write_log("p2p_manager::init: port %d or %d taken (error %d), trying free ports", local_port,
              kStreamingPort, error);
    ctx = attempt(0, 0, &error);
  }
  if (ctx == nullptr) {
    write_error_log("p2p_manager::init: the service could not start (error %d)", error);
    return error == P2P_INIT_RESOLVE ? -333 : -666;
  }
  std::vector<p2p_known_peer> known;
  {
    mutex_guard guard(_lock);
    _context = ctx;
    // Asked of the library rather than assumed, since the second attempt may have ended on another
    // port than kStreamingPort.
    _streaming_port = p2p_streaming_port(ctx);
    // Peers set before there was a service were only stored; the copy lets them be handed over
    // without holding _lock.
    known = _known_peers;
  }
  p2p_set_known_peers(ctx, known.data(), static_cast<unsigned>(known.size()));
  return 0;
}

void p2p_manager::set_known_peers(const std::vector<p2p_known_peer>& peers) {
  // Held over both the storing and the handing over, so no service can be created or freed between
  // the two steps.
  deferred_calls::guard service(_service_lock);
  {
    mutex_guard guard(_lock);
    _known_peers = peers;
  }
  bool running;
  if (p2p_context* ctx = context(&running))
    p2p_set_known_peers(ctx, peers.data(), static_cast<unsigned>(peers.size()));
}

// Takes effect at different times: a new saver with the next request, the two finished callbacks
// with the next call that looks them up, a new feeder only when the next context is created.
void p2p_manager::set_transfer_callbacks(const transfer_callbacks& callbacks) {
  mutex_guard guard(_lock);
  _callbacks = callbacks;
}

// True means the library was given the request, not that anything has arrived. Otherwise the lack
// of a service is reported, a start is tried and false is answered; the request itself is not
// queued for later.
bool p2p_manager::post_request(const p2p_request& request) {
  // The first resource's id is the key of the whole request in _transfers.
  const std::string first =
      request.resources.empty() ? std::string() : resource_id_of(request.resources.front());
  write_log("p2p_manager::post_request: rid = %s", first.c_str());
  {
    deferred_calls::guard service(_service_lock);
    bool running;
    p2p_context* ctx = context(&running);
    if (ctx != nullptr && running) {
      p2p_request_record record{};
      copy_session_id(request.session_id, record.session_id);
      record.saver_finished = &p2p_manager::on_saver_finished;
      // Cut to the record's capacity before the copy; resources beyond it are neither sent nor
      // counted in the transfer's state, so the two stay in step.
      record.resource_count = static_cast<std::uint32_t>(
          std::min<std::size_t>(request.resources.size(), P2P_MAX_RESOURCES));
      std::copy_n(request.resources.begin(), record.resource_count, record.resources);
      record.peer_count =
          static_cast<std::uint32_t>(std::min<std::size_t>(request.peers.size(), P2P_MAX_PEERS));
      std::copy_n(request.peers.begin(), record.peer_count, record.peers);
      {
        mutex_guard guard(_lock);
        record.saver = _callbacks.saver != nullptr ? _callbacks.saver : no_saver;
        // An entry left under the same first id is overwritten, not merged. This happens before
        // the library is given the request, because a saver-finished call may come on the loop's
        // thread straight after and must find the entry.
        transfer_state& state = _transfers[first];
        state = transfer_state();
        state.session_id = request.session_id;
        // Every resource ends with one saver-finished call, whatever the
        // number of peers that serve it.
        state.active_savers = record.resource_count;
        for (std::uint32_t i = 0; i < record.resource_count; ++i)
          state.pending.insert(resource_id_of(record.resources[i]));
        // A request without resources gets no saver-finished call that could remove its entry
        // later.
        if (state.pending.empty()) _transfers.erase(first);
      }
      p2p_post_request(ctx, &record);
      return true;
    }
    // The report and the start below must not run under this lock. From here on another thread may
    // free the context, so `ctx` is only compared with null.
    service.unlock();
    report_missing_service(ctx == nullptr ? -4 : -5);
  }
  start();
  return false;
}

// Marks the sessions under _lock but ends them after releasing it, because call_with_session takes
// the service lock, which comes before _lock. In _transfers a request is found only under its
// first resource: one for A and B answers to A, not to B.
void p2p_manager::terminate_session(const std::string& resource_id) {
  write_log("p2p_manager::terminate_session: rid = %s", resource_id.c_str());
  std::vector<std::string> sessions;
  {
    mutex_guard guard(_lock);
    // A song may download and stream under the same id: both end.
    stream_state* stream = current_stream(resource_id);
    if (stream != nullptr && !stream->finished) {
      stream->terminated = true;
      sessions.push_back(stream->session_id);
    }
    auto it = _transfers.find(resource_id);
    if (it != _transfers.end() && !it->second.finished) {
      it->second.terminated = true;
      sessions.push_back(it->second.session_id);
    }
    // Only an id unknown to both is an error; one whose work is already finished yields no session
    // and returns quietly.
    if (it == _transfers.end() && stream == nullptr) {
      write_error_log("invalid rid = %s", resource_id.c_str());
      return;
    }
  }
  for (const std::string& session_id : sessions)
    call_with_session(session_id, p2p_terminate_session);
}

// Stops by resource id and leaves _transfers alone. Reports raised by the stop on this thread are
// made when the guard ends, after the result has been worked out.
bool p2p_manager::stop_request(const std::string& resource_id) {
  write_log("p2p_manager::stop_request: rid = %s", resource_id.c_str());
  deferred_calls::guard service(_service_lock);
  bool running;
  p2p_context* ctx = context(&running);
  if (ctx == nullptr) return false;
  // The library takes the length as one byte, so a longer id is cut before the cast.
  const std::size_t length = std::min<std::size_t>(resource_id.size(), P2P_RESOURCE_ID_MAX);
  return p2p_stop_stream(ctx, reinterpret_cast<const unsigned char*>(resource_id.data()),
                         static_cast<unsigned char>(length)) != 0;
}

// Counts requests, not resources: one request for three songs counts as one until the last of them
// has finished.
std::size_t p2p_manager::transfer_count() {
  mutex_guard guard(_lock);
  return _transfers.size();
}

// Keeps the service lock during `call`, so the context cannot be freed under it. Without a context
// the call is dropped silently.
void p2p_manager::call_with_session(const std::string& session_id,
                                    void (*call)(p2p_context*, const unsigned char*)) {
  deferred_calls::guard service(_service_lock);
  bool running;
  p2p_context* ctx = context(&running);
  if (ctx == nullptr) return;
  unsigned char id[P2P_ID_SIZE];
  copy_session_id(session_id, id);
  call(ctx, id);
}

void p2p_manager::resume_feeder(const std::string& session_id) {
  write_log("p2p_manager::resume_feeder: %s", session_id.c_str());
  call_with_session(session_id, p2p_resume_feeder);
}

// Gives the values of the latest report; shutdown does not reset them.
void p2p_manager::get_nat_status(bool* symmetric_nat, bool* udp_connectivity) {
  mutex_guard guard(_lock);
  *symmetric_nat = _symmetric_nat;
  *udp_connectivity = _udp_connectivity;
}

void p2p_manager::on_status(std::uint32_t pings, std::uint32_t responses,
                            unsigned char symmetric_nat, unsigned char udp_connectivity) {
  instance().status_report(pings, responses, symmetric_nat != 0, udp_connectivity != 0);
}

void p2p_manager::status_report(std::uint32_t pings, std::uint32_t responses, bool symmetric_nat,
                                bool udp) {
  // The flags are widened to 0 or 1 so that the whole report compares as one array: 3 pings, 1
  // response, no symmetric NAT and UDP working give {3, 1, 0, 1}.
  const std::uint32_t report[4] = {pings, responses, symmetric_nat, udp};
  {
    // The library reports once both rendezvous servers have answered (or
    // a report time later), so the first report already holds the NAT type
    // and goes to the sync views like every other: "Connected" shows after
    // the third ping, not the sixth.
    mutex_guard guard(_lock);
    _symmetric_nat = symmetric_nat;
    _udp_connectivity = udp;
    // _have_report lets the first report through whatever _last_report holds at that time, even if
    // all four values are equal.
    if (_have_report && std::equal(report, report + 4, _last_report)) return;
    std::copy_n(report, 4, _last_report);
    _have_report = true;
  }
  write_log(">>>>> P2P SERVICE STATUS <<<<<");
  write_log("ping requests: %u", pings);
  write_log("ping responses: %u", responses);
  write_log("symetric NAT: %s", symmetric_nat ? "yes" : "no");
  write_log("UDP connectivity: %s", udp ? "yes" : "no");
  // The values are captured by copy and the listener is looked up only when the call is made,
  // which may be after this function has returned.
  deferred_calls::run([this, pings, responses, symmetric_nat, udp] {
    if (p2p_listener* l = _listener.get("notify_p2p_status"))
      l->notify_p2p_status(pings, responses, symmetric_nat, udp);
  });
}

void p2p_manager::on_saver_finished(const unsigned char* resource_id, unsigned char length,
                                    const char* peer_id, unsigned char result, void* user_data) {
  p2p_manager& manager = instance();
  const std::string rid(reinterpret_cast<const char*>(resource_id), length);
  // Done before the callback is passed on, so a callback looking at the transfers no longer finds
  // this resource pending.
  manager.saver_finished(rid, result, user_data);
  p2p_saver_finished_cb next;
  {
    mutex_guard guard(manager._lock);
    next = manager._callbacks.saver_finished;
  }
  // A call without user data has been dealt with in saver_finished, which tells the listener of a
  // failure instead.
  if (user_data == nullptr || next == nullptr) return;
  // The library's texts go with the call: it may be made once the library
  // has let go of them.
  deferred_calls::run(
      [next, rid, peer = std::string(peer_id != nullptr ? peer_id : ""), result, user_data] {
        next(reinterpret_cast<const unsigned char*>(rid.data()),
             static_cast<unsigned char>(rid.size()), peer.c_str(), result, user_data);
      });
}

void p2p_manager::on_feeder_finished(const unsigned char* resource_id, unsigned char length,
                                     const unsigned char* session_id, const char* requester_id,
                                     void** slot) {
  p2p_manager& manager = instance();
  p2p_feeder_finished_cb next;
  {
    mutex_guard guard(manager._lock);
    next = manager._callbacks.feeder_finished;
  }
  // The serving session ends with this call: its record is taken out of the
  // slot now, and handed to the callback in a slot of the call's own.
  void* record = slot != nullptr ? *slot : nullptr;
  if (slot != nullptr) *slot = nullptr;
  if (next == nullptr) return;
  // The session id is copied with its fixed length, not as C text, so zero bytes inside it survive
  // until the call is made.
  deferred_calls::run(
      [next, rid = std::string(reinterpret_cast<const char*>(resource_id), length),
       session = std::string(reinterpret_cast<const char*>(session_id), P2P_ID_SIZE),
       requester = std::string(requester_id != nullptr ? requester_id : ""), record]() mutable {
        // The callback may change this slot freely; the library's own was emptied above and is not
        // touched again.
        void* own_slot = record;
        next(reinterpret_cast<const unsigned char*>(rid.data()),
             static_cast<unsigned char>(rid.size()),
             reinterpret_cast<const unsigned char*>(session.data()), requester.c_str(), &own_slot);
      });
}

void p2p_manager::saver_finished(const std::string& resource_id, unsigned char result,
                                 void* user_data) {
  {
    mutex_guard guard(_lock);
    // The state of the request that holds this resource: usually kept
    // under this very id (its first resource), else under another one.
    auto it = _transfers.find(resource_id);
    // The entry under this id may belong to a request whose first resource is already done, while
    // another request still waits for the same id; hence the look into `pending` too.
    if (it == _transfers.end() || it->second.pending.count(resource_id) == 0) {
      // With a request for A and B kept under A, the end of B finds no entry of its own and this
      // search reaches A's, leaving A pending. The end of A then matches directly and empties the
      // entry.
      it = std::find_if(_transfers.begin(), _transfers.end(), [&](const auto& entry) {
        return entry.second.pending.count(resource_id) != 0;
      });
    }
    // A resource no request waits for, for instance after shutdown has cleared the transfers,
    // changes nothing here.
    if (it != _transfers.end()) {
      transfer_state& state = it->second;
      // Erasing through the iterator removes a single entry of this id.
      state.pending.erase(state.pending.find(resource_id));
      if (state.active_savers > 0) --state.active_savers;
      // Must stay last, as it ends the life of what `state` refers to.
      if (state.pending.empty()) _transfers.erase(it);
    }
  }
  // Outside the block above, because run may call the listener at once, and a listener that calls
  // the manager back would need _lock. Result 6 without user data, for example, arrives as
  // code_terminated; result 0 is not reported.
  if (result != 0 && user_data == nullptr) {
    deferred_calls::run([this, result] {
      if (p2p_listener* l = _listener.get("notify_p2p")) l->notify_p2p(failure_code(result));
    });
  }
}

}  // namespace core2
