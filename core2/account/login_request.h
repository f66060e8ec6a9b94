// The device login of the web service: two calls of the method "login".
//
// core2::login_request (type id 1): asks for a user id and a challenge,
// and for trusted status when requestTrustedStatus is 1. It carries no
// "userId" (the device has none yet). Priority 110, retried until a reply
// arrives. Its reply, core2::login_response, holds the "challenge" (and
// the base keys "userId" and "reassign").
//
// core2::login_challenge_request (type id 2): the answer to the challenge,
// "response", the seeded MurmurHash2 of the challenge (web_service_hash,
// utils/murmur_hash.h) as a signed 32-bit number, with "debug" 1. Priority
// 110, sent once. Its reply, core2::login_challenge_response, holds the
// "status": "trusted" when the answer was right ("not trusted" until read).
//
// Threads: as every request and response (json_rpc/json_request_base.h,
// json_response.h).
#ifndef HARMOVANTA_CORE2_ACCOUNT_LOGIN_REQUEST_H_
#define HARMOVANTA_CORE2_ACCOUNT_LOGIN_REQUEST_H_

#include <string>

#include "json_rpc/json_request.h"
#include "web_client/json_response.h"

namespace core2 {

class login_request : public json_request_base {
 public:
  static constexpr int type_id = 1;
  static constexpr int default_priority = 110;

  login_request(const handler& completion, const handler& reassign);

  void params_from_json(const picojson::object& params) override;
  void params_to_json(picojson::object& params) const override;

  bool request_trusted_status() const { return _request_trusted_status != 0; }
  void set_request_trusted_status(bool request) { _request_trusted_status = request ? 1 : 0; }

 private:
  int _request_trusted_status = 1;

  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

class login_response : public json_response {
 public:
  static constexpr int type_id = login_request::type_id;

  login_response();

  void result_from_json(const picojson::object& result) override;
  void result_to_json(picojson::object& result) const override;

  const std::string& challenge() const { return _challenge; }
  void set_challenge(const std::string& challenge) { _challenge = challenge; }

 private:
  std::string _challenge;

  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

class login_challenge_request : public json_request {
 public:
  static constexpr int type_id = 2;
  static constexpr int default_priority = 110;

  login_challenge_request(const handler& completion, const handler& reassign);

  void params_from_json(const picojson::object& params) override;
  void params_to_json(picojson::object& params) const override;

  int debug() const { return _debug; }
  void set_debug(int debug) { _debug = debug; }
  // The challenge answer as the signed 32-bit number it is sent as.
  int response() const { return _response; }
  void set_response(int response) { _response = response; }

 private:
  int _debug = 1;
  int _response = 0;

  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

class login_challenge_response : public json_response {
 public:
  static constexpr int type_id = login_challenge_request::type_id;

  login_challenge_response();

  void result_from_json(const picojson::object& result) override;
  void result_to_json(picojson::object& result) const override;

  const std::string& status() const { return _status; }
  bool trusted() const { return _status == "trusted"; }

 private:
  std::string _status = "not trusted";

  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_ACCOUNT_LOGIN_REQUEST_H_
