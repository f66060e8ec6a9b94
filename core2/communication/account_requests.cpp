/*
 * Builds the account requests (register, unregister, set and get features, change password) and
 * converts them and their replies to and from JSON. A request's constructor fixes its type id and
 * method name, and the params methods then fill it from JSON or write it out. Replies that report
 * an account build on account_response, which handles that key before the derived class adds its
 * own. Reading and writing are not always mirror images: some keys are written only in certain
 * states, while the reader looks for them regardless.
 */
#include "communication/account_requests.h"

#include "communication/json_fields.h"

namespace core2 {

// Shared by the feature replies below, which call this first and then read their own keys; a
// change to the "account" key here reaches them too.
void account_response::result_from_json(const picojson::object& result) {
  json_response::result_from_json(result);
  json_fields::read(result, "account", _account);
}

void account_response::result_to_json(picojson::object& result) const {
  json_response::result_to_json(result);
  json_fields::write(result, "account", _account);
}

account_register_request::account_register_request(const handler& completion,
                                                   const handler& reassign)
    : json_request(completion, reassign, default_priority, false) {
  set_id(type_id);
  set_method("account_register");
}

void account_register_request::params_from_json(const picojson::object& params) {
  json_request::params_from_json(params);
  json_fields::read(params, "account", account);
  json_fields::read(params, "password", password);
  // The key has a hyphen although the member is called email; the writer below has to spell it the
  // same way.
  json_fields::read(params, "e-mail", email);
  json_fields::read(params, "login", login);
  json_fields::read(params, "deviceId", device_id);
}

void account_register_request::params_to_json(picojson::object& params) const {
  json_request::params_to_json(params);
  json_fields::write(params, "account", account);
  json_fields::write(params, "password", password);
  // Goes through write_if_set, while the other four keys are written unconditionally.
  json_fields::write_if_set(params, "e-mail", email);
  json_fields::write(params, "login", login);
  json_fields::write(params, "deviceId", device_id);
}

account_unregister_request::account_unregister_request(const handler& completion,
                                                       const handler& reassign)
    : json_request(completion, reassign, default_priority, true) {
  set_id(type_id);
  set_method("account_unregister");
}

void account_unregister_request::params_from_json(const picojson::object& params) {
  json_request::params_from_json(params);
  json_fields::read(params, "password", password);
  json_fields::read(params, "unregisterUserId", unregister_user_id);
}

void account_unregister_request::params_to_json(picojson::object& params) const {
  json_request::params_to_json(params);
  json_fields::write(params, "password", password);
  json_fields::write(params, "unregisterUserId", unregister_user_id);
}

account_set_features_request::account_set_features_request(const handler& completion,
                                                           const handler& reassign)
    : json_request(completion, reassign, default_priority, false) {
  set_id(type_id);
  set_method("account_set_features");
}

// The common keys come from json_request_base: "userId" is written here,
// and "account" in its place when the user id is empty.
void account_set_features_request::params_from_json(const picojson::object& params) {
  // Calls json_request_base directly and so skips json_request's own conversion, which the other
  // requests here use. The writer skips the same level, and the user id or account is handled
  // below instead.
  json_request_base::params_from_json(params);
  // The choice depends on the user id this object holds at this point, not on which keys params
  // contains. With an id of "42" only "userId" is looked up and account keeps its value; with an
  // empty id only "account" is looked up.
  if (user_id().empty()) {
    json_fields::read(params, "account", account);
  } else {
    // The id is reached through an accessor and a setter, so it is read into a local copy.
    // Starting from the current value means that the old id is set again if the read leaves its
    // target alone.
    std::string user = user_id();
    json_fields::read(params, "userId", user);
    set_user_id(user);
  }
  json_fields::read(params, "add", add);
  json_fields::read(params, "remove", remove);
}

void account_set_features_request::params_to_json(picojson::object& params) const {
  json_request_base::params_to_json(params);
  // Exactly one of the two keys is written, and the user id wins: when both are set, account stays
  // out of the params.
  if (!user_id().empty())
    json_fields::write(params, "userId", user_id());
  else
    json_fields::write(params, "account", account);
  // Empty lists are left out altogether. A request that only adds features therefore carries "add"
  // and no "remove" key, rather than an empty list.
  if (!add.empty()) json_fields::write(params, "add", add);
  if (!remove.empty()) json_fields::write(params, "remove", remove);
}

void account_set_features_response::result_from_json(const picojson::object& result) {
  account_response::result_from_json(result);
  json_fields::read(result, "added", _added);
  json_fields::read(result, "removed", _removed);
}

void account_set_features_response::result_to_json(picojson::object& result) const {
  account_response::result_to_json(result);
  json_fields::write(result, "added", _added);
  json_fields::write(result, "removed", _removed);
}

account_get_features_request::account_get_features_request(const handler& completion,
                                                           const handler& reassign)
    : json_request(completion, reassign, default_priority, false) {
  set_id(type_id);
  set_method("account_get_features");
}

void account_get_features_request::params_from_json(const picojson::object& params) {
  json_request::params_from_json(params);
  json_fields::read(params, "getUsers", get_users);
}

void account_get_features_request::params_to_json(picojson::object& params) const {
  json_request::params_to_json(params);
  json_fields::write(params, "getUsers", get_users);
}

// The account comes from account_response, so this adds only the two keys of its own and must keep
// the call to that base.
void account_get_features_response::result_from_json(const picojson::object& result) {
  account_response::result_from_json(result);
  json_fields::read(result, "features", _features);
  json_fields::read(result, "users", _users);
}

void account_get_features_response::result_to_json(picojson::object& result) const {
  account_response::result_to_json(result);
  json_fields::write(result, "features", _features);
  json_fields::write(result, "users", _users, true);
}

account_change_password_request::account_change_password_request(const handler& completion,
                                                                 const handler& reassign)
    : json_request(completion, reassign, default_priority, false) {
  set_id(type_id);
  set_method("account_change_password");
}

// All four keys are looked up whatever the value of "resetPassword", unlike in the writer, which
// leaves the passwords out for a reset.
void account_change_password_request::params_from_json(const picojson::object& params) {
  json_request::params_from_json(params);
  json_fields::read(params, "oldPassword", old_password);
  json_fields::read(params, "newPassword", new_password);
  json_fields::read(params, "resetPassword", reset_password);
  json_fields::read(params, "account", account);
}

void account_change_password_request::params_to_json(picojson::object& params) const {
  json_request::params_to_json(params);
  // The passwords are sent only for an ordinary change. With reset_password at 1, neither the old
  // nor the new one goes into the params, even if both members are filled; "resetPassword" itself
  // is written in both cases, so the receiver can tell them apart.
  if (reset_password == 0) {
    json_fields::write(params, "oldPassword", old_password);
    json_fields::write(params, "newPassword", new_password);
  }
  json_fields::write(params, "resetPassword", reset_password);
  json_fields::write_if_set(params, "account", account);
}

}  // namespace core2
