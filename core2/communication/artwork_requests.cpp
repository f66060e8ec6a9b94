/*
 * Carries artwork lookups and artwork preferences between objects and JSON. The entry types
 * convert single records, and the requests and replies pass whole lists of them to read_records
 * and write_records. A lookup request takes its song list handling from song_list_request and
 * exists in a normal and a high priority form, which share one method name and differ in type id
 * and priority.
 */
#include "communication/artwork_requests.h"

#include "communication/json_fields.h"

namespace core2 {

void artwork_url_entry::from_json(const picojson::object& o) {
  json_fields::read(o, "url", url);
  json_fields::read(o, "width", width);
  json_fields::read(o, "height", height);
}

void artwork_url_entry::to_json(picojson::object& o) const {
  json_fields::write(o, "url", url);
  json_fields::write(o, "width", width);
  json_fields::write(o, "height", height);
}

// An entry ties a list of song ids to a list of url entries. The urls are records themselves,
// hence read_records, while the ids are plain values.
void artwork_reply_entry::from_json(const picojson::object& o) {
  json_fields::read(o, "songIds", song_ids);
  json_fields::read_records(o, "urls", urls);
}

void artwork_reply_entry::to_json(picojson::object& o) const {
  json_fields::write(o, "songIds", song_ids);
  json_fields::write_records(o, "urls", urls);
}

void artwork_preference_entry::from_json(const picojson::object& o) {
  json_fields::read(o, "songId", song_id);
  json_fields::read(o, "url", url);
}

void artwork_preference_entry::to_json(picojson::object& o) const {
  json_fields::write(o, "songId", song_id);
  json_fields::write(o, "url", url);
}

// Delegates to the constructor below with this class's own type id.
get_artwork_request::get_artwork_request(const handler& completion, const handler& reassign,
                                         int priority)
    : get_artwork_request(completion, reassign, priority, type_id) {}

// Lets a derived request supply a different type id while the method name stays "get_artwork", so
// both forms make the same call.
get_artwork_request::get_artwork_request(const handler& completion, const handler& reassign,
                                         int priority, int type)
    : song_list_request(completion, reassign, type, "get_artwork", priority, false) {}

// The boost is added here, so callers pass the ordinary priority: 5 reaches the base as 5 +
// priority_boost. A caller that added the boost itself would have it counted twice.
get_artwork_high_priority_request::get_artwork_high_priority_request(const handler& completion,
                                                                     const handler& reassign,
                                                                     int priority)
    : get_artwork_request(completion, reassign, priority + priority_boost, type_id) {}

get_artwork_response::get_artwork_response() { set_id(type_id); }

void get_artwork_response::result_from_json(const picojson::object& result) {
  json_response::result_from_json(result);
  json_fields::read_records(result, "artworks", _artworks);
}

void get_artwork_response::result_to_json(picojson::object& result) const {
  json_response::result_to_json(result);
  json_fields::write_records(result, "artworks", _artworks);
}

artwork_preference_request::artwork_preference_request(const handler& completion,
                                                       const handler& reassign)
    : json_request(completion, reassign, default_priority, false) {
  set_id(type_id);
  set_method("artwork_preference");
}

// The request's list sits under "preferences", whereas the reply below uses "artworkPreferences";
// the two keys are not interchangeable.
void artwork_preference_request::params_from_json(const picojson::object& params) {
  json_request::params_from_json(params);
  json_fields::read_records(params, "preferences", _preferences);
}

void artwork_preference_request::params_to_json(picojson::object& params) const {
  json_request::params_to_json(params);
  json_fields::write_records(params, "preferences", _preferences);
}

artwork_preference_response::artwork_preference_response() { set_id(type_id); }

void artwork_preference_response::result_from_json(const picojson::object& result) {
  json_response::result_from_json(result);
  // Read as a plain field, not with read_records as the request's list is, so the entry
  // conversions above are not named here.
  json_fields::read(result, "artworkPreferences", _artwork_preferences);
}

void artwork_preference_response::result_to_json(picojson::object& result) const {
  json_response::result_to_json(result);
  json_fields::write(result, "artworkPreferences", _artwork_preferences);
}

}  // namespace core2
