// stand_in::web_service: our own stand-in for the vendor's web service, for
// development and tests. It listens on 127.0.0.1 only and serves
//
//   POST /service.php, /social/service.php   JSON-RPC: every well-formed
//        request is answered with the generic envelope
//        {"id": <the request's id>, "jsonrpc": "2.0", "result": {}};
//        a body that is not a JSON object gets an "error" envelope (-32700);
//        "get_mood_map" is answered from the mood map given by the test:
//        each mood with its relations and those of its songs the request
//        named; "upload_listens" answers {"uploadedListens": <count>} when
//        its "listens" are at most 100 complete listen objects, and an
//        "error" envelope (-32602) otherwise
//   POST /upload_service.php, /error_service.php   multipart/form-data
//        uploads, answered "OK"; a crash report (/error_service.php) without
//        a non-empty file part "minidump" gets 400
//   GET  /images/<file name>   the files of the images folder, with an image
//        content type taken from the file's extension
//
// With the test flag it also keeps the test hooks (test_hooks.h): scripted
// replies and the request log, in-process through the member functions
// below and over HTTP:
//
//   POST /test/script     a scripted reply as a JSON object (test_hooks.h)
//   POST /test/reset      forgets the script and the request log
//   GET  /test/requests   the request log as a JSON array
//   POST /test/mood_map   the mood map to serve, as a JSON array in the
//                         form of the reply's "moods"
//
// Threads: civetweb answers on its own threads; every member function may be
// called from any thread. `stop` (or the destructor) cuts scripted delays,
// drips and endless bodies short and returns once every request thread has
// ended.
#ifndef HARMOVANTA_SERVER_WEBSERVICE_WEB_SERVICE_H_
#define HARMOVANTA_SERVER_WEBSERVICE_WEB_SERVICE_H_

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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

 private:
  struct context_stopper {
    void operator()(mg_context* context) const;
  };

  static int on_request(mg_connection* conn, void* self);
  int dispatch(mg_connection* conn);
  int serve(mg_connection* conn, const request_record& request);
  int serve_test_hook(mg_connection* conn, const request_record& request);
  int serve_json_rpc(mg_connection* conn, const request_record& request);
  picojson::object mood_map_result(const picojson::object& call);
  int serve_upload(mg_connection* conn, const request_record& request);
  int serve_image(mg_connection* conn, const request_record& request);
  int play(mg_connection* conn, const scripted_reply& reply);
  // Waits `ms` milliseconds or until the server stops.
  void pause(int ms);
  bool stopping();

  const web_service_options _options;
  int _port = 0;
  test_hooks _hooks;
  std::mutex _stop_lock;
  std::condition_variable _stop_signal;
  bool _stopping = false;
  std::mutex _mood_map_lock;
  picojson::array _mood_map;
  std::unique_ptr<mg_context, context_stopper> _context;
};

}  // namespace stand_in

#endif  // HARMOVANTA_SERVER_WEBSERVICE_WEB_SERVICE_H_
