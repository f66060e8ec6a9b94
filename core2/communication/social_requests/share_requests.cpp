/*
 * Builds the Twitter and Facebook shares from one shared request class. That class turns the
 * message and the song records into params and back, while the two concrete classes differ here
 * only in the type id and network name they hand to its constructor. A change to the shared params
 * therefore affects both networks.
 */
#include "communication/social_requests/share_requests.h"

#include "communication/json_fields.h"

namespace core2 {

void share_song_json_t::from_json(const picojson::object& o) {
  json_fields::read(o, "album", album);
  json_fields::read(o, "artist", artist);
  json_fields::read(o, "title", title);
  json_fields::read(o, "songId", song_id);
}

void share_song_json_t::to_json(picojson::object& o) const {
  // All four keys are optional: a song with just a title gives an object holding "title" alone,
  // and a record with nothing set gives an empty object.
  json_fields::write_if_set(o, "album", album);
  json_fields::write_if_set(o, "artist", artist);
  json_fields::write_if_set(o, "title", title);
  json_fields::write_if_set(o, "songId", song_id);
}

twitter_facebook_request::twitter_facebook_request(const handler& completion,
                                                   const handler& reassign, int type,
                                                   std::string network)
    : social_request(completion, reassign, type, default_priority, "share", std::move(network)) {}

void twitter_facebook_request::params_from_json(const picojson::object& params) {
  social_request::params_from_json(params);
  json_fields::read_records(params, "songs", _songs);
}

void twitter_facebook_request::params_to_json(picojson::object& params) const {
  social_request::params_to_json(params);
  // The message belongs to social_request, so it is fetched through its accessor; the song list is
  // kept in this class.
  json_fields::write(params, "socialMsg", social_msg());
  json_fields::write_records(params, "songs", _songs);
}

twitter_request::twitter_request(const handler& completion, const handler& reassign)
    : twitter_facebook_request(completion, reassign, type_id, "twitter") {}

facebook_request::facebook_request(const handler& completion, const handler& reassign)
    : twitter_facebook_request(completion, reassign, type_id, "facebook") {}

}  // namespace core2
