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
// A reply is hostile input, bounded by what its method's longest honest
// reply holds (max_reply, json_rpc/reply_bound.h): in bytes (a longer reply
// fails the transfer) and in values (counted before it is parsed); the
// replies held at once are bounded in all (web_client/reply_budget.h: each
// request holds reply_cost of it from before its transfer until its reply
// was handed on). One that does not parse (nested too deep or too many
// values included, utils/json_text.h), carries no "id" or an "id" no response
// class is registered for (and no error) is a transport failure like no
// reply at all: the completion gets (null, null), the request counts as
// failed and the connection counts as lost. So is a reply whose "id"
// belongs to another method than the request's (ids 1 and 2 both answer
// "login", 8 and 9 "get_artwork"). A reply that is the service's answer
// to the request but is refused for what it carries (an id not of the
// service's form, or what refuse_reply refuses: more devices than an
// account holds) fails the request the same way, but the service did
// answer: the connection keeps its state, neither lost nor back. The
// error log says why, once a reply, with the head of the reply escaped
// (utils/log_text.h).
//
// An error with code 1001 means the web service no longer knows this
// device. Before the completion runs, relogin_backoff.h takes it: the
// web_service_listener (the core facade) forgets the device's account data
// (forget_account), the device logs in anew (start_device_login: its
// trusted answer registers the library again, so the server ids and
// uploads are replayed), and when a user account was logged in,
// signed_out_notice tells the user to sign in again. The identification
// history is the user's own and stays. Only the first 1001 for the current
// user id does this: replies of requests sent with an older id forget
// nothing more, and a service that keeps answering 1001 gets one new
// device and growing waits (relogin_backoff.h). Every other reply tells
// the back-off that the service answers the device.
//
// The connection-lost flag is process-wide: set by every transport failure
// of a request to the JSON-RPC endpoint, cleared by the next reply that is
// processed (an error reply counts); when it clears, the listener hears
// connection_restored (peer-to-peer is started again while an account is
// logged in). Social requests (social/social_request.h) leave it alone.
//
// Threads: built and filled by the poster, then owned by the communication
// manager; its functions are called on the worker that runs it.
#ifndef HARMOVANTA_CORE2_JSON_RPC_JSON_REQUEST_BASE_H_
#define HARMOVANTA_CORE2_JSON_RPC_JSON_REQUEST_BASE_H_

#include <memory>
#include <string>

#include <boost/function.hpp>
#include <boost/signals2/signal.hpp>

#include "json_rpc/reply_bound.h"
#include "web_client/comm_request.h"
#include "web_client/json_base.h"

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

  // The most this request's reply may hold, in bytes and in values:
  // reply_bound::any_reply() unless the method's reply lists things (the
  // songs the request names, the moods of a map).
  virtual reply_bound max_reply() const;
  std::size_t max_reply_bytes() const { return max_reply().bytes; }
  // The share of the reply budget this request holds while it runs.
  std::size_t reply_cost() const { return max_reply().cost(); }

  // Sends the request to the JSON-RPC endpoint (setting server_url) and
  // hands the outcome to the completion: the response of the class
  // registered for the reply's "id" (after the reassign function when it
  // carries reassignments), the reply's error, or (null, null) when no
  // usable reply came. False only when nothing usable came back.
  bool process_request() override;

  // POSTs `request` as "application/json" to the endpoint named by the
  // setting server_url, read once per process. False when the transfer
  // failed ("json_request_base::transmit"), a reply longer than `limit`
  // included.
  static bool transmit(const std::string& request, std::string& reply, std::size_t limit);

  // Whether the last request to the JSON-RPC endpoint got no usable reply.
  static bool connection_lost();

  const std::string& method() const { return _method; }
  const std::string& product() const { return _product; }
  int product_version() const { return _product_version; }
  int api_version() const { return _api_version; }

  // What a reply text carries: a response of the class registered for its
  // "id" (with `tag`) when it has no error, or its error (made by
  // `make_error`). Both null when the text is no usable reply (no JSON
  // object, a text nested too deep, an id of another method or of no class,
  // a response with an id of the web service not of the service's form
  // (json_response::ids_well_formed), or one that does not answer what the
  // request asked: refuse_reply), and then `refusal` says why.
  struct reply_outcome {
    std::unique_ptr<json_response> response;
    std::unique_ptr<json_error> error;
    std::string refusal;
    // The text was the service's answer to this request, refused for what
    // it carries.
    bool refused_answer = false;
  };
  reply_outcome read_reply(const std::string& reply) const;

 protected:
  // Why `response`, read from a reply to this request, cannot be taken;
  // empty when it can. A request whose reply must answer what it asked
  // (each song it announced) overrides it.
  virtual std::string refuse_reply(const json_response& response) const;
  // The refusal of a reply that lists `count` `what` where an honest one
  // lists `most` at the most ("it lists 257 devices, more than 256"); empty
  // when `count` is within.
  static std::string more_than(std::size_t count, const char* what, std::size_t most);
  // A new error object for an error reply; last.fm's carries more.
  virtual std::unique_ptr<json_error> make_error() const;
  // The user id the request was sent with; empty for the device login.
  virtual std::string sent_user_id() const { return std::string(); }
  // Hands a usable reply to the reassign function (when it carries
  // reassignments) and then to the completion, forgetting the account
  // first on an error 1001 when `forget_void_account`; with nothing called
  // (and the reason logged) when the text is no usable reply, or an answer
  // refused for what it carries.
  enum class delivery { delivered, no_reply, refused_answer };
  delivery deliver(const std::string& reply, bool forget_void_account);
  // Tells the completion that no usable reply came: (null, null).
  virtual void fail();
  void set_method(std::string method) { _method = std::move(method); }
  // Hands an outcome to the completion; a request that adds to the
  // outcome first overrides it and then calls this one.
  virtual void complete(json_response* response, json_error* error, bool& keep) {
    _completion(response, error, keep);
  }

 private:
  // Name each key once, for reading and for writing: the envelope's own
  // (besides "params") and the params every request carries.
  template <typename Self, typename V>
  static void describe(Self& self, V&& v);
  template <typename Self, typename V>
  static void describe_params(Self& self, V&& v);

  std::string _api_key;
  std::string _method;
  std::string _product;
  int _product_version;
  int _api_version;
  boost::signals2::signal<handler_signature> _completion;
  boost::signals2::signal<handler_signature> _reassign;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_JSON_RPC_JSON_REQUEST_BASE_H_
