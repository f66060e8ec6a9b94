/*
 * Adds the user id to a call's params and stops a call that has none before it reaches the base's
 * transmit and deliver steps.
 */
#include "json_rpc/json_request.h"

#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "utils/log.h"
#include "web_client/json_fields.h"

namespace core2 {

json_request::json_request(const handler& completion, const handler& reassign, int priority,
                           bool retry)
    : json_request_base(completion, reassign, priority, retry),
      _user_id(settings_store::instance().get_string(settings_keys::user_id)) {}

bool json_request::process_request() {
  // An id already held is kept, even if the setting has changed since.
  if (_user_id.empty()) _user_id = settings_store::instance().get_string(settings_keys::user_id);
  if (_user_id.empty()) {
    write_error_log("json_request::process_request: user_id is empty: %s", serialize().c_str());
    bool keep = true;
    // Returning here bypasses the base's process_request, so no reply budget is held and the
    // connection-lost flag stays as it was.
    complete(nullptr, nullptr, keep);
    return false;
  }
  return json_request_base::process_request();
}

// Self is deduced const when writing, so one body serves both directions.
template <typename Self, typename V>
void json_request::describe(Self& self, V&& v) {
  v.field("userId", self._user_id);
}

void json_request::params_from_json(const picojson::object& params) {
  json_request_base::params_from_json(params);
  describe(*this, json_fields::reader(params));
}

void json_request::params_to_json(picojson::object& params) const {
  json_request_base::params_to_json(params);
  describe(*this, json_fields::writer(params));
}

}  // namespace core2
