// Every request and reply record read from a message with all its keys
// set, then written again: each key comes back with its value. A key that
// a record reads but does not write (lost on the way out), or writes but
// does not read (lost on the way in, its default written back), fails its
// row. Keys that travel one way on purpose are named in the row.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <picojson.h>

#include "account/account_get_hot_songs_request.h"
#include "account/account_requests.h"
#include "web_lookups/artwork_requests.h"
#include "web_lookups/get_mood_map_request.h"
#include "web_lookups/get_tags_request.h"
#include "account/login_request.h"
#include "web_lookups/peer_requests.h"
#include "uploads/remove_songs_request.h"
#include "social/foursquare_request.h"
#include "social/lastfm_request.h"
#include "social/share_requests.h"
#include "web_lookups/song_recognize_request.h"
#include "web_lookups/song_recognize_response.h"
#include "uploads/upload_listens_request.h"
#include "uploads/upload_playlists_request.h"
#include "uploads/upload_songs_request.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"

namespace core2 {
namespace {

// Passed for both handlers of each request. The records are only read and written here, never
// processed, so no handler is called.
const json_request_base::handler none;

// Reads `in` into a fresh record and writes that record into `out`.
using round_trip = std::function<void(const picojson::object& in, picojson::object& out)>;

// Args are what a constructor takes after the two handlers: get_artwork_request gets 0 and
// lastfm_request gets 9u, while most rows pass none.
template <typename Request, typename... Args>
round_trip params_of(Args... args) {
  // Captures the arguments by copy, since the function runs long after params_of has returned.
  return [=](const picojson::object& in, picojson::object& out) {
    // A new request for each call, so a value read on the first trip cannot linger and hide a key
    // that the second trip fails to read.
    Request request(none, none, args...);
    // The same object is read into and then written from. A key that only the writer knows
    // therefore comes out with the record's default instead of the row's value.
    request.params_from_json(in);
    request.params_to_json(out);
  };
}

template <typename Response>
round_trip result_of() {
  // Replies take no handlers, and `in` is the content of "result" alone, without the id and the
  // rest of the envelope around it.
  return [](const picojson::object& in, picojson::object& out) {
    Response response;
    response.result_from_json(in);
    response.result_to_json(out);
  };
}

// The whole message: the envelope, with params or result inside.
template <typename Message>
round_trip message_of() {
  // Covers the outer keys such as "id", "apiKey" and "method", which the params functions never
  // see. The params are nested inside and compared as one value.
  return [](const picojson::object& in, picojson::object& out) {
    Message message(none, none);
    message.from_json(in);
    message.to_json(out);
  };
}

// A request that has no user id sends "account" in its place.
round_trip features_without_user() {
  return [](const picojson::object& in, picojson::object& out) {
    account_set_features_request request(none, none);
    // The constructor has just taken "user-1" from the settings. Without clearing it the request
    // would write "userId", and the "account" of its row would be reported as not written.
    request.set_user_id("");
    request.params_from_json(in);
    request.params_to_json(out);
  };
}

// One case of the table: `json` goes through `trip`, and what comes out must match it key by key,
// apart from the keys in `read_only`.
struct record_row {
  const char* name;
  // Called twice for each row, the second time with its own output as input, so it must not carry
  // anything over between calls.
  round_trip trip;
  // The record's own keys, each set to a value other than its default.
  const char* json;
  // Keys read but deliberately never written back.
  std::set<std::string> read_only;
};

// Keys every request or reply writes besides its own (their base classes
// read them too).
const std::set<std::string> kCommonKeys = {"APIVersion", "product", "productVersion", "userId",
                                           "reassign"};

// A record class is covered only once it has a row here, and a new key has to be added to its row.
// Values are compared as serialized text, so pick numbers that a double holds exactly, such as
// 0.25 or -0.125. The order of keys in an object does not matter, because picojson sorts them, but
// the order of a list does.
std::vector<record_row> rows() {
  // Longer texts are split into adjacent raw strings that the language joins into one, so the
  // comma between two keys has to stand inside one of the pieces.
  return {
      {"login_request", params_of<login_request>(), R"({"requestTrustedStatus":0})", {}},
      {"login_response", result_of<login_response>(), R"({"challenge":"c1"})", {}},
      {"login_challenge_request",
       params_of<login_challenge_request>(),
       R"({"debug":0,"response":7})",
       {}},
      {"login_challenge_response",
       result_of<login_challenge_response>(),
       R"({"status":"trusted"})",
       {}},
      {"account_register_request",
       params_of<account_register_request>(),
       R"({"account":"a","password":12,"e-mail":"e@x.org","login":true,"deviceId":"d"})",
       {}},
      {"account_register_response",
       result_of<account_register_response>(),
       R"({"account":"a"})",
       {}},
      {"account_unregister_request",
       params_of<account_unregister_request>(),
       R"({"password":12,"unregisterUserId":"u2"})",
       {}},
      // With a user id set (as here) it sends "userId", and "account" only without one.
      {"account_set_features_request",
       params_of<account_set_features_request>(),
       R"({"add":{"f1":"on"},"remove":["f2"]})",
       {}},
      {"account_get_features_response",
       result_of<account_get_features_response>(),
       R"({"account":"a","features":{"f1":"on"},"users":{"d1":"Laptop"}})",
       {}},
      {"account_change_password_request",
       params_of<account_change_password_request>(),
       R"({"oldPassword":11,"newPassword":22,"resetPassword":0,"account":"a"})",
       {}},
      {"account_set_features_response",
       result_of<account_set_features_response>(),
       R"({"account":"a","added":2,"removed":3})",
       {}},
      {"account_get_features_request",
       params_of<account_get_features_request>(),
       R"({"getUsers":true})",
       {}},
      {"account_get_hot_songs_request",
       params_of<account_get_hot_songs_request>(),
       R"({"hotSongsLimit":5})",
       {}},
      {"account_get_hot_songs_response",
       result_of<account_get_hot_songs_response>(),
       R"({"account":"a","hotSongs":["s1","s2"],"weights":[0.5,2]})",
       {}},
      {"get_artwork_request", params_of<get_artwork_request>(0), R"({"songs":["s1","s2"]})", {}},
      {"remove_songs_request", params_of<remove_songs_request>(), R"({"songs":["s1"]})", {}},
      {"get_artwork_response",
       result_of<get_artwork_response>(),
       R"({"artworks":[{"songIds":["s1"],"urls":[{"url":"http://h/1.jpg","width":300,"height":200}]}]})",
       {}},
      {"artwork_preference_request",
       params_of<artwork_preference_request>(),
       R"({"preferences":[{"songId":"s1","url":"http://h/1.jpg"}]})",
       {}},
      {"artwork_preference_response",
       result_of<artwork_preference_response>(),
       R"({"artworkPreferences":0.25})",
       {}},
      {"get_account_online_peers_request",
       params_of<get_account_online_peers_request>(),
       R"({"initiate_p2p":false})",
       {}},
      {"get_song_peers_request", params_of<get_song_peers_request>(), R"({"songId":"s1"})", {}},
      {"get_song_peers_response",
       result_of<get_song_peers_response>(),
       R"({"account":"a","p2pSessionId":"ps","relayAddress":16909060,"relayPort":4000,)"
       R"("peers":[{"userId":"u","publicPort":1,"privatePort":2,"publicAddress":3,)"
       R"("privateAddresses":[4,5]}]})",
       {}},
      {"remove_songs_response", result_of<remove_songs_response>(), R"({"removedSongs":3})", {}},
      {"song_recognize_request",
       params_of<song_recognize_request>(),
       R"({"songId":"s1","media_type":"mp3","frequency":44100,"endian":"little"})",
       {}},
      {"upload_listens_request",
       params_of<upload_listens_request>(),
       R"({"listens":[{"songId":"s1","endTime":30,"date":1700000000,"timeZone":60,)"
       R"("sourceType":"library","action":"played","mode":"normal"}]})",
       {}},
      {"upload_listens_response",
       result_of<upload_listens_response>(),
       R"({"uploadedListens":2})",
       {}},
      {"upload_playlists_request",
       params_of<upload_playlists_request>(),
       R"({"playlists":[{"name":"Road Trip","songs":["s1","s2"]}]})",
       {}},
      {"upload_playlists_response",
       result_of<upload_playlists_response>(),
       R"({"uploadedPlaylists":2})",
       {}},
      {"upload_songs_request",
       params_of<upload_songs_request>(),
       R"({"songs":[{"localId":"7","title":"t","artist":"ar","composer":"c","album":"al",)"
       R"("genre":"g","duration":180000,"track":3,"trackCount":12,"discCount":2,)"
       R"("copyright":"Label 2020"}]})",
       {}},
      {"twitter_request",
       params_of<twitter_request>(),
       R"({"method":"share","socialNetwork":"twitter","mobile":true,"socialMsg":"m",)"
       R"("songs":[{"album":"al","artist":"ar","title":"t","songId":"s1"}]})",
       {}},
      {"lastfm_request",
       params_of<lastfm_request>(9u),
       R"({"method":"share","socialNetwork":"lastfm","mobile":true,"socialMsg":"m",)"
       R"("songs":[{"album":"al","artist":"ar","title":"t","action":"scrobble",)"
       R"("startTimestamp":1700000000,"length":200,"love":true}]})",
       {}},
      {"twitter_response",
       result_of<twitter_response>(),
       R"({"message":"ok","code":300,"data":{"url":"http://h/s"}})",
       {}},
      {"foursquare_request",
       params_of<foursquare_request>(),
       R"({"method":"getVenues","socialNetwork":"foursquare","mobile":true,"socialMsg":"m",)"
       R"("geolat":51.5,"geolong":-0.125,"limit":10,"q":"cafe"})",
       // The venue look-up carries no message; social_request reads one.
       {"socialMsg"}},
      {"get_tags_response",
       result_of<get_tags_response>(),
       R"({"songs":{"s1":{"title":"t","artist":"ar","album":"al","genre":"g"}}})",
       {}},
      {"song_recognize_response",
       result_of<song_recognize_response>(),
       R"({"uploadedSongId":"u1","song":{"title":"t","artist":"ar","album":"al","genre":"g",)"
       R"("songId":"s1"}})",
       {}},
      {"get_mood_map_response",
       result_of<get_mood_map_response>(),
       R"({"moods":[{"relations":[{"mood":3,"relation":0.75},{"mood":-1,"relation":0.5}],)"
       R"("songs":["a","b"]},{"relations":[],"songs":[]}]})",
       {}},
      {"json_response",
       result_of<json_response>(),
       R"({"userId":"u7","reassign":[{"oldId":"1","uploadId":"2","newId":"3"}]})",
       {}},
      {"account_set_features_request with a user id",
       params_of<account_set_features_request>(),
       R"({"userId":"u9","add":{"f":"1"},"remove":["g"]})",
       {}},
      {"account_set_features_request without one",
       features_without_user(),
       R"({"account":"a@b","add":{"f":"1"},"remove":["g"]})",
       {}},
      {"request envelope",
       message_of<get_mood_map_request>(),
       R"({"jsonrpc":"2.0","id":5,"apiKey":"k","method":"m","params":{"APIVersion":2,)"
       R"("product":"p","productVersion":9,"songs":["s"],"userId":"u"}})",
       {}},
      {"upload_songs_response",
       result_of<upload_songs_response>(),
       R"({"songsIds":{"7":"srv7"},"songsUploadIds":{"7":"up7"},)"
       R"("fingerprint":{"offset":1,"length":2,"full":["a"],"part":["b"]},)"
       R"("preview":{"offset":3,"length":4,"full":["c"],"part":["d"]}})",
       {}},
  };
}

// Faulty text is reported here without ending the test. Valid JSON that is not an object, such as
// a list, gives an empty object, which the caller refuses.
picojson::object parse(const char* text) {
  picojson::value value;
  const std::string error = picojson::parse(value, text);
  EXPECT_EQ(error, "") << text;
  // The type is checked first because get may not be used for another type than the one held. The
  // object is returned as a copy and does not depend on `value`.
  return value.is<picojson::object>() ? value.get<picojson::object>() : picojson::object();
}

class JsonRoundTripTest : public ::testing::Test {
 protected:
  // Requests read the user id from the settings when they are made.
  void SetUp() override {
    // Set before any row is run, since each trip makes its own request. With a user id present,
    // requests write "userId", which is why that key is among the common ones.
    settings_store::instance().set_string(settings_keys::user_id, "user-1", false);
  }
};

// Three checks for each row: every key of the row comes back unchanged or is marked as read only,
// no unexpected key is written, and a second trip gives the same text. The key checks do not stop
// the loop, so one run reports all the keys that are wrong.
TEST_F(JsonRoundTripTest, EveryKeyOfEveryRecordIsReadAndWritten) {
  for (const record_row& row : rows()) {
    SCOPED_TRACE(row.name);
    const picojson::object in = parse(row.json);
    // An empty object would leave the loop over its keys with nothing to compare. This check ends
    // the whole test, so the rows after it are not run.
    ASSERT_FALSE(in.empty());
    picojson::object out;
    row.trip(in, out);
    for (const auto& key : in) {
      auto written = out.find(key.first);
      // A read-only key has to be absent from the output, not merely tolerated: if
      // foursquare_request began to write "socialMsg", its row would fail until the key left the
      // set.
      if (row.read_only.count(key.first)) {
        EXPECT_TRUE(written == out.end()) << key.first << " is read only";
        continue;
      }
      if (written == out.end()) {
        ADD_FAILURE() << key.first << " is read but not written";
        // Goes on to the next key, because `written` is the end iterator here and must not be
        // dereferenced below.
        continue;
      }
      // If login_challenge_request wrote "response" without reading it, its default would come out
      // instead of 7 and the texts would differ. A nested value is compared whole, so a key lost
      // inside one entry of "songs" shows up under "songs".
      EXPECT_EQ(written->second.serialize(), key.second.serialize())
          << key.first << " comes back changed: written but not read (or, inside it, one way only)";
    }
    // The opposite direction: finds keys a record writes that its row does not list.
    // "productVersion" passes as a common key, whereas an unlisted "songs" would fail.
    for (const auto& key : out)
      EXPECT_TRUE(in.count(key.first) || kCommonKeys.count(key.first))
          << key.first << " is written but missing from the row";
    // A second trip from what was written changes nothing.
    picojson::object again;
    // The input now also holds the common keys that the base classes added, so these are read as
    // well, and it no longer holds the read-only ones. Neither may alter the result.
    row.trip(out, again);
    // Serializing sorts the keys, so equal objects give equal text, and a failure prints both in
    // full.
    EXPECT_EQ(picojson::value(again).serialize(), picojson::value(out).serialize());
  }
}

}  // namespace
}  // namespace core2
