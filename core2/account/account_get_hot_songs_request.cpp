/*
 * Converts the hot songs request and its response to and from JSON. Each class lists its keys in
 * one describe template, which is handed a reader or a writer, so both directions use the same
 * names. The base class handles its own part first.
 */
#include "account/account_get_hot_songs_request.h"

#include <algorithm>

#include "web_client/json_fields.h"
#include "web_client/service_id.h"

namespace core2 {

account_get_hot_songs_request::account_get_hot_songs_request(const handler& completion,
                                                             const handler& reassign)
    : json_request(completion, reassign, default_priority, true) {
  set_id(type_id);
  set_method("account_get_hot_songs");
}

// Self is deduced as const when writing and as non-const when reading, so one body serves both.
template <typename Self, typename V>
void account_get_hot_songs_request::describe(Self& self, V&& v) {
  v.field("hotSongsLimit", self._hot_songs_limit);
}

void account_get_hot_songs_request::params_from_json(const picojson::object& params) {
  json_request::params_from_json(params);
  describe(*this, json_fields::reader(params));
}

void account_get_hot_songs_request::params_to_json(picojson::object& params) const {
  json_request::params_to_json(params);
  describe(*this, json_fields::writer(params));
}

// A negative limit counts as 0; cast directly to std::size_t it would become a huge count. A limit
// of 10 adds room for 2560 bytes and 40 values.
reply_bound account_get_hot_songs_request::max_reply() const {
  // A song's server id and its weight: 2 values in 90 bytes.
  return reply_bound::any_reply().plus(static_cast<std::size_t>(std::max(_hot_songs_limit, 0)),
                                       {256, 4});
}

account_get_hot_songs_response::account_get_hot_songs_response() { set_id(type_id); }

template <typename Self, typename V>
void account_get_hot_songs_response::describe(Self& self, V&& v) {
  v.field("account", self._account);
  v.field("hotSongs", self._hot_songs);
  v.numbers("weights", self._weights, json_fields::to_double);
}

void account_get_hot_songs_response::result_from_json(const picojson::object& result) {
  json_response::result_from_json(result);
  describe(*this, json_fields::reader(result));
}

// Adds only the song ids to the base class's check; the account and the weights are not looked at
// here.
bool account_get_hot_songs_response::ids_well_formed() const {
  return json_response::ids_well_formed() && are_service_ids(_hot_songs);
}

void account_get_hot_songs_response::result_to_json(picojson::object& result) const {
  json_response::result_to_json(result);
  describe(*this, json_fields::writer(result));
}

}  // namespace core2
