/*
 * Turns a request into JSON-RPC text, posts it and turns the reply into a response or error object
 * for the poster's handlers. process_request drives the path: serialize builds the envelope
 * through the virtual to_json and params_to_json, transmit sends it, and the reply's "id" picks
 * the response class from the registry. One `keep` flag passes through the handlers and decides at
 * the end who owns the response.
 */
#include "communication/json_request_base.h"

#include <memory>

#include "communication/http_client.h"
#include "communication/json_error.h"
#include "communication/json_fields.h"
#include "communication/json_response.h"
#include "communication/json_response_registry.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "utils/log.h"

namespace core2 {
namespace {

constexpr char kApiKey[] = "c41d07f95b6a2";
constexpr char kProduct[] = "desktop.windows";
constexpr int kProductVersion = 723;
constexpr int kApiVersion = 1;

// The JSON-RPC endpoint, read once.
const std::string& server_url() {
  // The first request fixes the address, so the setting must be in place before it; a later change
  // takes effect only in a new process.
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
  // An empty boost::function throws when called, so it is not connected; a signal without slots
  // can be invoked and does nothing.
  if (completion) _completion.connect(completion);
  if (reassign) _reassign.connect(reassign);
}

void json_request_base::from_json(const picojson::object& o) {
  json_base::from_json(o);
  json_fields::read(o, "apiKey", _api_key);
  json_fields::read(o, "method", _method);
  // Starts empty, so a message without "params" still reaches params_from_json, and the fields
  // keep their values.
  picojson::object params;
  json_fields::read(o, "params", params);
  params_from_json(params);
}

void json_request_base::to_json(picojson::object& o) const {
  json_base::to_json(o);
  json_fields::write(o, "apiKey", _api_key);
  json_fields::write(o, "method", _method);
  picojson::object params;
  // Virtual: a derived request adds its own keys here. It must run before the write below, which
  // copies the object.
  params_to_json(params);
  json_fields::write(o, "params", params);
}

void json_request_base::params_from_json(const picojson::object& params) {
  json_fields::read(params, "product", _product);
  json_fields::read(params, "productVersion", _product_version);
  json_fields::read(params, "APIVersion", _api_version);
}

void json_request_base::params_to_json(picojson::object& params) const {
  json_fields::write(params, "APIVersion", _api_version);
  json_fields::write(params, "product", _product);
  json_fields::write(params, "productVersion", _product_version);
}

std::string json_request_base::serialize() const {
  picojson::object o;
  to_json(o);
  return picojson::value(o).serialize();
}

bool json_request_base::transmit(const std::string& request, std::string& reply) {
  if (http_client::instance().post(server_url(), "application/json", request, reply) == 0)
    return true;
  write_error_log("json_request_base::transmit");
  return false;
}

bool json_request_base::process_request() {
  bool keep = true;
  std::string reply;
  if (!transmit(serialize(), reply) || reply.empty()) {
    complete(nullptr, nullptr, keep);
    return false;
  }
  picojson::value parsed;
  picojson::parse(parsed, reply);
  const picojson::object empty;
  const picojson::object& o =
      parsed.is<picojson::object>() ? parsed.get<picojson::object>() : empty;
  // Stays 0 when the reply is no JSON object or has no numeric "id"; unless a class is registered
  // for 0, that ends as (null, null).
  int id = 0;
  json_fields::read(o, "id", id);
  picojson::object error_object;
  json_fields::read(o, "error", error_object);

  std::unique_ptr<json_response> response;
  std::unique_ptr<json_error> error;
  // A missing, null or empty "error" leaves the object empty and counts as success.
  if (error_object.empty()) {
    response = json_response_registry::create(id);
    if (!response) {
      write_error_log("json_request_base::process_request: no response class for id = %d: %s", id,
                      reply.c_str());
      complete(nullptr, nullptr, keep);
      return false;
    }
    response->from_json(o);
    response->set_tag(tag());
    // Runs before complete, so ids are reassigned before the completion sees the response. The
    // same `keep` goes on to complete.
    if (!response->reassign().empty()) _reassign(response.get(), nullptr, keep);
  } else {
    error = std::make_unique<json_error>();
    error->from_json(o);
  }
  complete(response.get(), error.get(), keep);
  // A handler that cleared `keep` took the response over.
  if (!keep) response.release();
  return true;
}

}  // namespace core2
