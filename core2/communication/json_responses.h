// register_json_responses: fills the response registry
// (json_response_registry.h) with the reply classes of the web service's
// 25 methods, by type id:
//
//    1 login_response                      14 account_unregister_response
//    2 login_challenge_response            15 account_set_features_response
//    3 upload_songs_response               16 account_get_features_response
//    4 upload_playlists_response           17 account_change_password_response
//    5 get_mood_map_response               18 get_account_online_peers_response
//    6 remove_songs_response               19 get_song_peers_response
//    7 upload_listens_response             20 account_get_hot_songs_response
//    8 get_artwork_response                21 twitter_response
//    9 get_artwork_high_priority_response  22 facebook_response
//   10 artwork_preference_response         23 foursquare_response
//   11 song_recognize_response             24 lastfm_response
//   12 get_tags_response                   25 get_credentials_response
//   13 account_register_response
//
// A class registered for an id before the call (by a test) stays. The
// reply reading calls it before its first look-up; calling it again does
// nothing.
//
// method_of_type_id names the method whose requests a reply of that id
// answers ("login" for 1 and 2, "get_artwork" for 8 and 9, "social" for 21
// to 25), or null for an id outside the table.
//
// Threads: any thread.
#ifndef HARMOVANTA_CORE2_COMMUNICATION_JSON_RESPONSES_H_
#define HARMOVANTA_CORE2_COMMUNICATION_JSON_RESPONSES_H_

namespace core2 {

void register_json_responses();
const char* method_of_type_id(int id);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_COMMUNICATION_JSON_RESPONSES_H_
