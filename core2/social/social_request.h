// core2::social_request and core2::social_response: the calls of the web
// service's social endpoint (setting social_server_url), through which the
// player shares to twitter and facebook, scrobbles to last.fm and asks for
// credentials. The envelope is a JSON-RPC request's with "method" always
// "social"; params name the social method ("method" inside params), the
// network ("socialNetwork") and "mobile".
//
// Their replies are read as every JSON-RPC reply (json_rpc/json_request_base.h),
// with three differences: the connection-lost flag is neither set nor
// cleared, an error 1001 does not forget the account, and the endpoint is
// the social one. A reply that is no usable reply (does not parse, no or
// an unknown "id") is a failed transfer.
//
// A social response holds "message", "code" and, when the code is 300, the
// "url" of the result's "data" object.
//
// Threads: as every request and response (json_rpc/json_request_base.h,
// json_response.h); the endpoint is read once, safely from any thread.
#ifndef HARMOVANTA_CORE2_SOCIAL_SOCIAL_REQUEST_H_
#define HARMOVANTA_CORE2_SOCIAL_SOCIAL_REQUEST_H_

#include <string>

#include "json_rpc/json_request.h"
#include "web_client/json_response.h"

namespace core2 {

class social_request : public json_request {
 public:
  // Sends the request to the social endpoint and hands the outcome to the
  // completion; (null, null) when no usable reply came. Never retried.
  bool process_request() override;

  void params_from_json(const picojson::object& params) override;
  void params_to_json(picojson::object& params) const override;

  const std::string& social_method() const { return _social_method; }
  const std::string& social_network() const { return _social_network; }
  void set_social_network(const std::string& network) { _social_network = network; }
  const std::string& social_msg() const { return _social_msg; }
  void set_social_msg(const std::string& message) { _social_msg = message; }
  bool mobile() const { return _mobile; }
  void set_mobile(bool mobile) { _mobile = mobile; }

 protected:
  social_request(const handler& completion, const handler& reassign, int type, int priority,
                 std::string social_method, std::string social_network);
  // The line logged when no user id is known.
  virtual const char* missing_user_line() const;

 private:
  std::string _social_method;
  std::string _social_network;
  std::string _social_msg;
  bool _mobile = false;

  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

class social_response : public json_response {
 public:
  void result_from_json(const picojson::object& result) override;
  void result_to_json(picojson::object& result) const override;

  const std::string& message() const { return _message; }
  int code() const { return _code; }
  const std::string& url() const { return _url; }

  // POSTs `request` as "application/json" to the endpoint named by the
  // setting social_server_url, read once per process. False when the
  // transfer failed, a reply longer than `limit` included.
  static bool transmit(const std::string& request, std::string& reply, std::size_t limit);

 protected:
  explicit social_response(int type) { set_id(type); }

 private:
  std::string _message;
  int _code = 0;
  std::string _url;

  // Names each key of the record once, for reading and for writing.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_SOCIAL_SOCIAL_REQUEST_H_
