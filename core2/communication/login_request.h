// core2::login_request: the device login ("login", type id 1): asks the web
// service for a user id and a challenge, and for trusted status when
// requestTrustedStatus is 1. It carries no "userId" (the device has none
// yet). Priority 110, retried until a reply arrives.
//
// Threads: as every request (json_request_base.h).
#ifndef HARMOVANTA_CORE2_COMMUNICATION_LOGIN_REQUEST_H_
#define HARMOVANTA_CORE2_COMMUNICATION_LOGIN_REQUEST_H_

#include "communication/json_request_base.h"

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
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_COMMUNICATION_LOGIN_REQUEST_H_
