// core2::http_request: a multipart form upload to the web service's upload
// endpoint (setting server_upload_url, read once per process), as a request
// of the communication manager. The reply body is not read: the completion
// learns (0, tag, id) when the form went through and (-1, tag, id) when it
// did not (no user id, transport failure, HTTP status 400 or more).
//
// Every form ends with the fields "user" (setting user_id), "action" and
// "song"; the kinds add theirs before (fingerprint_uploads.h).
//
// Threads: built and filled by the poster, then owned by the communication
// manager; process_request and the completion run on the worker.
#ifndef HARMOVANTA_CORE2_WEB_CLIENT_HTTP_REQUEST_H_
#define HARMOVANTA_CORE2_WEB_CLIENT_HTTP_REQUEST_H_

#include <cstdint>
#include <string>
#include <vector>

#include <boost/function.hpp>

#include "web_client/comm_request.h"
#include "web_client/http_multipart_form_field.h"

namespace core2 {

class http_request : public comm_request {
 public:
  // (result, tag, id).
  using completion = boost::function<void(int, int, std::int64_t)>;

  http_request(const completion& done, int priority, bool retry);

  bool process_request() override;

  // Appends the form's fields in order; the base appends "user", "action"
  // and "song".
  virtual void build_fields(std::vector<http_multipart_form_field_base*>& fields);

  const std::string& user() const { return _user; }
  const std::string& action() const { return _action; }
  std::string song;
  // Handed back in the completion.
  std::int64_t id = 0;

 protected:
  void set_action(const std::string& action) { _action = action; }
  static void add_text(std::vector<http_multipart_form_field_base*>& fields, const char* name,
                       const std::string& value);
  static void add_binary(std::vector<http_multipart_form_field_base*>& fields, const char* name,
                         const std::vector<std::uint8_t>& data);

 private:
  void complete(int result);

  std::string _user;
  std::string _action;
  completion _done;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_WEB_CLIENT_HTTP_REQUEST_H_
