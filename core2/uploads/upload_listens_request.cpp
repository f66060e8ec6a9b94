/*
 * Turns a batch of listens into the JSON params of its request and back, and reads the count the
 * service replies with. Each record pairs its keys with its members in one describe template,
 * which the reading methods run with a reader and the writing methods with a writer, so both
 * directions share one key list. The row ids travel beside the JSON, from the request to the
 * response, when the request completes.
 */
#include "uploads/upload_listens_request.h"

#include "web_client/json_fields.h"

namespace core2 {

// Self is deduced as const when to_json calls and as non-const when from_json calls, so one body
// serves both.
template <typename Self, typename V>
void listen_json_t::describe(Self& self, V&& v) {
  v.field("songId", self.songId);
  v.field("endTime", self.endTime);
  v.field("date", self.date);
  v.field("timeZone", self.timeZone);
  v.field("sourceType", self.sourceType);
  v.field("action", self.action);
  v.field("mode", self.mode);
}

void listen_json_t::from_json(const picojson::object& o) {
  describe(*this, json_fields::reader(o));
}

void listen_json_t::to_json(picojson::object& o) const { describe(*this, json_fields::writer(o)); }

upload_listens_request::upload_listens_request(const handler& completion, const handler& reassign)
    : json_request(completion, reassign, default_priority, false) {
  set_id(type_id);
  set_method("upload_listens");
}

template <typename Self, typename V>
void upload_listens_request::describe(Self& self, V&& v) {
  // Leaving _listen_ids out here keeps the row ids off the wire; a request filled by
  // params_from_json therefore gains listens but no row ids.
  v.records("listens", self._listens);
}

void upload_listens_request::params_from_json(const picojson::object& params) {
  json_request::params_from_json(params);
  describe(*this, json_fields::reader(params));
}

void upload_listens_request::params_to_json(picojson::object& params) const {
  json_request::params_to_json(params);
  describe(*this, json_fields::writer(params));
}

void upload_listens_request::complete(json_response* response, json_error* error, bool& keep) {
  // The cast gives null for a null response or one of another class; no ids are handed on then,
  // and the base call still runs.
  if (auto* r = dynamic_cast<upload_listens_response*>(response)) r->set_listen_ids(_listen_ids);
  json_request::complete(response, error, keep);
}

upload_listens_response::upload_listens_response() { set_id(type_id); }

template <typename Self, typename V>
void upload_listens_response::describe(Self& self, V&& v) {
  v.field("uploadedListens", self._uploaded_listens);
}

void upload_listens_response::result_from_json(const picojson::object& result) {
  json_response::result_from_json(result);
  describe(*this, json_fields::reader(result));
}

void upload_listens_response::result_to_json(picojson::object& result) const {
  json_response::result_to_json(result);
  describe(*this, json_fields::writer(result));
}

}  // namespace core2
