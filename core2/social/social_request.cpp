/*
 * Sends a social request to its endpoint and converts requests and responses to and from JSON. A
 * request settles its user id, reserves reply budget, posts its serialized form through the
 * response class's transmit and passes the reply text to delivery; a failure at any of these steps
 * ends in fail(). Each class lists its keys in one describe template, which the reading and the
 * writing method both run.
 */
#include "social/social_request.h"

#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "utils/log.h"
#include "web_client/http_client.h"
#include "web_client/json_fields.h"
#include "web_client/reply_budget.h"

namespace core2 {
namespace {

// The code of a social reply that carries a url in its data.
constexpr int kCodeWithUrl = 300;

// The static is filled on the first call, so a later change of the setting has no effect until the
// process restarts.
const std::string& social_server_url() {
  static const std::string url =
      settings_store::instance().get_string(settings_keys::social_server_url);
  return url;
}

}  // namespace

social_request::social_request(const handler& completion, const handler& reassign, int type,
                               int priority, std::string social_method, std::string social_network)
    : json_request(completion, reassign, priority, false),
      _social_method(std::move(social_method)),
      _social_network(std::move(social_network)) {
  // The type number doubles as the JSON-RPC id; a social response sets its id from its type in the
  // same way.
  set_id(type);
  set_method("social");
}

const char* social_request::missing_user_line() const {
  return "social_request::process_request: user_id is empty: %s";
}

bool social_request::process_request() {
  // The stored user id is only a fallback: one already set on the request is kept.
  if (user_id().empty()) set_user_id(settings_store::instance().get_string(settings_keys::user_id));
  if (user_id().empty()) {
    write_error_log(missing_user_line(), serialize().c_str());
    fail();
    return false;
  }
  // Declared before `reply` and so destroyed after it: the share is held through both transfer and
  // delivery, until the reply's memory is gone.
  const reply_budget::share held(reply_budget::instance(), reply_cost());
  std::string reply;
  // The order matters: a failed transfer or an empty reply stops the chain, so delivery only ever
  // sees text that arrived.
  if (!social_response::transmit(serialize(), reply, max_reply_bytes()) || reply.empty() ||
      deliver(reply, false) != delivery::delivered) {
    fail();
    return false;
  }
  return true;
}

template <typename Self, typename V>
void social_request::describe(Self& self, V&& v) {
  v.field("method", self._social_method);
  v.field("socialNetwork", self._social_network);
  v.field("mobile", self._mobile);
  // Only the requests that carry a message write it (the share and last.fm
  // requests, in their own describe); the venue look-up sends none.
  v.read_only("socialMsg", self._social_msg);
}

void social_request::params_from_json(const picojson::object& params) {
  json_request::params_from_json(params);
  describe(*this, json_fields::reader(params));
}

void social_request::params_to_json(picojson::object& params) const {
  json_request::params_to_json(params);
  describe(*this, json_fields::writer(params));
}

template <typename Self, typename V>
void social_response::describe(Self& self, V&& v) {
  // The code must be handled before the test below: on reading, the test then sees the code just
  // read. A reply with code 200 leaves the url untouched even if it has "data".
  v.field("message", self._message);
  v.field("code", self._code);
  // Only this code carries a link ("data" with its "url").
  if (self._code == kCodeWithUrl)
    v.object_when(!self._url.empty(), "data",
                  [&self](auto&& data) { data.field("url", self._url); });
}

void social_response::result_from_json(const picojson::object& result) {
  json_response::result_from_json(result);
  describe(*this, json_fields::reader(result));
}

void social_response::result_to_json(picojson::object& result) const {
  json_response::result_to_json(result);
  describe(*this, json_fields::writer(result));
}

bool social_response::transmit(const std::string& request, std::string& reply, std::size_t limit) {
  // The client's post returns 0 for success; any other value is logged with the whole request and
  // reported as false.
  if (http_client::instance().post(social_server_url(), "application/json", request, reply,
                                   limit) == 0)
    return true;
  write_error_log("social_response::transmit: url = %s, json = %s", social_server_url().c_str(),
                  request.c_str());
  return false;
}

}  // namespace core2
