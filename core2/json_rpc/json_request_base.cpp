#include "json_rpc/json_request_base.h"

#include <atomic>
#include <cstring>
#include <memory>

#include "core/clock_correction.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "json_rpc/relogin_backoff.h"
#include "json_rpc/web_service_listener.h"
#include "orm/device_clock.h"
#include "utils/json_text.h"
#include "utils/log.h"
#include "utils/log_text.h"
#include "web_client/http_client.h"
#include "web_client/json_error.h"
#include "web_client/json_fields.h"
#include "web_client/json_response.h"
#include "web_client/json_response_registry.h"
#include "web_client/reply_budget.h"

namespace core2 {
namespace {

constexpr char kApiKey[] = "c41d07f95b6a2";
constexpr char kProduct[] = "desktop.linux";
constexpr int kProductVersion = 723;
constexpr int kApiVersion = 1;
// The error code by which the web service says it no longer knows the
// device's account.
constexpr int kAccountVoid = 1001;

// Set by a transport failure, cleared by the next processed reply.
std::atomic<bool> g_connection_lost{false};

// The JSON-RPC endpoint, read once.
const std::string& server_url() {
  static const std::string url = settings_store::instance().get_string(settings_keys::server_url);
  return url;
}

}  // namespace

json_request_base::json_request_base(const handler& completion, const handler& reassign,
                                     int priority, bool retry)
    : comm_request(priority, retry),
      _api_key(kApiKey),
      _product(kProduct),
      _product_version(kProductVersion),
      _api_version(kApiVersion) {
  if (completion) _completion.connect(completion);
  if (reassign) _reassign.connect(reassign);
}

template <typename Self, typename V>
void json_request_base::describe(Self& self, V&& v) {
  v.field("apiKey", self._api_key);
  v.field("method", self._method);
}

template <typename Self, typename V>
void json_request_base::describe_params(Self& self, V&& v) {
  v.field("product", self._product);
  v.field("productVersion", self._product_version);
  v.field("APIVersion", self._api_version);
}

// "params" is read into and written from an object of its own, which each
// request's params_from_json / params_to_json fills.
void json_request_base::from_json(const picojson::object& o) {
  json_base::from_json(o);
  describe(*this, json_fields::reader(o));
  picojson::object params;
  json_fields::read(o, "params", params);
  params_from_json(params);
}

void json_request_base::to_json(picojson::object& o) const {
  json_base::to_json(o);
  describe(*this, json_fields::writer(o));
  picojson::object params;
  params_to_json(params);
  json_fields::write(o, "params", params);
}

void json_request_base::params_from_json(const picojson::object& params) {
  describe_params(*this, json_fields::reader(params));
}

void json_request_base::params_to_json(picojson::object& params) const {
  describe_params(*this, json_fields::writer(params));
}

std::string json_request_base::serialize() const {
  picojson::object o;
  to_json(o);
  return picojson::value(o).serialize();
}

reply_bound json_request_base::max_reply() const { return reply_bound::any_reply(); }

bool json_request_base::transmit(const std::string& request, std::string& reply,
                                 std::size_t limit) {
  // The reply states the service's time: the device's clock is measured
  // against it at every call, timed by the steady clock that the device's
  // time follows (a step of the time of day during the call changes
  // nothing).
  orm::device_clock& clock = orm::device_clock::process();
  const std::int64_t sent = clock.steady_ms();
  std::int64_t date = 0;
  if (http_client::instance().post(server_url(), "application/json", request, reply, date, limit) ==
      0) {
    if (date > 0) clock_correction::note_service_time(date, sent, clock.steady_ms());
    return true;
  }
  write_error_log("json_request_base::transmit");
  return false;
}

json_request_base::reply_outcome json_request_base::read_reply(const std::string& reply) const {
  reply_outcome out;
  picojson::value parsed;
  if (!parse_json(reply, parsed, &out.refusal, max_reply().values)) return out;
  if (!parsed.is<picojson::object>()) {
    out.refusal = "not a JSON object";
    return out;
  }
  const picojson::object& o = parsed.get<picojson::object>();
  picojson::object error_object;
  json_fields::read(o, "error", error_object);
  if (!error_object.empty()) {
    out.error = make_error();
    out.error->from_json(o);
    return out;
  }
  int id = 0;
  json_fields::read(o, "id", id);
  // A reply is the answer to this request only when its id names this
  // request's method: the id picks the class that reads it.
  const char* answered = json_response_registry::method_of(id);
  if (answered != nullptr && !_method.empty() && _method != answered) {
    out.refusal = "its id " + std::to_string(id) + " answers " + answered;
    return out;
  }
  out.response = json_response_registry::create(id);
  if (!out.response) {
    out.refusal = "no reply class registered for id " + std::to_string(id);
    return out;
  }
  out.response->from_json(o);
  // The ids a reply brings are stored (songs' server ids, the device's
  // user id): one of another form makes the whole reply unusable.
  if (!out.response->ids_well_formed()) {
    out.response.reset();
    out.refusal = "it carries an id that is not of the service's form";
    out.refused_answer = true;
    return out;
  }
  out.refusal = refuse_reply(*out.response);
  if (!out.refusal.empty()) {
    out.response.reset();
    out.refused_answer = true;
    return out;
  }
  out.response->set_tag(tag());
  return out;
}

std::string json_request_base::refuse_reply(const json_response& /*response*/) const {
  return std::string();
}

std::string json_request_base::more_than(std::size_t count, const char* what, std::size_t most) {
  if (count <= most) return std::string();
  return "it lists " + std::to_string(count) + " " + what + ", more than " + std::to_string(most);
}

std::unique_ptr<json_error> json_request_base::make_error() const {
  return std::make_unique<json_error>();
}

bool json_request_base::connection_lost() { return g_connection_lost.load(); }

void json_request_base::fail() {
  bool keep = true;
  complete(nullptr, nullptr, keep);
}

json_request_base::delivery json_request_base::deliver(const std::string& reply,
                                                       bool forget_void_account) {
  reply_outcome outcome = read_reply(reply);
  if (!outcome.response && !outcome.error) {
    write_error_log("json_request_base::deliver: no usable reply to %s (id %d): %s: %s",
                    method().c_str(), id(), log_text(outcome.refusal).c_str(),
                    log_text(reply).c_str());
    return outcome.refused_answer ? delivery::refused_answer : delivery::no_reply;
  }
  bool keep = true;
  if (outcome.response && !outcome.response->reassign().empty())
    _reassign(outcome.response.get(), nullptr, keep);
  if (forget_void_account) {
    if (outcome.error && outcome.error->code() == kAccountVoid)
      relogin_backoff::instance().void_device(sent_user_id());
    else
      relogin_backoff::instance().answered(sent_user_id(), method());
  }
  complete(outcome.response.get(), outcome.error.get(), keep);
  // A handler that cleared `keep` took the response over.
  if (!keep) outcome.response.release();
  return delivery::delivered;
}

bool json_request_base::process_request() {
  const reply_budget::share held(reply_budget::instance(), reply_cost());
  std::string reply;
  const delivery delivered = transmit(serialize(), reply, max_reply_bytes()) && !reply.empty()
                                 ? deliver(reply, true)
                                 : delivery::no_reply;
  if (delivered != delivery::delivered) {
    fail();
    // An answer refused for what it carries came from the service: the
    // connection is neither lost nor back.
    if (delivered == delivery::no_reply) g_connection_lost = true;
    return false;
  }
  if (g_connection_lost.exchange(false)) {
    write_log("json_request_base::process_request: the connection is back");
    if (web_service_listener* l = web_service_listener::slot().get("connection_restored"))
      l->connection_restored();
  }
  return true;
}

}  // namespace core2
