/*
 * Builds and reads the two login calls and their replies. The first call brings back a challenge
 * in login_response; the second sends the number worked out from it and gets a status back. In
 * each class describe holds the keys of its own, and runs after the base class has handled the
 * common ones.
 */
#include "account/login_request.h"

#include "web_client/json_fields.h"

namespace core2 {

// Built on json_request_base, while the second call uses json_request, since there is no user id
// to send before the first reply.
login_request::login_request(const handler& completion, const handler& reassign)
    : json_request_base(completion, reassign, default_priority, true) {
  set_id(type_id);
  set_method("login");
}

template <typename Self, typename V>
void login_request::describe(Self& self, V&& v) {
  v.field("requestTrustedStatus", self._request_trusted_status);
}

void login_request::params_from_json(const picojson::object& params) {
  json_request_base::params_from_json(params);
  describe(*this, json_fields::reader(params));
}

void login_request::params_to_json(picojson::object& params) const {
  json_request_base::params_to_json(params);
  describe(*this, json_fields::writer(params));
}

login_response::login_response() { set_id(type_id); }

template <typename Self, typename V>
void login_response::describe(Self& self, V&& v) {
  // An empty challenge makes on_login stop after storing the ids, so the second call is not made.
  v.field("challenge", self._challenge);
}

void login_response::result_from_json(const picojson::object& result) {
  json_response::result_from_json(result);
  describe(*this, json_fields::reader(result));
}

void login_response::result_to_json(picojson::object& result) const {
  json_response::result_to_json(result);
  describe(*this, json_fields::writer(result));
}

// Uses the same method name as login_request, so the type id has to differ for the replies to be
// told apart.
login_challenge_request::login_challenge_request(const handler& completion, const handler& reassign)
    : json_request(completion, reassign, default_priority, false) {
  set_id(type_id);
  set_method("login");
}

template <typename Self, typename V>
void login_challenge_request::describe(Self& self, V&& v) {
  v.field("debug", self._debug);
  v.field("response", self._response);
}

void login_challenge_request::params_from_json(const picojson::object& params) {
  json_request::params_from_json(params);
  describe(*this, json_fields::reader(params));
}

void login_challenge_request::params_to_json(picojson::object& params) const {
  json_request::params_to_json(params);
  describe(*this, json_fields::writer(params));
}

login_challenge_response::login_challenge_response() { set_id(type_id); }

template <typename Self, typename V>
void login_challenge_response::describe(Self& self, V&& v) {
  // trusted() compares the whole text, so "Trusted" or an empty status counts as not trusted.
  v.field("status", self._status);
}

void login_challenge_response::result_from_json(const picojson::object& result) {
  json_response::result_from_json(result);
  describe(*this, json_fields::reader(result));
}

void login_challenge_response::result_to_json(picojson::object& result) const {
  json_response::result_to_json(result);
  describe(*this, json_fields::writer(result));
}

}  // namespace core2
