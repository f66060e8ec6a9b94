/*
 * Splits a reply into its envelope and its result object, which goes through a virtual hook so
 * that subclasses can read further keys. Parsing stores ids unverified; ids_well_formed judges
 * them afterwards.
 */
#include "web_client/json_response.h"

#include "web_client/json_fields.h"
#include "web_client/service_id.h"

namespace core2 {

void json_response::from_json(const picojson::object& o) {
  json_base::from_json(o);
  json_fields::read(o, "result", _result);
  result_from_json(_result);
}

void json_response::to_json(picojson::object& o) const {
  json_base::to_json(o);
  // Built from the typed fields, not from _result, so keys that no hook writes are lost in a round
  // trip.
  picojson::object result;
  result_to_json(result);
  json_fields::write(o, "result", result);
}

template <typename Self, typename V>
void reassign_entry::describe(Self& self, V&& v) {
  v.field("oldId", self.old_id);
  v.field("uploadId", self.upload_id);
  v.field("newId", self.new_id);
}

void reassign_entry::from_json(const picojson::object& o) {
  describe(*this, json_fields::reader(o));
}

void reassign_entry::to_json(picojson::object& o) const { describe(*this, json_fields::writer(o)); }

template <typename Self, typename V>
void json_response::describe(Self& self, V&& v) {
  v.field("userId", self._user_id);
  v.records("reassign", self._reassign);
}

void json_response::result_from_json(const picojson::object& result) {
  describe(*this, json_fields::reader(result));
}

void json_response::result_to_json(picojson::object& result) const {
  describe(*this, json_fields::writer(result));
}

bool json_response::ids_well_formed() const {
  // Empty ids pass, so a reply without userId or reassign is well formed.
  if (!is_service_id_or_empty(_user_id)) return false;
  // One malformed id in one entry fails the whole reply.
  for (const reassign_entry& entry : _reassign)
    if (!is_service_id_or_empty(entry.old_id) || !is_service_id_or_empty(entry.upload_id) ||
        !is_service_id_or_empty(entry.new_id))
      return false;
  return true;
}

}  // namespace core2
