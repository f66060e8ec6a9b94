/*
 * Builds and reads the two steps of the device login: a first request whose reply brings a
 * challenge, then a second one that carries the response to it and gets a status back. Both steps
 * use the method name "login", so only the type id tells their replies apart when the registry
 * picks a class.
 */
#include "communication/login_request.h"

#include "communication/json_fields.h"

namespace core2 {

login_request::login_request(const handler& completion, const handler& reassign)
    : json_request_base(completion, reassign, default_priority, true) {
  // Sent as the envelope's "id"; the reply's "id" is looked up in the registry to find
  // login_response.
  set_id(type_id);
  set_method("login");
}

void login_request::params_from_json(const picojson::object& params) {
  // The base reads the common parameters first; leaving this call out would lose product and
  // version.
  json_request_base::params_from_json(params);
  json_fields::read(params, "requestTrustedStatus", _request_trusted_status);
}

void login_request::params_to_json(picojson::object& params) const {
  json_request_base::params_to_json(params);
  // Travels as the number 1 or 0, not as a JSON boolean.
  json_fields::write(params, "requestTrustedStatus", _request_trusted_status);
}

login_response::login_response() { set_id(type_id); }

void login_response::result_from_json(const picojson::object& result) {
  json_response::result_from_json(result);
  json_fields::read(result, "challenge", _challenge);
}

void login_response::result_to_json(picojson::object& result) const {
  json_response::result_to_json(result);
  json_fields::write(result, "challenge", _challenge);
}

// Unlike the first step, this one is not retried.
login_challenge_request::login_challenge_request(const handler& completion, const handler& reassign)
    : json_request(completion, reassign, default_priority, false) {
  set_id(type_id);
  set_method("login");
}

void login_challenge_request::params_from_json(const picojson::object& params) {
  json_request::params_from_json(params);
  json_fields::read(params, "debug", _debug);
  json_fields::read(params, "response", _response);
}

void login_challenge_request::params_to_json(picojson::object& params) const {
  json_request::params_to_json(params);
  json_fields::write(params, "debug", _debug);
  json_fields::write(params, "response", _response);
}

login_challenge_response::login_challenge_response() { set_id(type_id); }

void login_challenge_response::result_from_json(const picojson::object& result) {
  json_response::result_from_json(result);
  json_fields::read(result, "status", _status);
}

void login_challenge_response::result_to_json(picojson::object& result) const {
  json_response::result_to_json(result);
  json_fields::write(result, "status", _status);
}

}  // namespace core2
