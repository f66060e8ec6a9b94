#include "web_client/json_base.h"

#include "web_client/json_fields.h"

namespace core2 {

json_base::~json_base() = default;

void json_base::from_json(const picojson::object& o) {
  json_fields::read(o, "jsonrpc", _jsonrpc);
  json_fields::read(o, "id", _id);
}

void json_base::to_json(picojson::object& o) const {
  json_fields::write(o, "jsonrpc", _jsonrpc);
  json_fields::write(o, "id", _id);
}

}  // namespace core2
