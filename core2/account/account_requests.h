// The account calls of the web service. Passwords are never sent in
// clear: "password", "oldPassword" and "newPassword" carry the seeded
// MurmurHash2 of the password (web_service_hash, utils/murmur_hash.h) as a
// signed 32-bit number.
//
//   id  "method"                   request / response              priority retried
//   13  "account_register"         account_register_*              100      no
//   14  "account_unregister"       account_unregister_*            100      yes
//   15  "account_set_features"     account_set_features_*          0        no
//   16  "account_get_features"     account_get_features_*          0        no
//   17  "account_change_password"  account_change_password_*      90       no
//
// Params written: register "account" (always, may be empty), "password",
// "e-mail" (when not empty), "login", "deviceId"; unregister "password",
// "unregisterUserId"; set_features "userId" (or "account" when the user id
// is empty), "add" and "remove" (each when not empty); get_features
// "getUsers"; change_password "oldPassword" and "newPassword" (only when
// resetPassword is 0), "resetPassword", "account" (when not empty). The
// readers read every key whatever the writer's rule.
//
// Replies: "account" for all; set_features also "added" and "removed";
// get_features also "features" and "users" (the account's devices, device
// id to device name; written back without the entries whose name is
// empty).
//
// Threads: as every request and response (json_rpc/json_request_base.h,
// json_response.h).
#ifndef HARMOVANTA_CORE2_ACCOUNT_ACCOUNT_REQUESTS_H_
#define HARMOVANTA_CORE2_ACCOUNT_ACCOUNT_REQUESTS_H_

#include <map>
#include <string>
#include <vector>

#include "json_rpc/json_request.h"
#include "web_client/json_response.h"

namespace core2 {

// The reply of the account calls: "account".
class account_response : public json_response {
 public:
  void result_from_json(const picojson::object& result) override;
  void result_to_json(picojson::object& result) const override;

  const std::string& account() const { return _account; }

 protected:
  explicit account_response(int type) { set_id(type); }

 private:
  std::string _account;

  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

class account_register_request : public json_request {
 public:
  static constexpr int type_id = 13;
  static constexpr int default_priority = 100;

  account_register_request(const handler& completion, const handler& reassign);

  void params_from_json(const picojson::object& params) override;
  void params_to_json(picojson::object& params) const override;

  std::string account;
  int password = 0;
  std::string email;
  bool login = false;
  std::string device_id;

 private:
  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

class account_register_response : public account_response {
 public:
  static constexpr int type_id = account_register_request::type_id;
  account_register_response() : account_response(type_id) {}
};

class account_unregister_request : public json_request {
 public:
  static constexpr int type_id = 14;
  static constexpr int default_priority = 100;

  account_unregister_request(const handler& completion, const handler& reassign);

  void params_from_json(const picojson::object& params) override;
  void params_to_json(picojson::object& params) const override;

  int password = 0;
  std::string unregister_user_id;

 private:
  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

class account_unregister_response : public account_response {
 public:
  static constexpr int type_id = account_unregister_request::type_id;
  account_unregister_response() : account_response(type_id) {}
};

class account_set_features_request : public json_request {
 public:
  static constexpr int type_id = 15;
  static constexpr int default_priority = 0;

  account_set_features_request(const handler& completion, const handler& reassign);

  void params_from_json(const picojson::object& params) override;
  void params_to_json(picojson::object& params) const override;

  std::string account;
  std::map<std::string, std::string> add;
  std::vector<std::string> remove;

 private:
  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

class account_set_features_response : public account_response {
 public:
  static constexpr int type_id = account_set_features_request::type_id;
  account_set_features_response() : account_response(type_id) {}

  void result_from_json(const picojson::object& result) override;
  void result_to_json(picojson::object& result) const override;

  int added() const { return _added; }
  int removed() const { return _removed; }

 private:
  int _added = 0;
  int _removed = 0;

  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

class account_get_features_request : public json_request {
 public:
  static constexpr int type_id = 16;
  static constexpr int default_priority = 0;

  account_get_features_request(const handler& completion, const handler& reassign);

  void params_from_json(const picojson::object& params) override;
  void params_to_json(picojson::object& params) const override;
  // A reply that lists more devices or features than an account holds
  // (max_account_devices, max_account_features) is no usable reply.
  std::string refuse_reply(const json_response& response) const override;

  // The most devices and features an account holds (the service keeps 256
  // features at most).
  static constexpr std::size_t max_account_devices = 256;
  static constexpr std::size_t max_account_features = 256;

  bool get_users = false;

 private:
  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

class account_get_features_response : public account_response {
 public:
  static constexpr int type_id = account_get_features_request::type_id;
  account_get_features_response() : account_response(type_id) {}

  void result_from_json(const picojson::object& result) override;
  void result_to_json(picojson::object& result) const override;
  // Also the device ids of "users".
  bool ids_well_formed() const override;

  const std::map<std::string, std::string>& features() const { return _features; }
  // Device id to device name.
  const std::map<std::string, std::string>& users() const { return _users; }

 private:
  std::map<std::string, std::string> _features;
  std::map<std::string, std::string> _users;

  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

class account_change_password_request : public json_request {
 public:
  static constexpr int type_id = 17;
  static constexpr int default_priority = 90;

  account_change_password_request(const handler& completion, const handler& reassign);

  void params_from_json(const picojson::object& params) override;
  void params_to_json(picojson::object& params) const override;

  int old_password = 0;
  int new_password = 0;
  int reset_password = 0;  // 0 or 1
  std::string account;

 private:
  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

class account_change_password_response : public account_response {
 public:
  static constexpr int type_id = account_change_password_request::type_id;
  account_change_password_response() : account_response(type_id) {}
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_ACCOUNT_ACCOUNT_REQUESTS_H_
