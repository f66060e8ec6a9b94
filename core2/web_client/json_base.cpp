/*
 * Maps the two shared message keys to JSON and back; json_error and json_response call these
 * methods before handling their own nested objects.
 */
#include "web_client/json_base.h"

#include "web_client/json_fields.h"

namespace core2 {

json_base::~json_base() = default;

template <typename Self, typename V>
void json_base::describe(Self& self, V&& v) {
  v.field("jsonrpc", self._jsonrpc);
  v.field("id", self._id);
}

void json_base::from_json(const picojson::object& o) { describe(*this, json_fields::reader(o)); }

void json_base::to_json(picojson::object& o) const { describe(*this, json_fields::writer(o)); }

}  // namespace core2
