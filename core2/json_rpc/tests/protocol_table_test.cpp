// The 25 methods of the web service as the player writes and reads them:
// one row per type id with what the request writes (by default and when
// its fields are set), its queue and retry flag, and the keys its reply
// class reads.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "account/account_get_hot_songs_request.h"
#include "account/account_requests.h"
#include "account/login_request.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "core_facade/web_service_replies.h"
#include "social/foursquare_request.h"
#include "social/get_credentials_request.h"
#include "social/lastfm_request.h"
#include "social/share_requests.h"
#include "uploads/remove_songs_request.h"
#include "uploads/upload_listens_request.h"
#include "uploads/upload_playlists_request.h"
#include "uploads/upload_songs_request.h"
#include "utils/murmur_hash.h"
#include "web_client/json_response_registry.h"
#include "web_lookups/artwork_requests.h"
#include "web_lookups/get_mood_map_request.h"
#include "web_lookups/get_tags_request.h"
#include "web_lookups/peer_requests.h"
#include "web_lookups/song_recognize_request.h"
#include "web_lookups/song_recognize_response.h"

namespace core2 {
namespace {

using request_ptr = std::unique_ptr<json_request_base>;
// Stands in for both functions of the requests made here. These tests write, read and compare
// requests but do not process them, so nothing calls it.
const json_request_base::handler none;

// A result key and its JSON kind: s text, n number, b boolean, a array,
// o object.
struct key_kind {
  // A name directly inside "result". The tests paste it between quotes without escaping, so it has
  // to be a name that JSON can carry as it stands.
  const char* key;
  // KeysOfAnotherKindAreMissingKeys compares this letter with the kinds of its sample values. A
  // letter outside the five would match no sample, so the key would also be tried with a value of
  // its own kind, and the comparison with the defaults could fail.
  char kind;
};

// Rows are filled by position in rows(), so the order of these fields is part of the table: a
// field added in the middle shifts the initialisers of all the rows.
struct method_row {
  // The one number that joins both directions: the made request must report it as its id, and the
  // registry must make the reply class from it.
  int id;
  // Not unique, so it cannot serve as a key: ids 1 and 2 share "login", 8 and 9 share
  // "get_artwork", and 21 to 25 share "social".
  const char* method;
  // Read from a freshly made request, before fill runs. Row 9 passes 50 to its constructor and
  // expects 1050, while row 8, with the same method name, passes 0 and expects 0.
  int priority;
  bool retry;
  // A factory and not a ready request: the rows are copied out of an initializer list, which a row
  // holding a unique_ptr would not allow, and the round trip needs a second, untouched request of
  // the same kind.
  std::function<request_ptr()> make;
  // The request's own params as a default request writes them (the common
  // keys left out).
  const char* default_params;
  // Sets the request's fields; null: nothing to set.
  std::function<void(json_request_base&)> fill;
  // Null skips the comparison of the text but not the round trip, which still runs on the filled
  // request. Row 2 uses this: its value is a hash, checked in a test of its own.
  const char* filled_params;
  // The reply's own result keys (the common "userId" and "reassign" are
  // checked for every row).
  std::vector<key_kind> result_keys;
};

// Casting to a reference throws std::bad_cast when a row's make and fill disagree about the class,
// so the mistake fails the test instead of writing into the wrong object. T may also be a base
// class: row 9 goes through get_artwork_request and row 25 through social_request.
template <typename T>
T& as(json_request_base& r) {
  return dynamic_cast<T&>(r);
}

// Builds the table anew for each caller. The expected texts are compared byte for byte with
// picojson's output, so they must follow its form: keys in byte order (capitals before small
// letters), no blanks, "/" written as "\/", and whole numbers without a fraction.
std::vector<method_row> rows() {
  return {
      {1,
       "login",
       110,
       true,
       [] { return request_ptr(new login_request(none, none)); },
       R"({"requestTrustedStatus":1})",
       [](json_request_base& r) { as<login_request>(r).set_request_trusted_status(false); },
       R"({"requestTrustedStatus":0})",
       {{"challenge", 's'}}},
      {2,
       "login",
       110,
       false,
       [] { return request_ptr(new login_challenge_request(none, none)); },
       R"({"debug":1,"response":0})",
       [](json_request_base& r) {
         // Makes the round trip carry a real hash rather than the default 0, so the number must
         // survive both writing and reading.
         as<login_challenge_request>(r).set_response(web_service_hash("challenge"));
       },
       nullptr,
       {{"status", 's'}}},
      {3,
       "upload_songs",
       70,
       true,
       [] { return request_ptr(new upload_songs_request(none, none)); },
       R"({"songs":[]})",
       [](json_request_base& r) {
         // The artist stays unset and is still expected in the text, as an empty string.
         upload_song_json_t bare;
         bare.localId = "1";
         bare.title = "T";
         as<upload_songs_request>(r).songs() = {bare};
       },
       R"({"songs":[{"artist":"","localId":"1","title":"T"}]})",
       {{"songsIds", 'o'}, {"songsUploadIds", 'o'}, {"fingerprint", 'o'}, {"preview", 'o'}}},
      {4,
       "upload_playlists",
       0,
       false,
       [] { return request_ptr(new upload_playlists_request(none, none)); },
       R"({"playlists":[]})",
       [](json_request_base& r) {
         // The songs are deliberately out of alphabetical order: the expected text has s2 before
         // s1, so a writer that sorted them would fail.
         as<upload_playlists_request>(r).playlists() = {{"Road", {"s2", "s1"}}};
       },
       R"({"playlists":[{"name":"Road","songs":["s2","s1"]}]})",
       {{"uploadedPlaylists", 'n'}}},
      {5,
       "get_mood_map",
       50,
       false,
       [] { return request_ptr(new get_mood_map_request(none, none)); },
       R"({"songs":[]})",
       nullptr,
       nullptr,
       {{"moods", 'a'}}},
      {6,
       "remove_songs",
       50,
       false,
       [] { return request_ptr(new remove_songs_request(none, none)); },
       R"({"songs":[]})",
       nullptr,
       nullptr,
       {{"removedSongs", 'n'}}},
      {7,
       "upload_listens",
       0,
       false,
       [] { return request_ptr(new upload_listens_request(none, none)); },
       R"({"listens":[]})",
       nullptr,
       nullptr,
       {{"uploadedListens", 'n'}}},
      {8,
       "get_artwork",
       0,
       false,
       [] { return request_ptr(new get_artwork_request(none, none, 0)); },
       R"({"songs":[]})",
       nullptr,
       nullptr,
       {{"artworks", 'a'}}},
      {9,
       "get_artwork",
       1050,
       false,
       [] { return request_ptr(new get_artwork_high_priority_request(none, none, 50)); },
       R"({"songs":[]})",
       [](json_request_base& r) { as<get_artwork_request>(r).songs() = {"s9"}; },
       R"({"songs":["s9"]})",
       {{"artworks", 'a'}}},
      {10,
       "artwork_preference",
       0,
       false,
       [] { return request_ptr(new artwork_preference_request(none, none)); },
       R"({"preferences":[]})",
       [](json_request_base& r) {
         // Bound by reference, since a copy would take the new entries and leave the request's own
         // list empty.
         auto& prefs = as<artwork_preference_request>(r).preferences();
         // Three songs share one picture address, and the expected text repeats it for every song
         // instead of grouping them.
         for (const char* song : {"a", "b", "c"}) prefs.push_back({song, "http://x/1.png"});
       },
       R"({"preferences":[{"songId":"a","url":"http:\/\/x\/1.png"},)"
       R"({"songId":"b","url":"http:\/\/x\/1.png"},{"songId":"c","url":"http:\/\/x\/1.png"}]})",
       {{"artworkPreferences", 'n'}}},
      {11,
       "song_recognize",
       80,
       true,
       [] { return request_ptr(new song_recognize_request(none, none)); },
       R"({})",
       [](json_request_base& r) {
         // The default text of this row is {}, so both fields are left out while unset and appear
         // once they hold something.
         auto& recognize = as<song_recognize_request>(r);
         recognize.song_id = "up-1";
         recognize.media_type = "fp";
       },
       R"({"media_type":"fp","songId":"up-1"})",
       {{"uploadedSongId", 's'}, {"song", 'o'}}},
      {12,
       "get_tags",
       0,
       false,
       [] { return request_ptr(new get_tags_request(none, none)); },
       R"({"songs":[]})",
       nullptr,
       nullptr,
       {{"songs", 'o'}}},
      {13,
       "account_register",
       100,
       false,
       [] { return request_ptr(new account_register_request(none, none)); },
       R"({"account":"","deviceId":"","login":false,"password":0})",
       [](json_request_base& r) {
         auto& reg = as<account_register_request>(r);
         reg.account = "ann";
         // The password travels as a number, and a negative one checks that its sign is kept.
         reg.password = -5;
         // The default text has no "e-mail", though it does write the empty account and device id
         // as "". An unset address is therefore left out, unlike those two.
         reg.email = "ann@example.org";
         reg.login = true;
         reg.device_id = "dev";
       },
       R"({"account":"ann","deviceId":"dev","e-mail":"ann@example.org","login":true,)"
       R"("password":-5})",
       {{"account", 's'}}},
      {14,
       "account_unregister",
       100,
       true,
       [] { return request_ptr(new account_unregister_request(none, none)); },
       R"({"password":0,"unregisterUserId":""})",
       nullptr,
       nullptr,
       {{"account", 's'}}},
      {15,
       "account_set_features",
       0,
       false,
       [] { return request_ptr(new account_set_features_request(none, none)); },
       R"({})",
       [](json_request_base& r) {
         // Neither key is in the default text, {}. Filling both shows that "add" is written as an
         // object of names and values, and "remove" as a plain list of names.
         auto& set = as<account_set_features_request>(r);
         set.add = {{"k", "v"}};
         set.remove = {"old"};
       },
       R"({"add":{"k":"v"},"remove":["old"]})",
       {{"account", 's'}, {"added", 'n'}, {"removed", 'n'}}},
      {16,
       "account_get_features",
       0,
       false,
       [] { return request_ptr(new account_get_features_request(none, none)); },
       R"({"getUsers":false})",
       nullptr,
       nullptr,
       {{"account", 's'}, {"features", 'o'}, {"users", 'o'}}},
      {17,
       "account_change_password",
       90,
       false,
       [] { return request_ptr(new account_change_password_request(none, none)); },
       R"({"newPassword":0,"oldPassword":0,"resetPassword":0})",
       [](json_request_base& r) {
         auto& change = as<account_change_password_request>(r);
         change.reset_password = 1;
         // Set to 3 so that its absence means something: the filled text has neither "oldPassword"
         // nor "newPassword", so a reset drops the passwords even when one is not 0. Without a
         // reset, the default text writes both.
         change.old_password = 3;
         change.account = "ann";
       },
       R"({"account":"ann","resetPassword":1})",
       {{"account", 's'}}},
      {18,
       "get_account_online_peers",
       90,
       false,
       [] { return request_ptr(new get_account_online_peers_request(none, none)); },
       R"({"initiate_p2p":true})",
       [](json_request_base& r) { as<get_account_online_peers_request>(r).initiate_p2p = false; },
       R"({"initiate_p2p":false})",
       {{"account", 's'},
        {"p2pSessionId", 's'},
        {"relayAddress", 'n'},
        {"relayPort", 'n'},
        {"peers", 'a'}}},
      {19,
       "get_song_peers",
       90,
       false,
       [] { return request_ptr(new get_song_peers_request(none, none)); },
       R"({"songId":""})",
       nullptr,
       nullptr,
       {{"account", 's'},
        {"p2pSessionId", 's'},
        {"relayAddress", 'n'},
        {"relayPort", 'n'},
        {"peers", 'a'}}},
      {20,
       "account_get_hot_songs",
       50,
       true,
       [] { return request_ptr(new account_get_hot_songs_request(none, none)); },
       R"({"hotSongsLimit":0})",
       nullptr,
       nullptr,
       {{"account", 's'}, {"hotSongs", 'a'}, {"weights", 'a'}}},
      {21,
       "social",
       10,
       false,
       [] { return request_ptr(new twitter_request(none, none)); },
       R"({"method":"share","mobile":false,"socialMsg":"","socialNetwork":"twitter","songs":[]})",
       [](json_request_base& r) {
         auto& share = as<twitter_facebook_request>(r);
         share.set_social_msg("listen");
         // The first of the four strings is empty and leaves no key in the expected text. The
         // others come out as artist "A", title "T" and songId "s1".
         share.songs() = {{"", "A", "T", "s1"}};
       },
       R"({"method":"share","mobile":false,"socialMsg":"listen","socialNetwork":"twitter",)"
       R"("songs":[{"artist":"A","songId":"s1","title":"T"}]})",
       {{"message", 's'}, {"code", 'n'}}},
      {22,
       "social",
       10,
       false,
       [] { return request_ptr(new facebook_request(none, none)); },
       R"({"method":"share","mobile":false,"socialMsg":"","socialNetwork":"facebook","songs":[]})",
       nullptr,
       nullptr,
       {{"message", 's'}, {"code", 'n'}}},
      {23,
       "social",
       10,
       false,
       [] { return request_ptr(new foursquare_request(none, none)); },
       R"({"geolat":0,"geolong":0,"limit":0,"method":"getVenues","mobile":false,)"
       R"("socialNetwork":"foursquare"})",
       [](json_request_base& r) {
         auto& venues = as<foursquare_request>(r);
         // Halves and quarters are exact in binary, so 52.5 and -13.25 are written back with the
         // same few digits. A value such as 52.1 would come out with up to 17 digits and not match
         // a short text.
         venues.geolat = 52.5;
         venues.geolong = -13.25;
         venues.limit = 5;
         // Missing from the default text, so the search word is written only when there is one.
         venues.q = "cafe";
       },
       R"({"geolat":52.5,"geolong":-13.25,"limit":5,"method":"getVenues","mobile":false,)"
       R"("q":"cafe","socialNetwork":"foursquare"})",
       {{"message", 's'}, {"code", 'n'}}},
      {24,
       "social",
       10,
       false,
       [] { return request_ptr(new lastfm_request(none, none, 9)); },
       R"({"method":"share","mobile":false,"socialMsg":"","socialNetwork":"lastfm","songs":[]})",
       [](json_request_base& r) { as<lastfm_request>(r).songs().resize(1); },
       R"({"method":"share","mobile":false,"socialMsg":"","socialNetwork":"lastfm",)"
       R"("songs":[{"action":"","artist":"","length":0,"love":false,"startTimestamp":0,)"
       R"("title":""}]})",
       {{"message", 's'}, {"code", 'n'}}},
      {25,
       "social",
       75,
       false,
       [] { return request_ptr(new get_credentials_request(none, none)); },
       R"({"method":"getCredentials","mobile":false,"socialNetwork":""})",
       [](json_request_base& r) { as<social_request>(r).set_social_network("twitter"); },
       R"({"method":"getCredentials","mobile":false,"socialNetwork":"twitter"})",
       {{"message", 's'}, {"code", 'n'}}},
  };
}

// Gives the tests a known user id and the registered reply classes, and turns requests and replies
// into text, so that a whole object is compared as one string and a failure shows both sides.
class ProtocolTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value own_params() and the golden envelope expect under "userId"; it has to be in place
    // before a test makes its first request.
    settings_store::instance().set_string(settings_keys::user_id, "user-1", false);
    // Runs before every test of the fixture, so it is called repeatedly in one process and has to
    // bear that. The reply tests depend on the classes it registers.
    register_web_service_replies();
  }

  // The request's params without the common keys, which are checked apart.
  static std::string own_params(const json_request_base& request, bool* common_ok) {
    picojson::object params;
    request.params_to_json(params);
    // Asked with count() because operator[] on the map would insert the missing key. The checks
    // below make use of that insertion: an absent "product" becomes a null, is written as "null",
    // and so turns common_ok false.
    const bool has_user = params.count("userId") != 0;
    *common_ok =
        params["APIVersion"].serialize() == "1" &&
        params["product"].serialize() == "\"desktop.linux\"" &&
        params["productVersion"].serialize() == "723" &&
        (request.id() == 1 ? !has_user : has_user && params["userId"].serialize() == "\"user-1\"");
    // Erasing a key that is absent does nothing, so the login request, which has no "userId",
    // needs no case of its own.
    for (const char* common : {"APIVersion", "product", "productVersion", "userId"})
      params.erase(common);
    return picojson::value(params).serialize();
  }

  // Wraps `result`, which must itself be JSON text, in an envelope with this id and lets the
  // registered class read it. Returns null when no class has the id, so a caller that dereferences
  // the outcome at once relies on a registered id.
  static std::unique_ptr<json_response> parse(int id, const std::string& result) {
    picojson::value reply;
    const std::string text =
        "{\"id\":" + std::to_string(id) + ",\"jsonrpc\":\"2.0\",\"result\":" + result + "}";
    // picojson::parse returns its error message, empty on success. An ASSERT cannot stand in a
    // function that returns a value, so a syntax error is reported here and the function goes on.
    EXPECT_EQ(picojson::parse(reply, text), "") << text;
    std::unique_ptr<json_response> response = json_response_registry::create(id);
    // The reply class gets the whole envelope, not just the result, and finds its own keys in it.
    if (response) response->from_json(reply.get<picojson::object>());
    return response;
  }

  // The text includes the envelope with "id" and "jsonrpc", which is why RepliesReadTheirValues
  // puts the same envelope around its expected results.
  static std::string written(const json_response& response) {
    picojson::object o;
    response.to_json(o);
    return picojson::value(o).serialize();
  }
};

// Pins one complete request text, with the envelope and the common keys in place. The table test
// compares the params with those keys taken out, so their exact place in the text is checked here.
TEST_F(ProtocolTableTest, GetArtworkEnvelopeIsGolden) {
  get_artwork_request request(none, none, 0);
  // Not in alphabetical order, so the text also shows that the songs are sent in the order given.
  request.songs() = {"srv-2", "srv-1"};
  EXPECT_EQ(request.serialize(),
            R"({"apiKey":"c41d07f95b6a2","id":8,"jsonrpc":"2.0","method":"get_artwork",)"
            R"("params":{"APIVersion":1,"product":"desktop.linux","productVersion":723,)"
            R"("songs":["srv-2","srv-1"],"userId":"user-1"}})");
}

// Takes each row through three stages on one request: as made, after fill, and read back by a
// second request. The order matters, as the default text has to be compared before fill changes
// the fields.
TEST_F(ProtocolTableTest, EachRequestWritesItsKeysWhenItShould) {
  for (const method_row& row : rows()) {
    SCOPED_TRACE("id " + std::to_string(row.id));
    request_ptr request = row.make();
    EXPECT_EQ(request->id(), row.id);
    EXPECT_EQ(request->method(), row.method);
    EXPECT_EQ(request->priority(), row.priority);
    EXPECT_EQ(request->retry(), row.retry);
    bool common_ok = false;
    EXPECT_EQ(own_params(*request, &common_ok), row.default_params);
    EXPECT_TRUE(common_ok);
    if (row.fill) {
      // Works on the request already compared, so the filled text contains the defaults of the
      // fields that fill leaves alone.
      row.fill(*request);
      if (row.filled_params != nullptr) {
        EXPECT_EQ(own_params(*request, &common_ok), row.filled_params);
      }
    }
    // Whatever a request writes, a request of its kind reads back.
    picojson::object sent;
    // Runs for rows without fill too, in which case the default request makes the round trip.
    request->to_json(sent);
    // A new request, so whatever it writes beyond its defaults can only have come from `sent`.
    request_ptr read = row.make();
    read->from_json(sent);
    // Compares the texts and not the fields. In row 17 the old password 3 is never written, so the
    // second request cannot know it, yet both texts are equal.
    EXPECT_EQ(read->serialize(), request->serialize());
  }
}

TEST_F(ProtocolTableTest, ChallengeAnswerIsTheSignedSeededHash) {
  login_challenge_request request(none, none);
  // A hash from 0x80000000 on travels as a negative number.
  std::string challenge;
  // Tries the empty text, then "c0", "c1" and so on until the signed hash is negative. About half
  // of all 32-bit hashes have the top bit set, so a few tries normally suffice.
  for (int i = 0; web_service_hash(challenge) >= 0; ++i) challenge = "c" + std::to_string(i);
  request.set_response(web_service_hash(challenge));
  picojson::object params;
  request.params_to_json(params);
  const std::uint32_t hash =
      murmur_hash2(challenge.data(), challenge.size(), web_service_hash_seed);
  // Confirms with the unsigned hash that the search found a value from the upper half, without
  // which the subtraction below would give the wrong expectation.
  EXPECT_GE(hash, 0x80000000u);
  // Subtracting 2^32 in 64 bits gives the signed reading of the same 32 bits: 0x80000000 becomes
  // 2147483648 - 4294967296 = -2147483648, and 0xffffffff becomes -1.
  EXPECT_EQ(params["response"].serialize(),
            std::to_string(static_cast<std::int64_t>(hash) - 0x100000000LL));
}

TEST_F(ProtocolTableTest, EachReplyIdMakesItsOwnClassAndMissingOrNullKeysKeepDefaults) {
  for (const method_row& row : rows()) {
    SCOPED_TRACE("id " + std::to_string(row.id));
    std::unique_ptr<json_response> fresh = json_response_registry::create(row.id);
    // Stops the test here, because the lines below dereference the reply.
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->id(), row.id);
    // The class is the one of this id and of no other.
    for (int other = 1; other <= 25; ++other) {
      if (other == row.id) continue;
      auto another = json_response_registry::create(other);
      // typeid on a dereferenced pointer to a polymorphic class gives the class of the object
      // itself. On a null pointer it throws std::bad_typeid, so this also needs a class registered
      // for each id from 1 to 25.
      EXPECT_FALSE(typeid(*another) == typeid(*fresh)) << other;
    }
    // Taken from a reply that has read nothing, so the expectation follows the class's own
    // defaults and need not be listed in the table.
    const std::string defaults = written(*fresh);
    EXPECT_EQ(written(*parse(row.id, "{}")), defaults);
    // The two common keys come first, so the row's keys can each be added with a leading comma.
    // Row 2 gives {"userId":null,"reassign":null,"status":null}.
    std::string nulls = R"({"userId":null,"reassign":null)";
    for (const key_kind& k : row.result_keys) nulls += std::string(",\"") + k.key + "\":null";
    nulls += "}";
    EXPECT_EQ(written(*parse(row.id, nulls)), defaults) << nulls;
  }
  // The numbers just outside the range on either side have no class, and asking for one gives null
  // instead of a failure.
  EXPECT_EQ(json_response_registry::create(0), nullptr);
  EXPECT_EQ(json_response_registry::create(26), nullptr);
}

// A key of another JSON kind is a missing key: never read as another kind.
TEST_F(ProtocolTableTest, KeysOfAnotherKindAreMissingKeys) {
  // One sample of each kind, chosen so that a lenient conversion would show: the text "7" could
  // pass for the number 7, true for 1, and the list and the object are not empty. A default would
  // hide such a reading.
  const struct {
    char kind;
    const char* value;
  } values[] = {{'s', "\"7\""}, {'n', "7"}, {'b', "true"}, {'a', "[7,\"x\"]"}, {'o', "{\"x\":7}"}};
  for (const method_row& row : rows()) {
    // A copy, since the two keys common to all replies are added to the row's own.
    std::vector<key_kind> keys = row.result_keys;
    keys.push_back({"userId", 's'});
    keys.push_back({"reassign", 'a'});
    const std::string defaults = written(*json_response_registry::create(row.id));
    for (const key_kind& k : keys) {
      for (const auto& v : values) {
        // Leaves the four wrong kinds for each key. Row 1 has three keys with the common ones, so
        // it makes 12 replies, such as {"challenge":7}.
        if (v.kind == k.kind) continue;
        const std::string result = std::string("{\"") + k.key + "\":" + v.value + "}";
        EXPECT_EQ(written(*parse(row.id, result)), defaults) << "id " << row.id << ": " << result;
      }
    }
  }
}

// Replies with every key set, as read and written back.
TEST_F(ProtocolTableTest, RepliesReadTheirValues) {
  // The differences between the two texts of a case are the reading rules: fractions are cut (30.9
  // gives 30), list entries of a wrong kind are dropped (the 5 in "part"), and a device with an
  // empty name is left out. The wrapped numbers of id 18 come from 70000 - 65536 = 4464 and
  // 10000000000 - 2 * 4294967296 = 1410065408.
  const struct {
    int id;
    const char* result;
    const char* written_result;
  } cases[] = {
      {1, R"({"userId":"u","challenge":"c"})", R"({"challenge":"c","reassign":[],"userId":"u"})"},
      {2, R"({"status":"trusted"})", R"({"reassign":[],"status":"trusted","userId":""})"},
      {3,
       R"({"songsIds":{"1":"s1","2":"s2"},"songsUploadIds":{"1":"u1","3":"u3"},)"
       R"("fingerprint":{"offset":30.9,"length":8,"full":["u1"],"part":["u3",5]}})",
       R"({"fingerprint":{"full":["u1"],"length":8,"offset":30,"part":["u3"]},)"
       R"("preview":{"full":[],"length":0,"offset":0,"part":[]},"reassign":[],)"
       R"("songsIds":{"1":"s1","2":"s2"},"songsUploadIds":{"1":"u1","3":"u3"},"userId":""})"},
      {8,
       R"({"artworks":[{"songIds":["a"],"urls":[{"url":"http://i/1.png","width":300.7,)"
       R"("height":"tall"},7]},{"songIds":["b"]}]})",
       R"({"artworks":[{"songIds":["a"],"urls":[{"height":0,"url":"http:\/\/i\/1.png",)"
       R"("width":300}]},{"songIds":["b"],"urls":[]}],"reassign":[],"userId":""})"},
      {12, R"({"songs":{"s1":{"title":"T","genre":"G"},"s2":"junk"}})",
       R"({"reassign":[],"songs":{"s1":{"album":"","artist":"","genre":"G","title":"T"}},)"
       R"("userId":""})"},
      {16, R"({"account":"ann","features":{"f":"1","g":2},"users":{"d1":"Desk","d2":""}})",
       R"({"account":"ann","features":{"f":"1"},"reassign":[],"userId":"",)"
       R"("users":{"d1":"Desk"}})"},
      // 192.168.1.200 in network order, least significant byte first, is
      // 3355551936: beyond int, read through 64 bits. 1e10 keeps its low
      // 32 bits; 55555.0 is 55555; 70000 keeps its low 16 bits.
      {18,
       R"({"account":"ann","p2pSessionId":"0123456789abcdef0123456789abcdef",)"
       R"("relayAddress":1e10,"relayPort":55555.0,"peers":[{"userId":"d2",)"
       R"("publicAddress":3355551936,"publicPort":70000,"privatePort":"x",)"
       R"("privateAddresses":[3355551936,16777343,-1,"y",1e300]}]})",
       R"({"account":"ann","p2pSessionId":"0123456789abcdef0123456789abcdef",)"
       R"("peers":[{"privateAddresses":[3355551936,16777343,4294967295],"privatePort":0,)"
       R"("publicAddress":3355551936,"publicPort":4464,"userId":"d2"}],"reassign":[],)"
       R"("relayAddress":1410065408,"relayPort":55555,"userId":""})"},
      {20, R"({"account":"a","hotSongs":["x",1],"weights":[0.5,"y",2]})",
       R"({"account":"a","hotSongs":["x"],"reassign":[],"userId":"","weights":[0.5,2]})"},
      {21, R"({"code":300,"message":"link","data":{"url":"http://link"}})",
       R"({"code":300,"data":{"url":"http:\/\/link"},"message":"link","reassign":[],)"
       R"("userId":""})"},
      {21, R"({"code":200,"message":"ok","data":{"url":"http://link"}})",
       R"({"code":200,"message":"ok","reassign":[],"userId":""})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    std::unique_ptr<json_response> response = parse(c.id, c.result);
    ASSERT_NE(response, nullptr);
    // The id is written from the case, so this also checks that the reply reports the number it
    // was made for.
    EXPECT_EQ(written(*response), "{\"id\":" + std::to_string(c.id) +
                                      ",\"jsonrpc\":\"2.0\",\"result\":" + c.written_result + "}");
  }
  // The numbers as the fields hold them.
  auto peers = parse(18, R"({"relayPort":55555.0,"peers":[{"publicAddress":3355551936}]})");
  // Refers into the reply owned by `peers`, which must outlive it. The cast throws std::bad_cast
  // if id 18 made another class.
  const auto& online = dynamic_cast<get_account_online_peers_response&>(*peers);
  EXPECT_EQ(online.relay_port, 55555);
  // An ASSERT, because the lines below index the first peer.
  ASSERT_EQ(online.peers.size(), 1u);
  // The first octet is the lowest byte.
  EXPECT_EQ(online.peers[0].public_address & 0xff, 192u);
  EXPECT_EQ(online.peers[0].public_address >> 24, 200u);
  auto art = parse(8, R"({"artworks":[{"urls":[{"width":300.7}]}]})");
  // Checks that the width is cut and not rounded, which would give 301. at() throws on an empty
  // list, so a reply that lost its entry fails the test cleanly.
  EXPECT_EQ(dynamic_cast<get_artwork_response&>(*art).artworks().at(0).urls.at(0).width, 300);
}

}  // namespace
}  // namespace core2
