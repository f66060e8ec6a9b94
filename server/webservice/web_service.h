// stand_in::web_service: our own stand-in for the vendor's web service, for
// development and tests. It listens on 127.0.0.1 only and serves
//
//   POST /service.php         JSON-RPC, every method of the player answered
//        from the service's state (service_state.h): one SQLite database,
//        a file or memory. A body that is no JSON object gets the error
//        -32700, an object without a text "method" and a number "id"
//        -32600, a method the endpoint does not know -32601; a call whose
//        userId names no device the service knows gets 1001.
//   POST /social/service.php  the same for the method "social" only
//   POST /upload_service.php, /error_service.php   multipart/form-data
//        uploads, answered "OK"; the fingerprint of an upload is kept for
//        "song_recognize" (service_state::store_upload), and one that
//        names no trusted device in "user", or a song its owner did not
//        register, gets 403, one for a song that has other words already
//        409, one with a text field, recognition or played song's words
//        beyond the service's bounds 413, played songs' words beyond what
//        the client address may send a minute 429 (Retry-After: 60); a
//        crash report (/error_service.php) without a
//        non-empty file part "minidump" gets 400. A form of more than 16
//        parts, a part over 8 MB or a form over 16 MB gets 413, unread
//        when its Content-Length says so, else dropped where it went over
//   GET  /art/<name>          the seeded art
//   GET  /images/<file name>  the files of the images folder, with an image
//        content type taken from the file's extension
//
// Any other body beyond 1 MB (16 MB for the test hooks) gets 413 in the same
// way, and the rest of a refused body is not taken in. A request's headers
// must arrive within 3 s, and its body at a slow but honest rate (8 kbit/s,
// after 5 s of grace), or its connection is ended without an answer
// (request_limits.h); 64 workers serve, and while more than 16 connections
// wait for their headers (with a worker or for one) the one that has
// waited longest is ended as soon as it has waited 250 ms, while more than
// 16 requests wait for their bodies those more than 250 ms behind
// 16 kbit/s are ended, and of more than 48 the slowest, so that many slow
// senders from many addresses cannot hold the workers for their full time;
// one client address may hold at most 16 connections at once (one beyond
// is ended before its headers are read). A device login that asks for a new device
// gets 429 (Retry-After: 60) beyond 30 a minute from one address, and
// (Retry-After: 3600) while the service keeps 64 devices the address made.
// A request civetweb cannot take (a broken request line or header, headers
// that end half way) gets civetweb's error status in a reply the service
// writes; every reply carries the service's date.
//
// With the test flag (only then) it also keeps the test hooks
// (test_hooks.h), in-process through the member functions below and over
// HTTP:
//
//   POST /test/script     a scripted reply as a JSON object (test_hooks.h)
//   POST /test/fail       a scripted error for a JSON-RPC method:
//                         {"method", "code", "message", "times"}; the
//                         method "*" answers every call that names a
//                         device ("userId"): all but the device login that
//                         asks for one
//   POST /test/reset      forgets the script, the request log and the state
//                         (the devices of the options stay known)
//   POST /test/seed       adds songs, art, artworks, moods, devices
//                         (service_state::seed)
//   POST /test/online     marks a device online or offline
//                         (service_state::set_online)
//   POST /test/mood_map   the mood map to serve, as a JSON array in the
//                         form of the reply's "moods"
//   GET  /test/requests   the request log as a JSON array
//   GET  /test/count?table=<name>   the number of rows of a state table
//
// Threads: civetweb answers on its own threads; every member function may be
// called from any thread. `stop` (or the destructor) cuts scripted delays,
// drips and endless bodies short and returns once every request thread has
// ended.
#ifndef HARMOVANTA_SERVER_WEBSERVICE_WEB_SERVICE_H_
#define HARMOVANTA_SERVER_WEBSERVICE_WEB_SERVICE_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "request_limits.h"
#include "service_state.h"
#include "test_hooks.h"

struct mg_connection;
struct mg_context;

namespace stand_in {

struct web_service_options {
  // The port to listen on; 0 picks a free one.
  int port = 0;
  // The folder served under "/images/"; empty: no images.
  std::string images_dir;
  // Keep the test hooks.
  bool test_hooks = false;
  // The state's database file; empty: in memory.
  std::string db_path;
  // Devices the service knows and trusts from the start (tests).
  std::vector<std::string> known_devices;
  // The socket of the rendezvous stand-in's control channel
  // (server/rendezvous/control_channel.h); empty: none. With one,
  // "get_account_online_peers" also reports the account's devices that
  // ping the rendezvous servers, with the addresses the servers saw, and
  // with "initiate_p2p" (true when absent) its session id is the one the
  // servers introduce to both sides with their PONGs.
  std::string rendezvous_control;
  // The address to listen on: 127.0.0.1 unless a scenario in network
  // namespaces gives its own.
  std::string listen_ip = "127.0.0.1";
  // What the service keeps and takes of played songs' fingerprints.
  played_words_bounds played_words;
};

// A scripted JSON-RPC error for the next calls of a method.
struct scripted_failure {
  // "*": every call that names a device.
  std::string method;
  int code = 0;
  std::string message;
  // How many calls it answers; 0: every one until reset.
  int times = 1;
};

class web_service {
 public:
  explicit web_service(web_service_options options);
  ~web_service();

  web_service(const web_service&) = delete;
  web_service& operator=(const web_service&) = delete;

  // Starts listening; false (and a reason in `error`) when that fails.
  bool start(std::string* error);
  void stop();

  // The port it listens on, once started.
  int port() const { return _port; }
  // "http://127.0.0.1:<port><path>".
  std::string url(const std::string& path) const;

  // Test hooks. Without the test flag, `script` answers false and nothing is
  // recorded.
  bool script(scripted_reply reply);
  void clear_script();
  std::vector<request_record> requests() const;
  void clear_requests();
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;
  // The mood map "get_mood_map" answers from: objects with "relations"
  // ({"mood", "relation"}) and "songs" (server ids). Empty at start.
  void set_mood_map(picojson::array moods);
  // False without the test flag.
  bool fail(scripted_failure failure);
  // Forgets the scripted failures alone.
  void clear_failures();
  // Forgets the script, the request log, the failures and the state.
  void reset();
  // The state, for tests in the same process.
  service_state& state() { return _state; }

 private:
  struct context_stopper {
    void operator()(mg_context* context) const;
  };

  static int on_request(mg_connection* conn, void* self);
  // civetweb's callbacks as a connection is taken up (before its request
  // is read) and as one closes. civetweb tells neither the address of a
  // connection whose request has not been read nor bounds the connections
  // of one address, so each new connection looks at all of them.
  static int on_connection(const mg_connection* conn, void** data);
  static void on_connection_close(const mg_connection* conn);
  // Writes the error replies civetweb would write itself (headers that
  // never arrived whole, a request it cannot take), with the service's
  // date.
  static int on_http_error(mg_connection* conn, int status, const char* message);
  // Ends the connections of any client address beyond its 16 (those whose
  // requests are being served last).
  void bound_connections();
  // On a thread of its own while the service runs: looks at the
  // connections whose headers have not arrived whenever one is taken up,
  // and again and again while there are any.
  void watch_arrivals();
  // Ends the connections that have waited longest for their headers while
  // there are too many of them; whether any is waiting.
  bool end_slow_arrivals();
  int dispatch(mg_connection* conn);
  int serve(mg_connection* conn, const request_record& request);
  int serve_test_hook(mg_connection* conn, const request_record& request);
  int serve_json_rpc(mg_connection* conn, const request_record& request);
  // Adds the devices the rendezvous stand-in sees to a successful
  // "get_account_online_peers" outcome (no lock held).
  void add_rendezvous_peers(const picojson::object& params, rpc_outcome& outcome);
  // The scripted failure for `method` (or "*" for a call that names a
  // device), used up by this call.
  bool take_failure(const std::string& method, bool names_device, scripted_failure* failure);
  int serve_upload(mg_connection* conn, const request_record& request);
  int serve_image(mg_connection* conn, const request_record& request);
  int play(mg_connection* conn, const scripted_reply& reply);
  // Waits `ms` milliseconds or until the server stops.
  void pause(int ms);
  bool stopping();

  const web_service_options _options;
  // Read by the request threads too.
  std::atomic<int> _port{0};
  test_hooks _hooks;
  std::mutex _stop_lock;
  std::condition_variable _stop_signal;
  bool _stopping = false;
  service_state _state;
  std::mutex _failures_lock;
  std::vector<scripted_failure> _failures;
  request_deadlines _deadlines;
  // Held while connections are ended for their number; a connection's
  // close waits for it.
  std::mutex _connections_lock;
  // The connections whose requests are being served, by client address
  // (network order) and port. Guarded by _connections_lock.
  std::set<std::pair<std::uint32_t, int>> _serving;
  // The connections whose headers have not arrived, since when each has
  // been seen so. Guarded by _connections_lock.
  std::map<std::pair<std::uint32_t, int>, std::chrono::steady_clock::time_point> _arriving;
  // A connection was taken up since the arrivals were last looked at.
  // Guarded by _stop_lock.
  bool _look_at_arrivals = false;
  std::thread _arrivals;
  std::unique_ptr<mg_context, context_stopper> _context;
};

}  // namespace stand_in

#endif  // HARMOVANTA_SERVER_WEBSERVICE_WEB_SERVICE_H_
