/*
 * Converts a request named "account_get_hot_songs" and its reply between their members and JSON
 * objects. Reading and writing are mirrored: a key read in one direction is written under the same
 * name in the other, so the two must be changed together. The base class's conversion runs first
 * in both directions, and the keys handled here are added to what it has done.
 */
#include "communication/account_get_hot_songs_request.h"

#include "communication/json_fields.h"

namespace core2 {

account_get_hot_songs_request::account_get_hot_songs_request(const handler& completion,
                                                             const handler& reassign)
    : json_request(completion, reassign, default_priority, true) {
  set_id(type_id);
  set_method("account_get_hot_songs");
}

void account_get_hot_songs_request::params_from_json(const picojson::object& params) {
  json_request::params_from_json(params);
  json_fields::read(params, "hotSongsLimit", _hot_songs_limit);
}

void account_get_hot_songs_request::params_to_json(picojson::object& params) const {
  json_request::params_to_json(params);
  json_fields::write(params, "hotSongsLimit", _hot_songs_limit);
}

account_get_hot_songs_response::account_get_hot_songs_response() { set_id(type_id); }

void account_get_hot_songs_response::result_from_json(const picojson::object& result) {
  json_response::result_from_json(result);
  json_fields::read(result, "account", _account);
  json_fields::read(result, "hotSongs", _hot_songs);
  // A list of numbers, so it goes through read_numbers with to_double converting the elements;
  // write_numbers below is its counterpart.
  json_fields::read_numbers(result, "weights", _weights, json_fields::to_double);
}

void account_get_hot_songs_response::result_to_json(picojson::object& result) const {
  json_response::result_to_json(result);
  json_fields::write(result, "account", _account);
  json_fields::write(result, "hotSongs", _hot_songs);
  json_fields::write_numbers(result, "weights", _weights);
}

}  // namespace core2
