/*
 * Parses and builds an error reply in nested steps, whole message, then error object, then data
 * object, each a virtual hook that a subclass can extend.
 */
#include "web_client/json_error.h"

#include "web_client/json_fields.h"

namespace core2 {

void json_error::from_json(const picojson::object& o) {
  json_base::from_json(o);
  json_fields::read(o, "error", _error);
  // Runs even when the key is missing, on whatever _error already holds.
  error_from_json(_error);
}

void json_error::to_json(picojson::object& o) const {
  json_base::to_json(o);
  picojson::object error;
  error_to_json(error);
  json_fields::write(o, "error", error);
}

void json_error::error_from_json(const picojson::object& error) {
  json_fields::read(error, "code", _code);
  json_fields::read(error, "message", _message);
  json_fields::read(error, "data", _data);
  if (!_data.empty()) data_from_json(_data);
}

void json_error::error_to_json(picojson::object& error) const {
  json_fields::write(error, "code", _code);
  json_fields::write(error, "message", _message);
  // Starting from the data last read carries its other keys through to the output; url is
  // overwritten only when set.
  picojson::object data = _data;
  data_to_json(data);
  if (!data.empty()) json_fields::write(error, "data", data);
}

void json_error::data_from_json(const picojson::object& data) {
  json_fields::read(data, "url", _url);
}

void json_error::data_to_json(picojson::object& data) const {
  if (!_url.empty()) json_fields::write(data, "url", _url);
}

}  // namespace core2
