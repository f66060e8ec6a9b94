#include "web_client/http_request.h"

#include <mutex>

#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "utils/log.h"
#include "web_client/http_client.h"

namespace core2 {
namespace {

// The upload endpoint, read on the first upload of the process.
const std::string& upload_url() {
  static std::once_flag once;
  static std::string url;
  std::call_once(
      once, [] { url = settings_store::instance().get_string(settings_keys::server_upload_url); });
  return url;
}

}  // namespace

http_request::http_request(const completion& done, int priority, bool retry)
    : comm_request(priority, retry),
      _user(settings_store::instance().get_string(settings_keys::user_id)),
      _done(done) {}

void http_request::add_text(std::vector<http_multipart_form_field_base*>& fields, const char* name,
                            const std::string& value) {
  auto* field = new http_multipart_form_field_string;
  field->set_name(name);
  field->set_value(value);
  fields.push_back(field);
}

void http_request::add_binary(std::vector<http_multipart_form_field_base*>& fields,
                              const char* name, const std::vector<std::uint8_t>& data) {
  auto* field = new http_multipart_form_field_binary;
  field->set_name(name);
  field->set_data(data);
  fields.push_back(field);
}

void http_request::build_fields(std::vector<http_multipart_form_field_base*>& fields) {
  add_text(fields, "user", _user);
  add_text(fields, "action", _action);
  add_text(fields, "song", song);
}

bool http_request::process_request() {
  if (_user.empty()) _user = settings_store::instance().get_string(settings_keys::user_id);
  if (_user.empty()) {
    write_error_log("http_request::process_request: user_id is empty");
    complete(-1);
    return false;
  }
  const std::string& url = upload_url();
  std::vector<http_multipart_form_field_base*> fields;
  build_fields(fields);
  std::string reply;
  if (http_client::instance().post_multipart(url, fields, reply) != 0) {
    write_error_log("http_request::process_request: url = %s", url.c_str());
    complete(-1);
    return false;
  }
  complete(0);
  return true;
}

void http_request::complete(int result) {
  if (_done) _done(result, tag(), id);
}

}  // namespace core2
