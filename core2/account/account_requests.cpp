/*
 * Turns the account calls and their replies into JSON and back. A class with keys of its own lists
 * them in a private describe; its two JSON methods first let a base class handle the common keys
 * and then run describe with a json_fields reader or writer. Replies build on account_response,
 * which handles the shared "account" key. For the feature list, refuse_reply and ids_well_formed
 * add checks on a reply that has been read.
 */
#include "account/account_requests.h"

#include "web_client/json_fields.h"
#include "web_client/service_id.h"

namespace core2 {

// Self is deduced as const from result_to_json and as non-const from result_from_json, so one key
// list serves both ways. Derived classes cannot call this private describe; they reach the
// "account" key through the two methods below.
template <typename Self, typename V>
void account_response::describe(Self& self, V&& v) {
  v.field("account", self._account);
}

void account_response::result_from_json(const picojson::object& result) {
  json_response::result_from_json(result);
  describe(*this, json_fields::reader(result));
}

void account_response::result_to_json(picojson::object& result) const {
  json_response::result_to_json(result);
  describe(*this, json_fields::writer(result));
}

// The last argument, false, turns retrying off, so a registration is not repeated by itself. The
// method name must stay the one register_account_replies uses for account_register_response.
account_register_request::account_register_request(const handler& completion,
                                                   const handler& reassign)
    : json_request(completion, reassign, default_priority, false) {
  set_id(type_id);
  set_method("account_register");
}

template <typename Self, typename V>
void account_register_request::describe(Self& self, V&& v) {
  v.field("account", self.account);
  v.field("password", self.password);
  v.field_if_set("e-mail", self.email);
  v.field("login", self.login);
  v.field("deviceId", self.device_id);
}

void account_register_request::params_from_json(const picojson::object& params) {
  json_request::params_from_json(params);
  describe(*this, json_fields::reader(params));
}

void account_register_request::params_to_json(picojson::object& params) const {
  json_request::params_to_json(params);
  describe(*this, json_fields::writer(params));
}

// Passes true where account_register_request passes false: this call may go out more than once.
account_unregister_request::account_unregister_request(const handler& completion,
                                                       const handler& reassign)
    : json_request(completion, reassign, default_priority, true) {
  set_id(type_id);
  set_method("account_unregister");
}

template <typename Self, typename V>
void account_unregister_request::describe(Self& self, V&& v) {
  v.field("password", self.password);
  v.field("unregisterUserId", self.unregister_user_id);
}

void account_unregister_request::params_from_json(const picojson::object& params) {
  json_request::params_from_json(params);
  describe(*this, json_fields::reader(params));
}

void account_unregister_request::params_to_json(picojson::object& params) const {
  json_request::params_to_json(params);
  describe(*this, json_fields::writer(params));
}

account_set_features_request::account_set_features_request(const handler& completion,
                                                           const handler& reassign)
    : json_request(completion, reassign, default_priority, false) {
  set_id(type_id);
  set_method("account_set_features");
}

// "userId" when the request has a user id, and "account" in its place
// when it has none.
template <typename Self, typename V>
void account_set_features_request::describe(Self& self, V&& v) {
  // The condition steers the writing: with the user id "u1" the key is "userId", with an empty one
  // it is "account". A reader takes either key.
  v.either(!self._user_id.empty(), "userId", self._user_id, "account", self.account);
  v.field_if_set("add", self.add);
  v.field_if_set("remove", self.remove);
}

// The common keys come from json_request_base; the user is named here.
void account_set_features_request::params_from_json(const picojson::object& params) {
  json_request_base::params_from_json(params);
  describe(*this, json_fields::reader(params));
}

// Goes past json_request, the direct base, as params_from_json does, so that both directions keep
// the same set of keys.
void account_set_features_request::params_to_json(picojson::object& params) const {
  json_request_base::params_to_json(params);
  describe(*this, json_fields::writer(params));
}

template <typename Self, typename V>
void account_set_features_response::describe(Self& self, V&& v) {
  v.field("added", self._added);
  v.field("removed", self._removed);
}

// account_response fills "account" and, through json_response, the common keys; the two counts
// then come from the same object.
void account_set_features_response::result_from_json(const picojson::object& result) {
  account_response::result_from_json(result);
  describe(*this, json_fields::reader(result));
}

void account_set_features_response::result_to_json(picojson::object& result) const {
  account_response::result_to_json(result);
  describe(*this, json_fields::writer(result));
}

account_get_features_request::account_get_features_request(const handler& completion,
                                                           const handler& reassign)
    : json_request(completion, reassign, default_priority, false) {
  set_id(type_id);
  set_method("account_get_features");
}

template <typename Self, typename V>
void account_get_features_request::describe(Self& self, V&& v) {
  v.field("getUsers", self.get_users);
}

void account_get_features_request::params_from_json(const picojson::object& params) {
  json_request::params_from_json(params);
  describe(*this, json_fields::reader(params));
}

void account_get_features_request::params_to_json(picojson::object& params) const {
  json_request::params_to_json(params);
  describe(*this, json_fields::writer(params));
}

// An empty string means no objection, a text is the reason to refuse. A reply of another class
// passes, and so does one with exactly 256 devices and 256 features; 257 devices are refused.
std::string account_get_features_request::refuse_reply(const json_response& response) const {
  const auto* reply = dynamic_cast<const account_get_features_response*>(&response);
  if (reply == nullptr) return std::string();
  // Devices come first, so a reply over both limits is refused for its devices and its features
  // are not checked.
  const std::string devices = more_than(reply->users().size(), "devices", max_account_devices);
  if (!devices.empty()) return devices;
  return more_than(reply->features().size(), "features", max_account_features);
}

template <typename Self, typename V>
void account_get_features_response::describe(Self& self, V&& v) {
  v.field("features", self._features);
  // A map of "d1" to "Phone" and "d2" to an empty name is written with "d1" alone, so writing and
  // reading back can give a smaller map.
  v.field_skipping_empty("users", self._users);
}

void account_get_features_response::result_from_json(const picojson::object& result) {
  account_response::result_from_json(result);
  describe(*this, json_fields::reader(result));
}

void account_get_features_response::result_to_json(picojson::object& result) const {
  account_response::result_to_json(result);
  describe(*this, json_fields::writer(result));
}

account_change_password_request::account_change_password_request(const handler& completion,
                                                                 const handler& reassign)
    : json_request(completion, reassign, default_priority, false) {
  set_id(type_id);
  set_method("account_change_password");
}

// With reset_password 0 and an empty account the writer puts out "oldPassword", "newPassword" and
// "resetPassword"; with reset_password 1 and the account "a1" it puts out "resetPassword" and
// "account".
template <typename Self, typename V>
void account_change_password_request::describe(Self& self, V&& v) {
  // A reset sends no passwords; they are read whenever present.
  v.field_when(self.reset_password == 0, "oldPassword", self.old_password);
  v.field_when(self.reset_password == 0, "newPassword", self.new_password);
  v.field("resetPassword", self.reset_password);
  v.field_if_set("account", self.account);
}

void account_change_password_request::params_from_json(const picojson::object& params) {
  json_request::params_from_json(params);
  describe(*this, json_fields::reader(params));
}

void account_change_password_request::params_to_json(picojson::object& params) const {
  json_request::params_to_json(params);
  describe(*this, json_fields::writer(params));
}

// The base check runs first, then the keys of _users: one malformed device id fails the whole
// reply. Device names are not looked at, and without users the base answer stands.
bool account_get_features_response::ids_well_formed() const {
  if (!json_response::ids_well_formed()) return false;
  for (const auto& user : _users)
    if (!is_service_id(user.first)) return false;
  return true;
}

}  // namespace core2
