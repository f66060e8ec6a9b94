#include "communication/json_request_base.h"

#include "communication/json_fields.h"

namespace core2 {
namespace {

constexpr char kApiKey[] = "c41d07f95b6a2";
constexpr char kProduct[] = "desktop.windows";
constexpr int kProductVersion = 723;
constexpr int kApiVersion = 1;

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

void json_request_base::from_json(const picojson::object& o) {
  json_base::from_json(o);
  json_fields::read(o, "apiKey", _api_key);
  json_fields::read(o, "method", _method);
  picojson::object params;
  json_fields::read(o, "params", params);
  params_from_json(params);
}

void json_request_base::to_json(picojson::object& o) const {
  json_base::to_json(o);
  json_fields::write(o, "apiKey", _api_key);
  json_fields::write(o, "method", _method);
  picojson::object params;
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

}  // namespace core2
