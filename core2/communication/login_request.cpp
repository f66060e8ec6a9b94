#include "communication/login_request.h"

#include "communication/json_fields.h"

namespace core2 {

login_request::login_request(const handler& completion, const handler& reassign)
    : json_request_base(completion, reassign, default_priority, true) {
  set_id(type_id);
  set_method("login");
}

void login_request::params_from_json(const picojson::object& params) {
  json_request_base::params_from_json(params);
  json_fields::read(params, "requestTrustedStatus", _request_trusted_status);
}

void login_request::params_to_json(picojson::object& params) const {
  json_request_base::params_to_json(params);
  json_fields::write(params, "requestTrustedStatus", _request_trusted_status);
}

}  // namespace core2
