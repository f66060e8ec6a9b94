/*
 * Connects the numeric type id of a reply with the class that reads it and with the name of the
 * method it answers. register_json_responses hands the registry one factory function per reply
 * class, and method_of_type_id looks names up in a fixed table. The two lists are independent, so
 * a new reply type needs an entry in both.
 */
#include "communication/json_responses.h"

#include <memory>
#include <mutex>

#include "communication/account_get_hot_songs_request.h"
#include "communication/account_requests.h"
#include "communication/artwork_requests.h"
#include "communication/get_mood_map_request.h"
#include "communication/get_tags_request.h"
#include "communication/login_request.h"
#include "communication/peer_requests.h"
#include "communication/remove_songs_request.h"
#include "communication/social_requests/foursquare_request.h"
#include "communication/social_requests/get_credentials_request.h"
#include "communication/social_requests/lastfm_request.h"
#include "communication/social_requests/share_requests.h"
#include "communication/song_recognize_response.h"
#include "communication/upload_listens_request.h"
#include "communication/upload_playlists_request.h"
#include "communication/upload_songs_request.h"
#include "web_client/json_response_registry.h"

namespace core2 {
namespace {

// Instantiated once per reply class, which gives the registry a plain function pointer with the
// same signature for every T.
template <typename T>
std::unique_ptr<json_response> make() {
  return std::make_unique<T>();
}

// Needs a type_id in the reply class itself. An id that is already registered keeps its class.
template <typename T>
void add() {
  json_response_registry::add_if_absent(T::type_id, &make<T>);
}

}  // namespace

void register_json_responses() {
  // Concurrent first callers wait until the whole list is registered, so none returns to a
  // half-filled registry. If the registration throws, the flag stays unset and the next call tries
  // again.
  static std::once_flag once;
  std::call_once(once, [] {
    add<login_response>();
    add<login_challenge_response>();
    add<upload_songs_response>();
    add<upload_playlists_response>();
    // The id comes from the request class here, so add<T>, which reads T::type_id, is not used.
    json_response_registry::add_if_absent(get_mood_map_request::type_id,
                                          &make<get_mood_map_response>);
    add<remove_songs_response>();
    add<upload_listens_response>();
    add<get_artwork_response>();
    add<get_artwork_high_priority_response>();
    add<artwork_preference_response>();
    add<song_recognize_response>();
    add<get_tags_response>();
    add<account_register_response>();
    add<account_unregister_response>();
    add<account_set_features_response>();
    add<account_get_features_response>();
    add<account_change_password_response>();
    add<get_account_online_peers_response>();
    add<get_song_peers_response>();
    add<account_get_hot_songs_response>();
    add<twitter_response>();
    add<facebook_response>();
    add<foursquare_response>();
    add<lastfm_response>();
    add<get_credentials_response>();
  });
}

const char* method_of_type_id(int id) {
  // Ordered by type id, with id n at index n - 1; inserting or removing a line shifts the names of
  // all later ids.
  static const char* const kMethods[] = {
      "login",
      "login",
      "upload_songs",
      "upload_playlists",
      "get_mood_map",
      "remove_songs",
      "upload_listens",
      "get_artwork",
      "get_artwork",
      "artwork_preference",
      "song_recognize",
      "get_tags",
      "account_register",
      "account_unregister",
      "account_set_features",
      "account_get_features",
      "account_change_password",
      "get_account_online_peers",
      "get_song_peers",
      "account_get_hot_songs",
      "social",
      "social",
      "social",
      "social",
      "social",
  };
  const int count = static_cast<int>(sizeof kMethods / sizeof kMethods[0]);
  // With 25 entries, id 8 gives kMethods[7], "get_artwork", while 0 and 26 give null. The names
  // are string literals, so the caller must not free them.
  return id >= 1 && id <= count ? kMethods[id - 1] : nullptr;
}

}  // namespace core2
