// core2::json_request: a JSON-RPC call made on behalf of this device's
// user: besides the envelope its params carry "userId", read from the
// setting user_id when the request is built (and again when it runs, if it
// was empty then). A request whose user id is still empty when it runs is
// not sent: it is logged and reported as (null, null).
//
// Threads: as every request (json_request_base.h).
#ifndef HARMOVANTA_CORE2_JSON_RPC_JSON_REQUEST_H_
#define HARMOVANTA_CORE2_JSON_RPC_JSON_REQUEST_H_

#include <string>

#include "json_rpc/json_request_base.h"

namespace core2 {

class json_request : public json_request_base {
 public:
  json_request(const handler& completion, const handler& reassign, int priority, bool retry);

  bool process_request() override;

  void params_from_json(const picojson::object& params) override;
  void params_to_json(picojson::object& params) const override;

  const std::string& user_id() const { return _user_id; }
  void set_user_id(const std::string& user_id) { _user_id = user_id; }

 protected:
  std::string sent_user_id() const override { return _user_id; }

  // A request that sends "account" in place of "userId" names its own
  // choice between the two (account_set_features_request).
  std::string _user_id;

 private:
  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_JSON_RPC_JSON_REQUEST_H_
