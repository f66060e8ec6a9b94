/*
 * Converts the artwork requests, replies and their records to JSON and back. For each of them one
 * describe template lists the fields, and the caller decides the direction by passing a
 * json_fields reader or writer. The requests and replies let their base class convert its part
 * first and then handle their own fields in the same JSON object. Lists of records recurse: each
 * element is converted by its own from_json or to_json.
 */
#include "web_lookups/artwork_requests.h"

#include "web_client/json_fields.h"
#include "web_client/service_id.h"

namespace core2 {

// Self is deduced as const from to_json and as non-const from from_json, so one body serves both.
// The templates are defined in this source file, ahead of their callers, and cannot be
// instantiated from another one.
template <typename Self, typename V>
void artwork_url_entry::describe(Self& self, V&& v) {
  v.field("url", self.url);
  v.field("width", self.width);
  v.field("height", self.height);
}

void artwork_url_entry::from_json(const picojson::object& o) {
  describe(*this, json_fields::reader(o));
}

void artwork_url_entry::to_json(picojson::object& o) const {
  describe(*this, json_fields::writer(o));
}

template <typename Self, typename V>
void artwork_reply_entry::describe(Self& self, V&& v) {
  v.field("songIds", self.song_ids);
  // The song ids are plain strings and go through field; the images are structs with keys of their
  // own and go through records.
  v.records("urls", self.urls);
}

void artwork_reply_entry::from_json(const picojson::object& o) {
  describe(*this, json_fields::reader(o));
}

void artwork_reply_entry::to_json(picojson::object& o) const {
  describe(*this, json_fields::writer(o));
}

template <typename Self, typename V>
void artwork_preference_entry::describe(Self& self, V&& v) {
  v.field("songId", self.song_id);
  v.field("url", self.url);
}

void artwork_preference_entry::from_json(const picojson::object& o) {
  describe(*this, json_fields::reader(o));
}

void artwork_preference_entry::to_json(picojson::object& o) const {
  describe(*this, json_fields::writer(o));
}

// Passes this class's own id, 8, to the protected constructor, which a derived class calls with a
// different one.
get_artwork_request::get_artwork_request(const handler& completion, const handler& reassign,
                                         int priority)
    : get_artwork_request(completion, reassign, priority, type_id) {}

get_artwork_request::get_artwork_request(const handler& completion, const handler& reassign,
                                         int priority, int type)
    : song_list_request(completion, reassign, type, "get_artwork", priority, false) {}

// The bound grows with the songs held when it is called: 10 songs add 40960 bytes and 640 values
// to what any reply may have. Called before the songs are filled in, it would leave no room for
// their groups.
reply_bound get_artwork_request::max_reply() const {
  return reply_bound::any_reply().plus(songs().size(), {4096, 64});
}

// The type_id named here is this class's 9, which hides the inherited 8. A poster's priority of 5
// becomes 1005.
get_artwork_high_priority_request::get_artwork_high_priority_request(const handler& completion,
                                                                     const handler& reassign,
                                                                     int priority)
    : get_artwork_request(completion, reassign, priority + priority_boost, type_id) {}

get_artwork_response::get_artwork_response() { set_id(type_id); }

template <typename Self, typename V>
void get_artwork_response::describe(Self& self, V&& v) {
  v.records("artworks", self._artworks);
}

void get_artwork_response::result_from_json(const picojson::object& result) {
  json_response::result_from_json(result);
  describe(*this, json_fields::reader(result));
}

void get_artwork_response::result_to_json(picojson::object& result) const {
  json_response::result_to_json(result);
  describe(*this, json_fields::writer(result));
}

// Unlike song_list_request, the json_request constructor is given neither id nor method, so both
// are set in the body.
artwork_preference_request::artwork_preference_request(const handler& completion,
                                                       const handler& reassign)
    : json_request(completion, reassign, default_priority, false) {
  set_id(type_id);
  set_method("artwork_preference");
}

template <typename Self, typename V>
void artwork_preference_request::describe(Self& self, V&& v) {
  v.records("preferences", self._preferences);
}

void artwork_preference_request::params_from_json(const picojson::object& params) {
  json_request::params_from_json(params);
  describe(*this, json_fields::reader(params));
}

void artwork_preference_request::params_to_json(picojson::object& params) const {
  json_request::params_to_json(params);
  describe(*this, json_fields::writer(params));
}

artwork_preference_response::artwork_preference_response() { set_id(type_id); }

template <typename Self, typename V>
void artwork_preference_response::describe(Self& self, V&& v) {
  // Despite its plural key, this is a single number, kept as a double that starts at 0.
  v.field("artworkPreferences", self._artwork_preferences);
}

void artwork_preference_response::result_from_json(const picojson::object& result) {
  json_response::result_from_json(result);
  describe(*this, json_fields::reader(result));
}

void artwork_preference_response::result_to_json(picojson::object& result) const {
  json_response::result_to_json(result);
  describe(*this, json_fields::writer(result));
}

// The base's verdict comes first, then each group's song ids; the first malformed list fails the
// whole reply. A reply without groups passes if the base accepts it.
bool get_artwork_response::ids_well_formed() const {
  if (!json_response::ids_well_formed()) return false;
  for (const artwork_reply_entry& entry : _artworks)
    if (!are_service_ids(entry.song_ids)) return false;
  return true;
}

}  // namespace core2
