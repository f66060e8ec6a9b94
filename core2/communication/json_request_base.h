// core2::json_request_base: a JSON-RPC call of the web service, and a
// request of the communication manager.
//
// It carries the envelope ("apiKey", "id", "jsonrpc", "method", "params"
// with "APIVersion", "product" and "productVersion" and each method's own
// keys) and the two functions its poster gives: the completion, which
// receives the outcome, and the reassign function, which receives a
// response that carries server-id reassignments first. Each outcome reaches
// the completion as (response, null), (null, error) or (null, null) with a
// `keep` flag: a handler that sets it to false takes the response over.
//
// Threads: built and filled by the poster, then owned by the communication
// manager; its functions are called on the worker that runs it.
#ifndef HARMOVANTA_CORE2_COMMUNICATION_JSON_REQUEST_BASE_H_
#define HARMOVANTA_CORE2_COMMUNICATION_JSON_REQUEST_BASE_H_

#include <string>

#include <boost/function.hpp>
#include <boost/signals2/signal.hpp>

#include "communication/comm_request.h"
#include "communication/json_base.h"

namespace core2 {

class json_response;
class json_error;

class json_request_base : public json_base, public comm_request {
 public:
  using handler_signature = void(json_response*, json_error*, bool& keep);
  using handler = boost::function<handler_signature>;

  // `completion` and `reassign` may be empty (nobody is told).
  json_request_base(const handler& completion, const handler& reassign, int priority, bool retry);

  // Also reads "apiKey", "method" and "params" (through params_from_json).
  void from_json(const picojson::object& o) override;
  // Writes the whole envelope; "params" is filled anew by params_to_json.
  void to_json(picojson::object& o) const override;

  virtual void params_from_json(const picojson::object& params);
  virtual void params_to_json(picojson::object& params) const;

  // The request as one compact JSON text (keys in byte order).
  std::string serialize() const;

  // Sends the request to the JSON-RPC endpoint (setting server_url) and
  // hands the outcome to the completion: the response of the class
  // registered for the reply's "id" (after the reassign function when it
  // carries reassignments), the reply's error, or (null, null) when no
  // usable reply came. False only when nothing usable came back.
  bool process_request() override;

  // POSTs `request` as "application/json" to the endpoint named by the
  // setting server_url, read once per process. False when the transfer
  // failed ("json_request_base::transmit").
  static bool transmit(const std::string& request, std::string& reply);

  const std::string& method() const { return _method; }

 protected:
  void set_method(std::string method) { _method = std::move(method); }
  // Hands an outcome to the completion; a request that adds to the
  // outcome first overrides it and then calls this one.
  virtual void complete(json_response* response, json_error* error, bool& keep) {
    _completion(response, error, keep);
  }

 private:
  std::string _api_key;
  std::string _method;
  std::string _product;
  int _product_version;
  int _api_version;
  boost::signals2::signal<handler_signature> _completion;
  boost::signals2::signal<handler_signature> _reassign;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_COMMUNICATION_JSON_REQUEST_BASE_H_
