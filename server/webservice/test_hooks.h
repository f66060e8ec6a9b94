// What the stand-in web service offers tests when it runs with its test
// flag: scripted replies (status, content type, body, delay, dropped
// connection) and the log of the requests it received, multipart parts in
// order. Both can be used in-process through web_service or over HTTP
// through the "/test/..." paths (see web_service.h).
//
// Threads: test_hooks is shared by the server's request threads and the
// test; every member function takes its lock.
#ifndef HARMOVANTA_SERVER_WEBSERVICE_TEST_HOOKS_H_
#define HARMOVANTA_SERVER_WEBSERVICE_TEST_HOOKS_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <picojson.h>
#include <boost/optional.hpp>

namespace stand_in {

using header_list = std::vector<std::pair<std::string, std::string>>;

// One part of a multipart/form-data body.
struct form_part {
  std::string name;
  // The part's file name; none for a plain text field (or an empty name).
  boost::optional<std::string> filename;
  std::string data;
};

// One request as the server received it.
struct request_record {
  std::string method;
  std::string path;
  std::string query;
  header_list headers;
  // The body of a request that is not multipart/form-data.
  std::string body;
  // The parts of a multipart/form-data body, in the order they arrived.
  std::vector<form_part> parts;

  // The value of the first header with this name (any case); none if absent.
  boost::optional<std::string> header(const std::string& name) const;
};

// A scripted answer for the next request(s) to a path: a plain reply, or a
// hostile one (slow, endless, dripping, cut off, redirecting in a loop).
struct scripted_reply {
  // The request path it answers; empty: any path.
  std::string path;
  // The JSON-RPC method it answers (the "method" of the request's body);
  // empty: any request to the path. A reply meant for one call is then not
  // taken by another call that reaches the same path first.
  std::string rpc_method;
  int status = 200;
  // The Content-Type header; none: the reply has no Content-Type header.
  boost::optional<std::string> content_type = std::string("text/plain");
  std::string body;
  // Bytes ('x') sent after the body, for large replies.
  std::size_t filler_bytes = 0;
  // Send no Content-Length; the end of the body is the end of the connection.
  bool omit_length = false;
  header_list headers;
  // Wait this long before answering (cut short when the server stops).
  int delay_ms = 0;
  // Close the connection without any reply.
  bool drop = false;
  // Only wait, then answer as the service normally would.
  bool pass_through = false;
  // Send the body and the filler one byte at a time, this many milliseconds
  // apart (cut short when the server stops); 0: at once.
  int drip_ms = 0;
  // After the body, send filler without end (and no Content-Length) until
  // the client hangs up or the server stops.
  bool endless = false;
  // Send only the first this many bytes of the whole reply, status line
  // included, then close the connection; 0: the whole reply.
  std::size_t cut_after = 0;
  // After the body (and filler), send nothing more but keep the connection
  // open until the server stops: a stalled transfer.
  bool stall = false;
  // How many requests it answers; 0: every one until the script is cleared.
  int times = 1;
};

picojson::value to_json(const request_record& record);
picojson::value to_json(const std::vector<request_record>& records);
// Reads a scripted reply from a JSON object with the keys of the struct
// ("content_type": null for none, "headers": an object); false if the text
// is not such an object.
bool from_json(const std::string& text, scripted_reply* out, std::string* error);
// The "method" of a JSON-RPC call in `body`; empty if the body is no call.
std::string json_rpc_method(const std::string& body);

class test_hooks {
 public:
  void add(scripted_reply reply);
  void clear_script();
  // The first scripted reply for `path` and the JSON-RPC method
  // `rpc_method` (empty for a request that is no call), used up by this
  // call; none if no reply is scripted for it.
  boost::optional<scripted_reply> take(const std::string& path, const std::string& rpc_method);

  void record(request_record request);
  std::vector<request_record> requests() const;
  void clear_requests();
  // Waits until at least `count` requests were recorded; false on time-out.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex _lock;
  mutable std::condition_variable _recorded;
  std::deque<scripted_reply> _script;
  std::vector<request_record> _requests;
};

}  // namespace stand_in

#endif  // HARMOVANTA_SERVER_WEBSERVICE_TEST_HOOKS_H_
