/*
 * Builds song shares for twitter and facebook, which differ here only in type id and network name.
 * The common base holds the songs and converts the params: social_request does its part first,
 * then describe handles the message and the song list, whose entries convert themselves.
 */
#include "social/share_requests.h"

#include "web_client/json_fields.h"

namespace core2 {

// Empty fields leave no key: a song with only a title is written as an object holding just
// "title".
template <typename Self, typename V>
void share_song_json_t::describe(Self& self, V&& v) {
  v.field_if_set("album", self.album);
  v.field_if_set("artist", self.artist);
  v.field_if_set("title", self.title);
  v.field_if_set("songId", self.song_id);
}

void share_song_json_t::from_json(const picojson::object& o) {
  describe(*this, json_fields::reader(o));
}

void share_song_json_t::to_json(picojson::object& o) const {
  describe(*this, json_fields::writer(o));
}

twitter_facebook_request::twitter_facebook_request(const handler& completion,
                                                   const handler& reassign, int type,
                                                   std::string network)
    : social_request(completion, reassign, type, default_priority, "share", std::move(network)) {}

// Written once for both directions; params_to_json passes a const object, params_from_json a
// mutable one.
template <typename Self, typename V>
void twitter_facebook_request::describe(Self& self, V&& v) {
  // social_request reads the message back (read_only there).
  v.write_only("socialMsg", self.social_msg());
  v.records("songs", self._songs);
}

void twitter_facebook_request::params_from_json(const picojson::object& params) {
  social_request::params_from_json(params);
  describe(*this, json_fields::reader(params));
}

void twitter_facebook_request::params_to_json(picojson::object& params) const {
  social_request::params_to_json(params);
  describe(*this, json_fields::writer(params));
}

// type_id here is this class's own, 21; the shared base declares none and takes it as an argument.
twitter_request::twitter_request(const handler& completion, const handler& reassign)
    : twitter_facebook_request(completion, reassign, type_id, "twitter") {}

facebook_request::facebook_request(const handler& completion, const handler& reassign)
    : twitter_facebook_request(completion, reassign, type_id, "facebook") {}

}  // namespace core2
