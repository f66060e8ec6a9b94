/*
 * Sends a batch of listens with "upload_listens" and reads back what the service reports as
 * uploaded. The ids of the listens are not put into the params here; the request keeps them aside
 * and copies them onto the response on completion, so the receiver can match the reply to its own
 * records. The request is created with retry switched off.
 */
#include "communication/upload_listens_request.h"

#include "communication/json_fields.h"

namespace core2 {

void listen_json_t::from_json(const picojson::object& o) {
  json_fields::read(o, "songId", songId);
  json_fields::read(o, "endTime", endTime);
  json_fields::read(o, "date", date);
  json_fields::read(o, "timeZone", timeZone);
  json_fields::read(o, "sourceType", sourceType);
  json_fields::read(o, "action", action);
  json_fields::read(o, "mode", mode);
}

void listen_json_t::to_json(picojson::object& o) const {
  // All seven keys are written whatever their value, so an empty or zero field still appears in
  // the object.
  json_fields::write(o, "songId", songId);
  json_fields::write(o, "endTime", endTime);
  json_fields::write(o, "date", date);
  json_fields::write(o, "timeZone", timeZone);
  json_fields::write(o, "sourceType", sourceType);
  json_fields::write(o, "action", action);
  json_fields::write(o, "mode", mode);
}

upload_listens_request::upload_listens_request(const handler& completion, const handler& reassign)
    : json_request(completion, reassign, default_priority, false) {
  set_id(type_id);
  set_method("upload_listens");
}

void upload_listens_request::params_from_json(const picojson::object& params) {
  json_request::params_from_json(params);
  // Fills only the listens; _listen_ids has no key in the params and is left as it was.
  json_fields::read_records(params, "listens", _listens);
}

void upload_listens_request::params_to_json(picojson::object& params) const {
  json_request::params_to_json(params);
  json_fields::write_records(params, "listens", _listens);
}

void upload_listens_request::complete(json_response* response, json_error* error, bool& keep) {
  // A null response or one of another type fails the cast and goes on without ids. The ids must be
  // set before the base call, so that whatever handles the response there finds them in place.
  if (auto* r = dynamic_cast<upload_listens_response*>(response)) r->set_listen_ids(_listen_ids);
  json_request::complete(response, error, keep);
}

upload_listens_response::upload_listens_response() { set_id(type_id); }

void upload_listens_response::result_from_json(const picojson::object& result) {
  json_response::result_from_json(result);
  // This value comes from the service, unlike the listen ids, which the request adds in
  // complete().
  json_fields::read(result, "uploadedListens", _uploaded_listens);
}

void upload_listens_response::result_to_json(picojson::object& result) const {
  json_response::result_to_json(result);
  json_fields::write(result, "uploadedListens", _uploaded_listens);
}

}  // namespace core2
